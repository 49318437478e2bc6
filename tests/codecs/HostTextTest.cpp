/*
 * Pins down how text crosses between UTF-8 bytes and the two wide forms, std::wstring and
 * GS::UniString. The conversions differ in their treatment of NUL: Utf8ToWide carries it through,
 * NarrowToHostText and HostTextToNarrow end at the first one, and NulFreeTextToHostText is only
 * given input without any. Invalid UTF-8 is tried on Utf8ToWide alone.
 */
#include "Archicad/HostText.hpp"
#include "Windows/WideText.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace QuorRender;

namespace {

std::u16string Text(const GS::UniString& text)
{
    // Built from pointer and length, so a NUL inside the host string would show up in a comparison
    // instead of ending it.
    return std::u16string(text.ToUStr(), text.GetLength());
}

TEST(Utf8ToWide, EmptyGivesEmpty)
{
    EXPECT_EQ(Utf8ToWide(""), L"");
    // A default view has a null data pointer as well as zero length, unlike the literal above.
    EXPECT_EQ(Utf8ToWide(std::string_view()), L"");
}

TEST(Utf8ToWide, ConvertsEveryByteIncludingNul)
{
    EXPECT_EQ(Utf8ToWide("GET"), L"GET");
    EXPECT_EQ(Utf8ToWide("https://127.0.0.1/r\xC3\xA9sum\xC3\xA9"), L"https://127.0.0.1/r\u00E9sum\u00E9");
    EXPECT_EQ(Utf8ToWide("\xD0\xBA\xF0\x9F\x98\x80"), L"\u043A\U0001F600");
    // Both lengths are explicit; from bare literals each side would shrink to "a" and the NUL
    // would go untested.
    EXPECT_EQ(Utf8ToWide(std::string_view("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(Utf8ToWide, InvalidBytesAreSubstituted)
{
    // In turn: a byte UTF-8 never uses, a cut-off sequence, two bad bytes between good ones, an
    // overlong slash and an encoded surrogate.
    for (const char* invalid : {"\xFF", "a\xC3", "a\xFF\xFE" "b", "\xC0\xAF", "\xED\xA0\x80"}) {
        SCOPED_TRACE(invalid);
        const std::wstring wide = Utf8ToWide(invalid);
        EXPECT_FALSE(wide.empty());
        EXPECT_NE(wide.find(L'\uFFFD'), std::wstring::npos);
    }
    const std::wstring mixed = Utf8ToWide("a\xFF" "b");
    EXPECT_EQ(mixed.front(), L'a');
    EXPECT_EQ(mixed.back(), L'b');
}

TEST(NarrowToHostText, ReadsUtf8UpToFirstNul)
{
    EXPECT_EQ(Text(NarrowToHostText(std::string("sk-1\0hidden", 11))), u"sk-1");
    EXPECT_EQ(Text(NarrowToHostText(std::string("\0tail", 5))), u"");
    EXPECT_EQ(Text(NarrowToHostText("cl\xC3\xA9-\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87")), u"clé-ключ");
}

TEST(NulFreeTextToHostText, TakesEveryByteAsUtf8)
{
    EXPECT_EQ(Text(NulFreeTextToHostText("cl\xC3\xA9-\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87")), u"clé-ключ");
    // The view ends before "Jj", which still follows in memory, so reading on to the terminator
    // would give "200\nYWJj".
    EXPECT_EQ(Text(NulFreeTextToHostText(std::string_view("200\nYWJj", 8).substr(0, 6))), u"200\nYW");
    EXPECT_EQ(Text(NulFreeTextToHostText("")), u"");
}

TEST(HostTextToNarrow, GivesUtf8UpToFirstNul)
{
    EXPECT_EQ(HostTextToNarrow(GS::UniString(u"clé-ключ")), "cl\xC3\xA9-\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87");
    EXPECT_EQ(HostTextToNarrow(GS::UniString(u"\U0001F600")), "\xF0\x9F\x98\x80");
    EXPECT_EQ(HostTextToNarrow(GS::UniString(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(HostTextToNarrow(GS::UniString()), "");
}

TEST(HostText, AsciiRoundTripsUnchanged)
{
    std::string ascii;
    // Starts at 1 because NarrowToHostText would stop at a NUL and give an empty string.
    for (int c = 1; c < 0x80; ++c)
        ascii.push_back(char(c));
    const GS::UniString host = NarrowToHostText(ascii);
    // Must be fatal: the loop below indexes host by the length of ascii.
    ASSERT_EQ(host.GetLength(), ascii.size());
    for (std::size_t i = 0; i < ascii.size(); ++i)
        EXPECT_EQ(host[GS::UIndex(i)], char16_t(ascii[i])) << i;
    EXPECT_EQ(HostTextToNarrow(host), ascii);
}

// Through the ANSI code page both would become "????".
TEST(HostText, CyrillicWordsStayDistinct)
{
    const std::string key = HostTextToNarrow(GS::UniString(u"ключ"));
    const std::string hoard = HostTextToNarrow(GS::UniString(u"клад"));
    EXPECT_NE(key, hoard);
    EXPECT_EQ(Text(NarrowToHostText(key)), u"ключ");
    EXPECT_EQ(Text(NarrowToHostText(hoard)), u"клад");
}

}  // namespace
