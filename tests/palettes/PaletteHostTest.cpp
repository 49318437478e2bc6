// The palettes' parts that need Windows and the host's script classes but no simulator: reading a bridge
// argument, the module folder, file URLs from wide paths, and the picture script of the current-view file.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "GSRoot/Ref.hpp"
#include "JavascriptEngine/JavascriptEngine.hpp"
#include "Windows/WindowsHandle.hpp"
#include "palettes/PageLoading.hpp"
#include "palettes/PageScripting.hpp"
#include "palettes/ViewCapture.hpp"
#include "support/Files.hpp"

using namespace QuorRender;
namespace fs = std::filesystem;

namespace {

// These tests hand fixed inputs to the palettes' helper functions and compare the results exactly.
// Text turns the host's strings into std::u16string so that gtest can compare them, and Argument
// builds the script values a page would pass. The picture-script tests share a fixture that makes
// a working folder before a test and removes it afterwards. Write puts known bytes there, and
// ImageScript builds the script expected for their Base64 text.
std::u16string Text(const GS::UniString& text)
{
    return std::u16string(text.ToUStr(), text.GetLength());
}

// The forwarded argument types choose the constructor of T, so GS::Int32(42), 2.5 and true become
// values of different kinds. The inner reference takes the new object at once, then converts to
// the base type that ReadBridgeString accepts.
template <class T, class... Args>
GS::Ref<JS::Base> Argument(Args&&... args)
{
    return GS::Ref<JS::Base>(GS::Ref<T>(new T(std::forward<Args>(args)...)));
}

TEST(ReadBridgeString, OnlyAStringValueGivesText)
{
    struct Case {
        const char* what;
        GS::Ref<JS::Base> argument;
        std::u16string expected;
    };
    // Only the first three rows hold strings. The empty string and the non-strings both give empty
    // text, so a caller cannot tell them apart by the result.
    const Case cases[] = {
        {"string", Argument<JS::Value>(GS::UniString(u"sk-'1\\2\n")), u"sk-'1\\2\n"},
        {"non-ASCII string", Argument<JS::Value>(GS::UniString(u"clé-ключ")), u"clé-ключ"},
        {"empty string", Argument<JS::Value>(GS::UniString()), u""},
        {"integer", Argument<JS::Value>(GS::Int32(42)), u""},
        {"double", Argument<JS::Value>(2.5), u""},
        {"true", Argument<JS::Value>(true), u""},
        {"false", Argument<JS::Value>(false), u""},
        {"null", Argument<JS::Value>(nullptr), u""},
        {"undefined", Argument<JS::Value>(), u""},
        {"no argument", GS::Ref<JS::Base>(), u""},
        {"object", Argument<JS::Object>(GS::UniString(u"page")), u""},
        {"function", Argument<JS::Function>(GS::UniString(u"f"), JS::Function::Callback()), u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The starting text differs from all expected results, so an empty result must have come
        // from the call.
        GS::UniString text(u"not read");
        EXPECT_NO_THROW(text = ReadBridgeString(c.argument));
        EXPECT_EQ(Text(text), c.expected);
    }
}

// What the palette and bridge accessors raise when their palette is gone: the class and text changed with
// host version 29. This program is built against Archicad 29's interface, so its own references raise that.
TEST(EmptyReference, RaisesTheHostVersionsNullReferenceError)
{
    struct Case {
        GS::Int32 version;
        bool nullPointer;
        const char* text;
    };
    for (const Case& c : {Case{25, false, "Null reference."}, Case{26, false, "Null reference."},
                          Case{27, false, "Null reference."}, Case{28, false, "Null reference."},
                          Case{29, true, "Null pointer."}}) {
        SCOPED_TRACE(c.version);
        try {
            GS::ThrowNullReferenceError(c.version);
        } catch (const GS::NullPointerException& error) {
            // Both handlers check the flag as well as the text, so the right message raised in the
            // wrong class still fails.
            EXPECT_TRUE(c.nullPointer);
            EXPECT_STREQ(error.what(), c.text);
        } catch (const GS::NullReferenceException& error) {
            EXPECT_FALSE(c.nullPointer);
            EXPECT_STREQ(error.what(), c.text);
        }
    }
    const GS::Ref<std::string> empty;
    EXPECT_THROW(empty->size(), GS::NullPointerException);
    EXPECT_THROW(*empty, GS::NullPointerException);
}

TEST(ModuleFolder, IsTheFolderOfTheModuleHoldingTheCode)
{
    // The palettes are linked into this program, as into the add-on.
    wchar_t program[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    EXPECT_EQ(ModuleFolder(), fs::path(program).parent_path());
}

TEST(LocalFileUrl, EncodesTheUtf8FormOfAWidePath)
{
    struct Case {
        std::wstring path;
        std::string url;
    };
    const Case cases[] = {
        {L"D:\\Program Files\\My Add-Ons\\html\\index.html", "file:///D:/Program%20Files/My%20Add-Ons/html/index.html"},
        {L"C:\\Caf\u00E9\\html\\index.html", "file:///C:/Caf%C3%A9/html/index.html"},
        {L"C:\\\u041A\u043B\u044E\u0447\\key.html", "file:///C:/%D0%9A%D0%BB%D1%8E%D1%87/key.html"},
        {L"C:\\a#b\\50%\\R&D\\C++\\it's me\\key.html", "file:///C:/a%23b/50%25/R%26D/C%2B%2B/it%27s%20me/key.html"},
        {L"\\\\server\\share\\html\\index.html", "file://///server/share/html/index.html"},
        {L"Z:/tmp/html/index.html", "file:///Z:/tmp/html/index.html"},
        {L"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(LocalFileUrl(c.path), c.url);
    }
}

// The picture script around the Base64 text the page receives.
const std::u16string kImageScriptHead = u"window.receiveArchicadImage && window.receiveArchicadImage('";
const std::u16string kImageScriptTail = u"');";

// Base64 text contains neither quotes nor backslashes, so it can stand between the script's single
// quotes without escaping.
std::u16string ImageScript(const std::u16string& base64)
{
    return kImageScriptHead + base64 + kImageScriptTail;
}

class ReadPngAsImageScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = QuorRenderTest::FreshFolder(L"quor-palettes");
    }
    void TearDown() override
    {
        // The error_code overload reports a failed removal without throwing, so cleanup cannot
        // fail a test whose checks have passed.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path Write(const wchar_t* name, const std::string& bytes) const
    {
        const fs::path path = folder / name;
        // Binary mode keeps CR LF and lone LF bytes as given. The stream is a temporary, so the
        // file is flushed and closed at the end of this statement, before a test opens it again.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

    fs::path folder;
};

TEST_F(ReadPngAsImageScriptTest, GivesThePictureScriptOfEveryByteOrAnErrorCode)
{
    // The folder has a picture's name and does exist, so its row tests opening a folder, not a
    // missing path.
    fs::create_directories(folder / L"a folder.png");
    struct Case {
        const char* what;
        fs::path path;
        bool read;
        std::u16string script;
        std::string error;
    };
    // "abc" is 61 62 63, which splits into the six-bit values 24, 22, 9 and 35, hence YWJj. The
    // binary row passes its length of 10 because a plain C string would end at the NUL. A file
    // that opens but has no bytes gets an error code of its own.
    const Case cases[] = {
        {"three bytes", Write(L"abc.png", "abc"), true, ImageScript(u"YWJj"), ""},
        {"binary bytes with CR LF and NUL", Write(L"binary.png", std::string("\x89PNG\r\n\x1A\n\0\xFF", 10)), true,
         ImageScript(u"iVBORw0KGgoA/w=="), ""},
        {"empty file", Write(L"empty.png", ""), false, u"", "PNG_FILE_IS_EMPTY"},
        {"missing file", folder / L"missing.png", false, u"", "PNG_FILE_OPEN_FAILED"},
        {"a folder", folder / L"a folder.png", false, u"", "PNG_FILE_OPEN_FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GS::UniString script;
        std::string error;
        EXPECT_EQ(ReadPngAsImageScript(c.path.wstring(), script, error), c.read);
        EXPECT_EQ(Text(script), c.script);
        EXPECT_EQ(error, c.error);
        // Reading must leave the picture in place.
        if (c.read) {
            EXPECT_TRUE(fs::exists(c.path));
        }
    }
}

TEST_F(ReadPngAsImageScriptTest, ReadsAFileThatAnotherHolderWritesMeanwhile)
{
    const fs::path path = Write(L"held.png", "abcd");
    // The handle stays open with write access during the read. Windows then lets another open
    // succeed only if that open also shares writing, so a reader that shares reading alone would
    // fail here.
    const UniqueHandle writer = OwnHandle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer);
    GS::UniString script;
    std::string error;
    EXPECT_TRUE(ReadPngAsImageScript(path.wstring(), script, error));
    EXPECT_EQ(Text(script), ImageScript(u"YWJjZA=="));
    EXPECT_EQ(error, "");
}

TEST_F(ReadPngAsImageScriptTest, ReadsALargeFileWhole)
{
    // 3 MiB divides by three, so the two extra bytes leave an incomplete last group that needs one
    // padding character.
    std::string bytes(3 * 1024 * 1024 + 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 251);
    const fs::path path = Write(L"large.png", bytes);
    GS::UniString script;
    std::string error;
    ASSERT_TRUE(ReadPngAsImageScript(path.wstring(), script, error));
    // Each started group of three bytes gives four characters: 3145730 bytes make 1048577 groups
    // and 4194308 characters between head and tail.
    EXPECT_EQ(script.GetLength(), kImageScriptHead.size() + (bytes.size() + 2) / 3 * 4 + kImageScriptTail.size());
    EXPECT_EQ(Text(script).substr(0, kImageScriptHead.size()), kImageScriptHead);
    // The last group (two bytes and one padding character), then the script's tail.
    const std::string tail(script.ToCStr(script.GetLength() - 7, 7, GS::CC_UTF8).Get());
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The unsigned type keeps the shifts below from spreading a sign bit. Here the last bytes are
    // F4 and FB, which give the indices 61, 15 and 44, so the text ends with 9Ps= before the
    // script's tail.
    const auto b0 = std::uint8_t(bytes[bytes.size() - 2]), b1 = std::uint8_t(bytes[bytes.size() - 1]);
    const std::string expected = {kAlphabet[b0 >> 2], kAlphabet[((b0 & 3) << 4) | (b1 >> 4)], kAlphabet[(b1 & 15) << 2],
                                  '=', '\'', ')', ';'};
    EXPECT_EQ(tail, expected);
}

}  // namespace
