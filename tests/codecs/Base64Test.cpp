#include "relay/TextCodecs.hpp"

#include "relay/Base64Paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace QuorRender;

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

struct Vector {
    std::string bytes;
    std::string text;
};

// RFC 4648, section 10, and a few binary ones.
const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"abc", "YWJj"},
    {std::string(1, '\0'), "AA=="},
    {std::string("\0\0\0", 3), "AAAA"},
    {"\xFF\xFF\xFF", "////"},
    {"\xFB\xFF", "+/8="},
    {std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8B\x30\xD3\x8F\x41\x14\x93\x51\x55\x97\x61\x96\x9B\x71\xD7\x9F"
                 "\x82\x18\xA3\x92\x59\xA7\xA2\x9A\xAB\xB2\xDB\xAF\xC3\x1C\xB3\xD3\x5D\xB7\xE3\x9E\xBB\xF3\xDF\xBF",
                 48),
     kAlphabet},
};

TEST(Base64, KnownVectorsBothWays)
{
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.text);
        EXPECT_EQ(Base64Encode(std::string_view(v.bytes)), v.text);
        EXPECT_EQ(Base64Encode(Bytes(v.bytes)), v.text);
        EXPECT_EQ(Base64Decode(v.text), v.bytes);
    }
}

TEST(Base64, AppendBase64KeepsWhatTheTextHeld)
{
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.text);
        std::string fromString = "head('";
        AppendBase64(fromString, std::string_view(v.bytes));
        std::string fromVector = "head('";
        AppendBase64(fromVector, Bytes(v.bytes));
        // With the room reserved, as the callers do: written in place.
        std::string reserved = "head('";
        reserved.reserve(100);
        const char* memory = reserved.data();
        AppendBase64(reserved, Bytes(v.bytes));
        EXPECT_EQ(fromString, "head('" + v.text);
        EXPECT_EQ(fromVector, "head('" + v.text);
        EXPECT_EQ(reserved, "head('" + v.text);
        EXPECT_EQ(reserved.data(), memory);
    }
}

TEST(Base64, DecoderIsLenient)
{
    const Vector cases[] = {
        {"abc", "YWJj"},
        {"abc", "YWJj=="},
        {"abc", "YW Jj"},
        {"abc", "YW\nJj"},
        {"abc", "\tY W\r\nJ j\n"},
        {"ab", "YWJ"},           // two bits left over, dropped
        {"", "Y"},               // six bits: no byte
        {"", "=YWJj"},           // stops at the first pad, wherever it stands
        {"a", "YW=Jj"},
        {"abc", "YW-Jj_"},       // URL-safe characters are skipped, not translated
        {"", "-_8="},
        {"abc", std::string("Y\0W\x80J\xC3\xA9j", 8)},
        {"abc", "YWJj=Zm9v"},
    };
    for (const Vector& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Base64Decode(c.text), c.bytes);
    }
}

TEST(Base64, RandomBytesOfEveryLengthRoundTrip)
{
    std::mt19937 random(20261115);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t length = 0; length <= 300; ++length) {
        SCOPED_TRACE(length);
        std::string bytes(length, '\0');
        for (char& b : bytes)
            b = char(byte(random));
        const std::string text = Base64Encode(std::string_view(bytes));
        EXPECT_EQ(Base64Encode(Bytes(bytes)), text);
        ASSERT_EQ(text.size(), 4 * ((length + 2) / 3));
        const std::size_t pads = (3 - length % 3) % 3;
        EXPECT_EQ(text.find_first_not_of(kAlphabet), pads == 0 ? std::string::npos : text.size() - pads);
        EXPECT_EQ(text.substr(text.size() - pads), std::string(pads, '='));
        EXPECT_EQ(Base64Decode(text), bytes);
    }
}

// Pieces of random lengths (empty ones, single bytes and lengths past the wide paths' blocks among them) give the
// text of the whole, after what the text held.
TEST(Base64, AppenderOfPiecesGivesTheEncodingOfTheWhole)
{
    std::mt19937 random(20261224);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> pieceLength(0, 70);
    for (std::size_t length : {0, 1, 2, 3, 4, 5, 47, 48, 49, 1000, 4099}) {
        std::string bytes(length, '\0');
        for (char& b : bytes)
            b = char(byte(random));
        for (int cutting = 0; cutting < 4; ++cutting) {
            SCOPED_TRACE(std::to_string(length) + " bytes, cutting " + std::to_string(cutting));
            std::string text = "head('";
            Base64Appender appender(text);
            for (std::size_t at = 0; at < length;) {
                const std::size_t piece = std::min(length - at, cutting == 0 ? 1 : pieceLength(random));
                appender.Append(std::string_view(bytes).substr(at, piece));
                at += piece;
            }
            appender.Finish();
            EXPECT_EQ(text, "head('" + Base64Encode(std::string_view(bytes)));
        }
    }
}

// The decoding rule one character at a time, as plainly as it can be written.
std::string ReferenceDecode(const std::string& text)
{
    std::string out;
    std::uint32_t bits = 0;
    int pending = -8;
    for (const char c : text) {
        if (c == '=')
            break;
        const char* at = std::strchr(kAlphabet, c);
        if (c == '\0' || at == nullptr)
            continue;
        bits = (bits << 6) | std::uint32_t(at - kAlphabet);
        pending += 6;
        if (pending >= 0) {
            out.push_back(char((bits >> pending) & 0xFF));
            pending -= 8;
        }
    }
    return out;
}

// Alphabet characters mixed with skipped ones and the odd pad, in every alignment.
TEST(Base64, DecoderMatchesCharacterRuleOnMixedInput)
{
    const std::string skipped("  \t\r\n-_*.\x80\xC3\xFF\0", 14);
    std::mt19937 random(4648);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int round = 0; round < 3000; ++round) {
        std::string text(std::size_t(pick(random) * 2), '\0');
        const int skipChance = round % 3 == 0 ? 2 : 20;
        for (char& c : text) {
            const int roll = pick(random);
            c = roll == 0 && round % 5 == 0 ? '=' : roll < skipChance ? skipped[std::size_t(roll) % skipped.size()]
                                                                     : kAlphabet[pick(random) % 64];
        }
        ASSERT_EQ(Base64Decode(text), ReferenceDecode(text)) << "round " << round;
    }
}

// Line breaks every 76 characters (as MIME writes them) decode to the same bytes.
TEST(Base64, DecodesWrappedText)
{
    std::mt19937 random(7);
    std::string bytes(1000, '\0');
    for (char& b : bytes)
        b = char(random());
    const std::string text = Base64Encode(std::string_view(bytes));
    std::string wrapped;
    for (std::size_t at = 0; at < text.size(); at += 76)
        wrapped += text.substr(at, 76) + "\r\n";
    EXPECT_EQ(Base64Decode(wrapped), bytes);
}

std::string RandomBytes(std::mt19937& random, std::size_t length)
{
    std::string bytes(length, '\0');
    for (char& b : bytes)
        b = char(random());
    return bytes;
}

// Every wide path this machine runs, each to be compared with the portable one.
std::vector<Base64Paths::Path> WidePaths()
{
    std::vector<Base64Paths::Path> paths;
    for (const Base64Paths::Path path :
         {Base64Paths::Path::Ssse3, Base64Paths::Path::Avx2, Base64Paths::Path::Avx512Vbmi})
        if (Base64Paths::Supported(path))
            paths.push_back(path);
    return paths;
}

// A copy of `text` in `buffer`, `shift` bytes after the start of a 64-byte line: the wide decoders start their
// blocks at the first line boundary they reach, so where the text lies decides which characters they take.
std::string_view PlacedAt(std::string& buffer, std::string_view text, std::size_t shift)
{
    buffer.assign(text.size() + 128, '\0');
    char* at = buffer.data() + (64 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 64) % 64 + shift;
    std::copy(text.begin(), text.end(), at);
    return std::string_view(at, text.size());
}

// A decoder path must give the portable path's bytes; so must the chosen one behind Base64Decode.
void ExpectSameDecoding(std::string_view text)
{
    const std::string expected = Base64Paths::Decode(Base64Paths::Path::Portable, text);
    for (const Base64Paths::Path path : WidePaths())
        ASSERT_EQ(Base64Paths::Decode(path, text), expected) << Base64Paths::Name(path);
    ASSERT_EQ(Base64Decode(text), expected);
}

TEST(Base64Paths, PortablePathIsTheCharacterRule)
{
    std::mt19937 random(1);
    const std::string bytes = RandomBytes(random, 1000);
    const std::string text = Base64Encode(std::string_view(bytes));
    EXPECT_EQ(Base64Paths::Encode(Base64Paths::Path::Portable, bytes), text);
    EXPECT_EQ(Base64Paths::Decode(Base64Paths::Path::Portable, text), bytes);
    const std::string mixed = "Zm9v YmFy\n" + text.substr(0, 301) + "-_" + text.substr(301);
    EXPECT_EQ(Base64Paths::Decode(Base64Paths::Path::Portable, mixed), ReferenceDecode(mixed));
    EXPECT_TRUE(Base64Paths::Supported(Base64Paths::Widest()));
}

TEST(Base64Paths, WideEncodersMatchPortableAtEveryLength)
{
    if (WidePaths().empty())
        GTEST_SKIP() << "no wide path runs on this processor";
    std::mt19937 random(20261222);
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 200; ++length)
        lengths.push_back(length);
    for (const std::size_t length : {1000u, 4095u, 65536u, 65537u, 1u << 20})
        lengths.push_back(length);
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        const std::string bytes = RandomBytes(random, length);
        const std::string expected = Base64Paths::Encode(Base64Paths::Path::Portable, bytes);
        for (const Base64Paths::Path path : WidePaths())
            ASSERT_EQ(Base64Paths::Encode(path, bytes), expected) << Base64Paths::Name(path);
        ASSERT_EQ(Base64Encode(Bytes(bytes)), expected);
        ExpectSameDecoding(expected);
    }
}

// Every byte value at every place of the first two blocks (of 64 characters, the widest), after a clean run:
// the wide decoders must stop their block at exactly that character and leave it to the character rule.
TEST(Base64Paths, WideDecodersMatchPortableWithAnyByteAnywhere)
{
    if (WidePaths().empty())
        GTEST_SKIP() << "no wide path runs on this processor";
    std::mt19937 random(77);
    const std::string clean = Base64Encode(std::string_view(RandomBytes(random, 3 * 64)));
    std::string buffer;
    const std::string_view placed = PlacedAt(buffer, clean, 0);
    char* const at = buffer.data() + (placed.data() - buffer.data());
    for (int value = 0; value < 256; ++value) {
        for (std::size_t place = 0; place < 128; ++place) {
            at[place] = char(value);
            SCOPED_TRACE(testing::Message() << "byte " << value << " at " << place);
            ExpectSameDecoding(placed);
            at[place] = clean[place];
        }
    }
}

// Text at every place relative to a 64-byte line, whole or broken by a character outside the alphabet or a pad
// before, at and after the first line boundary: the groups before the boundary go the plain way, the blocks
// from there on the wide way, and together they give the portable path's bytes. Bytes at every place encode
// alike too.
TEST(Base64Paths, WidePathsMatchPortableAtEveryPlaceInALine)
{
    if (WidePaths().empty())
        GTEST_SKIP() << "no wide path runs on this processor";
    std::mt19937 random(64);
    const std::string bytes = RandomBytes(random, 240);
    const std::string clean = Base64Encode(std::string_view(bytes));
    std::string buffer;
    for (std::size_t shift = 0; shift < 64; ++shift) {
        SCOPED_TRACE(testing::Message() << "shift " << shift);
        const std::string_view placedBytes = PlacedAt(buffer, bytes, shift);
        const std::string encoded = Base64Paths::Encode(Base64Paths::Path::Portable, placedBytes);
        for (const Base64Paths::Path path : WidePaths())
            ASSERT_EQ(Base64Paths::Encode(path, placedBytes), encoded) << Base64Paths::Name(path);
        ExpectSameDecoding(PlacedAt(buffer, clean, shift));
        for (const std::size_t place : {0u, 1u, 3u, 4u, 59u, 60u, 63u, 64u, 65u, 127u, 128u, 200u}) {
            for (const char breaker : {' ', '='}) {
                std::string broken = clean;
                broken[place] = breaker;
                SCOPED_TRACE(testing::Message() << "'" << breaker << "' at " << place);
                ExpectSameDecoding(PlacedAt(buffer, broken, shift));
            }
        }
    }
}

// EncodeInto and DecodeInto, which the benchmarks use, leave exactly their output in the string they are given
// and write it in the memory that the string already holds.
TEST(Base64Paths, IntoReplacesTheContentsInTheSameMemory)
{
    std::vector<Base64Paths::Path> paths = WidePaths();
    paths.push_back(Base64Paths::Path::Portable);
    for (const Base64Paths::Path path : paths) {
        SCOPED_TRACE(Base64Paths::Name(path));
        std::string out(1000, 'x');
        const char* memory = out.data();
        Base64Paths::EncodeInto(path, "foobar", out);
        EXPECT_EQ(out, "Zm9vYmFy");
        Base64Paths::DecodeInto(path, "Zm9vYmFy", out);
        EXPECT_EQ(out, "foobar");
        EXPECT_EQ(out.data(), memory);
    }
}

// Random bytes of every value, runs of alphabet characters broken by skipped ones in every alignment,
// pads early and late, and text cut short at every length.
TEST(Base64Paths, WideDecodersMatchPortableOnHostileInput)
{
    if (WidePaths().empty())
        GTEST_SKIP() << "no wide path runs on this processor";
    std::mt19937 random(4648);
    for (int round = 0; round < 200; ++round)
        ExpectSameDecoding(RandomBytes(random, std::size_t(random() % 600)));

    const std::string skipped("  \t\r\n-_*.\x80\xC3\xFF\0", 14);
    std::uniform_int_distribution<int> pick(0, 999);
    for (int round = 0; round < 2000; ++round) {
        std::string text(std::size_t(pick(random)), '\0');
        const int breakEvery = 1 + round % 97;
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = i % std::size_t(breakEvery) == std::size_t(breakEvery) - 1
                          ? skipped[std::size_t(pick(random)) % skipped.size()]
                          : kAlphabet[pick(random) % 64];
        if (round % 7 == 0 && !text.empty())
            text[std::size_t(pick(random)) % text.size()] = '=';
        SCOPED_TRACE(testing::Message() << "round " << round);
        ExpectSameDecoding(text);
        ASSERT_EQ(Base64Decode(text), ReferenceDecode(text));
    }

    const std::string whole = Base64Encode(std::string_view(RandomBytes(random, 300)));
    for (std::size_t length = 0; length <= whole.size(); ++length)
        ExpectSameDecoding(whole.substr(0, length));
}

}  // namespace
