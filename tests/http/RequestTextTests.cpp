// The split of a relayed request text into method, URL and Base64 body. Platform-free.
#include <string>

#include <gtest/gtest.h>

#include "relay/RequestText.hpp"

namespace {

using QuorRender::RequestTextParts;
using QuorRender::SplitRequestText;

TEST(RequestTextTest, SplitsAtTheFirstTwoLineFeedsOnly)
{
    struct Case {
        std::string text;
        std::string method;
        std::string url;
        bool hasBody;
        std::string bodyBase64;
    };
    // A third line feed belongs to the body, as in "QU\nJD\n". A text that ends at its second line
    // feed has a body of no characters, which differs from having no body. The last case gives
    // explicit lengths (11, 3, 4 and 2), because a string built from a literal alone would end at
    // the first NUL.
    const Case cases[] = {
        {"GET\nhttp://127.0.0.1/a", "GET", "http://127.0.0.1/a", false, ""},
        {"POST\nhttp://h/x\nQUJD", "POST", "http://h/x", true, "QUJD"},
        {"POST\nhttp://h/x\nQU\nJD\n", "POST", "http://h/x", true, "QU\nJD\n"},
        {"POST\nhttp://h/x\n", "POST", "http://h/x", true, ""},
        {"\n", "", "", false, ""},
        {"\n\n", "", "", true, ""},
        {"GET\r\nhttp://h/\r\n", "GET\r", "http://h/\r", true, ""},
        {std::string("G\0T\nu\0rl\nb\0", 11), std::string("G\0T", 3), std::string("u\0rl", 4), true,
         std::string("b\0", 2)},
    };
    for (const Case& c : cases) {
        // Fresh parts for each case, so no field can pass with a value left by the case before.
        RequestTextParts parts;
        ASSERT_TRUE(SplitRequestText(c.text, parts)) << c.text;
        EXPECT_EQ(parts.method, c.method) << c.text;
        EXPECT_EQ(parts.url, c.url) << c.text;
        EXPECT_EQ(parts.hasBody, c.hasBody) << c.text;
        EXPECT_EQ(parts.bodyBase64, c.bodyBase64) << c.text;
    }
}

TEST(RequestTextTest, RefusesATextWithoutLineFeedAndLeavesThePartsAlone)
{
    for (const std::string text : {"", "GET", "GET http://h/"}) {
        RequestTextParts parts;
        // A marker set beforehand shows whether a refused split wrote to the parts.
        parts.method = "untouched";
        EXPECT_FALSE(SplitRequestText(text, parts)) << text;
        EXPECT_EQ(parts.method, "untouched");
        EXPECT_FALSE(parts.hasBody);
    }
}

}  // namespace
