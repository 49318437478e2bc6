// The platform-free parts of the palettes: script and HTML escaping, file URLs, the error pages and the
// render page's scripts. Built for Windows and, under sanitizers, natively.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PageTexts.hpp"
#include "palettes/FileUrl.hpp"
#include "palettes/HtmlEscaping.hpp"
#include "palettes/PageProfile.hpp"
#include "palettes/RenderPageScripts.hpp"
#include "palettes/ScriptEscaping.hpp"

using namespace QuorRender;
using namespace std::string_literals;
using QuorRenderTest::kErrorTail;
using QuorRenderTest::kKeyErrorHead;
using QuorRenderTest::kRenderErrorHead;

namespace {

// One row of a byte-for-byte table: the input and the exact text the function must give back. Both
// are std::string and not char pointers, so a row can hold a zero byte and EXPECT_EQ compares
// contents, length included.
struct TextCase {
    std::string given;
    std::string expected;
};

// Escaping works in one pass over the input: a backslash that an escape adds must not be escaped
// again. So it's gives it\'s with one backslash, while a backslash already in the input becomes
// two.
TEST(EscapeScriptString, EscapesTheSixCharactersAndCopiesEveryOtherByte)
{
    // Control bytes other than CR, LF and tab pass through, and so do bytes that are not valid
    // UTF-8, because the function works on bytes and does not decode. The a\0b row needs the s
    // suffix: without it the literal would end at the zero byte, and the row would only test "a".
    const TextCase cases[] = {
        {"", ""},
        {"\\", "\\\\"},
        {"'", "\\'"},
        {"\"", "\\\""},
        {"\r", "\\r"},
        {"\n", "\\n"},
        {"\t", "\\t"},
        {"it's a \"key\"\\\t\n", "it\\'s a \\\"key\\\"\\\\\\t\\n"},
        {"D:\\A\\html\\index.html", "D:\\\\A\\\\html\\\\index.html"},
        {"sk-live_0123456789/abc", "sk-live_0123456789/abc"},
        {"</script><b>&amp;", "</script><b>&amp;"},
        {"cl\xC3\xA9-\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 \xF0\x9F\x94\x91", "cl\xC3\xA9-\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 \xF0\x9F\x94\x91"},
        {"\x01\x08\x0B\x0C\x1B\x1F\x7F", "\x01\x08\x0B\x0C\x1B\x1F\x7F"},
        {"a\0b"s, "a\0b"s},
        {"\xFF\xFE\x80", "\xFF\xFE\x80"},
        {"\r\n\r\n", "\\r\\n\\r\\n"},
    };
    for (const TextCase& c : cases) {
        // The trace adds the row's input to a failure message. EXPECT_EQ does not stop the test,
        // so one bad row still lets the later ones run.
        SCOPED_TRACE(c.given);
        EXPECT_EQ(EscapeScriptString(c.given), c.expected);
    }
}

TEST(EscapeHtmlText, EscapesTheFiveCharactersAndCopiesEveryOtherByte)
{
    // Existing entities are not recognised: &amp; becomes &amp;amp;, so that a path holding that
    // text is shown literally. The ampersands the function adds itself stay as they are, so <
    // gives &lt; and not &amp;lt;.
    const TextCase cases[] = {
        {"", ""},
        {"&", "&amp;"},
        {"<", "&lt;"},
        {">", "&gt;"},
        {"\"", "&quot;"},
        {"'", "&#39;"},
        {"C:\\R&D\\<new>\\\"q\"\\it's\\index.html", "C:\\R&amp;D\\&lt;new&gt;\\&quot;q&quot;\\it&#39;s\\index.html"},
        {"&amp;", "&amp;amp;"},
        {"D:\\Program Files\\\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0\\html\\key.html",
         "D:\\Program Files\\\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0\\html\\key.html"},
        {"\t\n\x01", "\t\n\x01"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(EscapeHtmlText(c.given), c.expected);
    }
}

TEST(PercentEncodeUrlBytes, KeepsUnreservedBytesSlashAndColonAndEncodesEveryOther)
{
    // Each encoded byte becomes % and two upper-case hex digits, so the two bytes of é, C3 A9,
    // give %C3%A9. A percent sign is encoded too (%25), which means input is taken as raw bytes
    // and never as text that was encoded before; encoding twice would change the result.
    const TextCase cases[] = {
        {"ABCXYZabcxyz0189-._~/:", "ABCXYZabcxyz0189-._~/:"},
        {" ", "%20"},
        {"#", "%23"},
        {"%", "%25"},
        {"&", "%26"},
        {"+", "%2B"},
        {"'", "%27"},
        {"?=;@!$,()*[]{}|^`\"<>", "%3F%3D%3B%40%21%24%2C%28%29%2A%5B%5D%7B%7D%7C%5E%60%22%3C%3E"},
        {"\\", "%5C"},
        {"\xC3\xA9", "%C3%A9"},
        {"\x01\x7F\x80\xFF", "%01%7F%80%FF"},
        {"\0"s, "%00"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(PercentEncodeUrlBytes(c.given), c.expected);
    }
}

TEST(FileUrlFromUtf8Path, SlashesEncodesAndPrefixes)
{
    // A relative path gets the same prefix and is not resolved against the current folder. An
    // empty path gives an empty string, not the bare prefix.
    const TextCase cases[] = {
        {"D:\\Program Files\\My Add-Ons\\html\\index.html", "file:///D:/Program%20Files/My%20Add-Ons/html/index.html"},
        {"C:\\Caf\xC3\xA9\\html\\index.html", "file:///C:/Caf%C3%A9/html/index.html"},
        {"C:\\a#b\\50%\\R&D\\C++\\it's me\\key.html",
         "file:///C:/a%23b/50%25/R%26D/C%2B%2B/it%27s%20me/key.html"},
        {"\\\\server\\share\\html\\index.html", "file://///server/share/html/index.html"},
        {"html\\index.html", "file:///html/index.html"},
        {"", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(FileUrlFromUtf8Path(c.given), c.expected);
    }
}

TEST(ErrorPageHtml, NamesThePathAsHtmlTextWithSingleBackslashes)
{
    // These sizes guard the expected texts themselves: an accidental edit in PageTexts.hpp fails
    // here, apart from any fault in ErrorPageHtml. size() counts bytes, so each Cyrillic letter of
    // the key page counts as two.
    EXPECT_EQ(kRenderErrorHead.size(), 355u);
    EXPECT_EQ(kKeyErrorHead.size(), 330u);
    struct Case {
        const PageProfile* profile;
        std::string path;
        std::string expected;
    };
    // The path is escaped as HTML text, not as a script string, so its backslashes stay single,
    // and non-ASCII bytes are copied. The profile decides only what stands before the path; both
    // pages share the same tail.
    const Case cases[] = {
        {&kRenderPageProfile, "D:\\A\\html\\index.html", kRenderErrorHead + "D:\\A\\html\\index.html" + kErrorTail},
        {&kKeyPageProfile, "D:\\A\\html\\key.html", kKeyErrorHead + "D:\\A\\html\\key.html" + kErrorTail},
        {&kRenderPageProfile, "C:\\<b>R&D</b>\\\"x\"\\it's\\html\\index.html",
         kRenderErrorHead + "C:\\&lt;b&gt;R&amp;D&lt;/b&gt;\\&quot;x&quot;\\it&#39;s\\html\\index.html" + kErrorTail},
        {&kKeyPageProfile, "C:\\Caf\xC3\xA9\\html\\key.html",
         kKeyErrorHead + "C:\\Caf\xC3\xA9\\html\\key.html" + kErrorTail},
        {&kRenderPageProfile, "html\\index.html", kRenderErrorHead + "html\\index.html" + kErrorTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ErrorPageHtml(*c.profile, c.path), c.expected);
    }
}

// The two profiles differ in more than the file name. PalettesInProcess loads pages with the same
// two profiles and shows what the empty-folder rule does there.
TEST(PageProfile, EachPageHasItsFileReportsAndFolderRule)
{
    // The std::wstring and std::string wrappers make EXPECT_EQ compare characters; two plain
    // character pointers would be compared by address.
    EXPECT_EQ(std::wstring(kRenderPageProfile.pageFileName), L"index.html");
    EXPECT_EQ(std::string(kRenderPageProfile.loadingReport), "Quor Render: loading local web app: %s");
    EXPECT_EQ(std::string(kRenderPageProfile.missingReport), "Quor Render: local HTML not found: %s");
    EXPECT_TRUE(kRenderPageProfile.emptyFolderCountsAsMissing);

    EXPECT_EQ(std::wstring(kKeyPageProfile.pageFileName), L"key.html");
    // The key page has no loading report. The pointer is compared directly, because building a
    // std::string from a null pointer is undefined.
    EXPECT_EQ(kKeyPageProfile.loadingReport, nullptr);
    EXPECT_EQ(std::string(kKeyPageProfile.missingReport), "Quor Render: key.html not found: %s");
    EXPECT_FALSE(kKeyPageProfile.emptyFolderCountsAsMissing);
}

TEST(RenderPageScripts, FixedScriptsAreExact)
{
    // Each script tests for the page's function before calling it, so a page that does not define
    // the function ignores the script instead of raising an error.
    EXPECT_EQ(std::string(kKeyDialogScript), "window.showArchicadKeyDialog && window.showArchicadKeyDialog();");
    EXPECT_EQ(std::string(kExportStartedScript), "window.onArchicadExportStarted && window.onArchicadExportStarted();");
}

// The key goes to setApiKey and onArchicadApiKey, each behind its own check, so a page may define
// either, both or none. reloadArchicadApiKey gets no argument.
TEST(RenderPageScripts, ApiKeyScriptCarriesTheEscapedKeyTwice)
{
    // An empty key still makes both calls, with ''. In the third row the quote, backslash, line
    // feed and double quote are each escaped, in both places alike.
    const TextCase cases[] = {
        {"", "if (window.setApiKey) { window.setApiKey(''); } if (window.onArchicadApiKey) { "
             "window.onArchicadApiKey(''); } if (window.reloadArchicadApiKey) { window.reloadArchicadApiKey(); }"},
        {"sk-123", "if (window.setApiKey) { window.setApiKey('sk-123'); } if (window.onArchicadApiKey) { "
                   "window.onArchicadApiKey('sk-123'); } if (window.reloadArchicadApiKey) { "
                   "window.reloadArchicadApiKey(); }"},
        {"a'b\\c\nd\"", "if (window.setApiKey) { window.setApiKey('a\\'b\\\\c\\nd\\\"'); } if "
                         "(window.onArchicadApiKey) { window.onArchicadApiKey('a\\'b\\\\c\\nd\\\"'); } if "
                         "(window.reloadArchicadApiKey) { window.reloadArchicadApiKey(); }"},
        {"cl\xC3\xA9", "if (window.setApiKey) { window.setApiKey('cl\xC3\xA9'); } if (window.onArchicadApiKey) { "
                       "window.onArchicadApiKey('cl\xC3\xA9'); } if (window.reloadArchicadApiKey) { "
                       "window.reloadArchicadApiKey(); }"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(ApiKeyScript(c.given), c.expected);
    }
}

// The picture's bytes cut into three pieces at every pair of places (empty pieces too), and the room made for as
// many bytes, for fewer and for more.
TEST(RenderPageScripts, ImageScriptInsertsBase64UnchangedWhereverThePiecesEnd)
{
    struct Case {
        std::string bytes;
        const char* script;
    };
    // Lengths 3, 5, 10 and 0 cover no padding, one = and two =. The bytes FB FF give + and /, the
    // two Base64 characters that are neither letters nor digits. The ten-byte row passes its
    // length because a zero byte stands inside it.
    const Case cases[] = {
        {"abc", "window.receiveArchicadImage && window.receiveArchicadImage('YWJj');"},
        {"\x89PN\xFB\xFF", "window.receiveArchicadImage && window.receiveArchicadImage('iVBO+/8=');"},
        {std::string("\x89PNG\r\n\x1A\n\0\xFF", 10),
         "window.receiveArchicadImage && window.receiveArchicadImage('iVBORw0KGgoA/w==');"},
        {"", "window.receiveArchicadImage && window.receiveArchicadImage('');"},
    };
    for (const Case& c : cases) {
        // first and second run over 0 to size with first <= second, which for three bytes makes 10
        // cuts, each tried with three room sizes. Cutting abc at 1 and 2 appends a, b and c
        // singly, so the writer must carry incomplete groups of three over to the next Append and
        // may pad only at the end.
        for (std::size_t first = 0; first <= c.bytes.size(); ++first) {
            for (std::size_t second = first; second <= c.bytes.size(); ++second) {
                for (const std::size_t expected : {std::size_t(0), c.bytes.size(), c.bytes.size() + 7}) {
                    SCOPED_TRACE(std::string(c.script) + " cut at " + std::to_string(first) + ", " +
                                 std::to_string(second) + ", room for " + std::to_string(expected));
                    // The expected size is only a hint: room for 0 bytes or for 7 too many must
                    // give the same script. A new writer is made for each cut, so no bytes carry
                    // over from the last one.
                    ImageScriptWriter writer(expected);
                    const std::string_view bytes(c.bytes);
                    writer.Append(bytes.substr(0, first));
                    writer.Append(bytes.substr(first, second - first));
                    // When second equals the size, substr still returns an empty view; only a
                    // start beyond the size throws.
                    writer.Append(bytes.substr(second));
                    EXPECT_EQ(writer.Finish(), c.script);
                }
            }
        }
    }
}

// Codes made of letters, digits, underscores and a minus sign come through unchanged. The last
// call shows that the text is escaped like any script string, so a quote or line feed cannot end
// the literal early.
TEST(RenderPageScripts, ErrorScriptEscapes)
{
    EXPECT_EQ(ExportErrorScript("EXPORT_FAILED_CODE_7_WINDOW_TYPE_1"),
              "window.onArchicadExportError && window.onArchicadExportError('EXPORT_FAILED_CODE_7_WINDOW_TYPE_1');");
    EXPECT_EQ(ExportErrorScript("GET_CURRENT_WINDOW_FAILED_CODE_-2130312313"),
              "window.onArchicadExportError && "
              "window.onArchicadExportError('GET_CURRENT_WINDOW_FAILED_CODE_-2130312313');");
    EXPECT_EQ(ExportErrorScript("it's\n"), "window.onArchicadExportError && window.onArchicadExportError('it\\'s\\n');");
}

}  // namespace
