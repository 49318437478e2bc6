/*
 * Parses GUID text into its fields and writes it back in braced, upper-case form. Parsing moves
 * one cursor through small readers, and any mismatch leaves the null GUID.
 */
#include "GSRoot/Guid.hpp"

#include <cstdio>
#include <cstring>

namespace GS {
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

// Reads `digits` hex digits at text; false when any is not a hex digit.
bool ReadHex(const char*& text, int digits, UInt32& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = HexValue(text[i]);
        if (digit < 0)
            return false;
        // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 16 + 15 = 31.
        value = (value << 4) | UInt32(digit);
    }
    text += digits;
    return true;
}

bool Expect(const char*& text, char c)
{
    if (*text != c)
        return false;
    ++text;
    return true;
}

}  // namespace

Guid::Guid() : data1(0), data2(0), data3(0), data4{} {}

Guid::Guid(const char* text) : Guid()
{
    if (text == nullptr)
        return;
    const bool braced = *text == '{';
    if (braced)
        ++text;
    Guid parsed;
    UInt32 value = 0;
    // The chain stops at the first mismatch. A text that ends early is caught too, because its NUL
    // is not a hex digit.
    bool ok = ReadHex(text, 8, parsed.data1) && Expect(text, '-') && ReadHex(text, 4, value);
    parsed.data2 = UInt16(value);
    ok = ok && Expect(text, '-') && ReadHex(text, 4, value);
    parsed.data3 = UInt16(value);
    ok = ok && Expect(text, '-');
    for (int i = 0; ok && i < 8; ++i) {
        // The last dash stands after the first two bytes of data4.
        if (i == 2)
            ok = Expect(text, '-');
        ok = ok && ReadHex(text, 2, value);
        parsed.data4[i] = UInt8(value);
    }
    // A closing brace is required just when there was an opening one, and nothing may follow.
    ok = ok && (!braced || Expect(text, '}')) && *text == '\0';
    if (ok)
        *this = parsed;
}

bool Guid::IsNull() const { return *this == Guid(); }

UniString Guid::ToUniString() const
{
    // The text takes 38 characters and a NUL, so 39 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(data1),
                  unsigned(data2), unsigned(data3), data4[0], data4[1], data4[2], data4[3], data4[4], data4[5],
                  data4[6], data4[7]);
    return UniString(text);
}

// Comparing raw bytes needs a layout without padding between the members.
bool Guid::operator==(const Guid& other) const { return std::memcmp(this, &other, sizeof(Guid)) == 0; }

}  // namespace GS
