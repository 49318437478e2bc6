// EscapeScriptString: the escaped text between apostrophes is one JavaScript string literal, and reading
// that literal back gives the input byte for byte.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.hpp"
#include "palettes/ScriptEscaping.hpp"

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | code >> 6);
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | code >> 12);
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | code >> 18);
        out += char(0x80 | (code >> 12 & 0x3F));
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Reads a JavaScript string literal between `quote`s that must fill `source` exactly, the way a script
// engine reads it (ECMAScript StringLiteral, source bytes taken as they are): nothing when it is not
// such a literal (unterminated, ended early, a raw line break, a malformed escape).
std::optional<std::string> ReadQuotedLiteral(std::string_view source, char quote)
{
    if (source.size() < 2 || source.front() != quote)
        return std::nullopt;
    std::string value;
    std::size_t i = 1;
    for (;;) {
        if (i >= source.size())
            return std::nullopt;
        const char c = source[i++];
        if (c == quote)
            break;
        if (c == '\n' || c == '\r')
            return std::nullopt;
        if (c != '\\') {
            value += c;
            continue;
        }
        if (i >= source.size())
            return std::nullopt;
        const char e = source[i++];
        switch (e) {
            case 'b': value += '\b'; break;
            case 'f': value += '\f'; break;
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 't': value += '\t'; break;
            case 'v': value += '\v'; break;
            case '\n': break;  // a line continuation adds nothing
            case '\r':
                if (i < source.size() && source[i] == '\n')
                    ++i;
                break;
            case '0':
                if (i < source.size() && source[i] >= '0' && source[i] <= '9')
                    return std::nullopt;  // legacy octal: not what an escaper should write
                value += '\0';
                break;
            case 'x': {
                if (i + 2 > source.size() || HexValue(source[i]) < 0 || HexValue(source[i + 1]) < 0)
                    return std::nullopt;
                AppendUtf8(value, std::uint32_t(HexValue(source[i]) * 16 + HexValue(source[i + 1])));
                i += 2;
                break;
            }
            case 'u': {
                std::uint32_t code = 0;
                if (i + 4 > source.size())
                    return std::nullopt;
                for (int k = 0; k < 4; ++k) {
                    const int digit = HexValue(source[i + k]);
                    if (digit < 0)
                        return std::nullopt;
                    code = code * 16 + std::uint32_t(digit);
                }
                i += 4;
                AppendUtf8(value, code);
                break;
            }
            default:
                if (e >= '1' && e <= '9')
                    return std::nullopt;
                value += e;  // any other escaped character stands for itself
                break;
        }
    }
    if (i != source.size())
        return std::nullopt;
    return value;
}

// The reader itself, on literals whose reading is known.
void CheckReader()
{
    static const bool checked = [] {
        FUZZ_CHECK(ReadQuotedLiteral(R"('a\'b\\c\n\x41\u00e9"')", '\'') == std::string("a'b\\c\nA\xC3\xA9\""));
        FUZZ_CHECK(ReadQuotedLiteral(R"("a'b\"")", '"') == std::string("a'b\""));
        FUZZ_CHECK(!ReadQuotedLiteral("'a'b'", '\''));
        FUZZ_CHECK(!ReadQuotedLiteral("'a\nb'", '\''));
        FUZZ_CHECK(!ReadQuotedLiteral(R"('a\')", '\''));
        FUZZ_CHECK(!ReadQuotedLiteral(R"('\01')", '\''));
        FUZZ_CHECK(ReadQuotedLiteral("'a\\\nb'", '\'') == std::string("ab"));
        return true;
    }();
    (void)checked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckReader();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string escaped = QuorRender::EscapeScriptString(input);
    FUZZ_CHECK(ReadQuotedLiteral("'" + escaped + "'", '\'') == std::string(input));
    // The same text fits between double quotes too.
    FUZZ_CHECK(ReadQuotedLiteral('"' + escaped + '"', '"') == std::string(input));
    return 0;
}
