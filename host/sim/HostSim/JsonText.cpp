/*
 * Converts between UTF-8, UTF-16 and hex, and decides how raw bytes appear in JSON. TextValue
 * relies on IsUtf8 to choose between a plain string and a hex object. The functions work on their
 * arguments alone and share no changing state, so threads may call them at once.
 */
#include "HostSim/JsonText.hpp"

#include <windows.h>

namespace HostSim {

// Decodes each sequence as it checks it: E2 82 AC gives 2, then 0x82, then 0x20AC, which passes as
// it is at least 0x800.
bool IsUtf8(std::string_view bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        std::size_t length = 0;
        char32_t code = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            // A stray continuation byte, or a lead that could begin only an overlong or too large
            // code.
            return false;
        }
        if (bytes.size() - at < length)
            return false;
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(bytes[at + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Catches what the lead byte lets through: E0 80 80 decodes to 0, ED A0 80 to 0xD800, F4
        // 90 80 80 to 0x110000.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        at += length;
    }
    return true;
}

std::string HexOf(const void* bytes, std::size_t count)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<const unsigned char*>(bytes)[i];
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

Json TextValue(std::string_view bytes)
{
    if (IsUtf8(bytes))
        return Json(std::string(bytes));
    return Json{{"hex", HexOf(bytes.data(), bytes.size())}};
}

std::string Utf8Of(const char16_t* units, std::size_t count)
{
    std::string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char32_t code = units[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step then
            // passes over the second unit.
            code = 0x10000 + ((code - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            ++i;
        }
        if (code < 0x80) {
            text += char(code);
        } else if (code < 0x800) {
            // 0xE9 becomes C3 A9.
            text += char(0xC0 | (code >> 6));
            text += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text += char(0xE0 | (code >> 12));
            text += char(0x80 | ((code >> 6) & 0x3F));
            text += char(0x80 | (code & 0x3F));
        } else {
            text += char(0xF0 | (code >> 18));
            text += char(0x80 | ((code >> 12) & 0x3F));
            text += char(0x80 | ((code >> 6) & 0x3F));
            text += char(0x80 | (code & 0x3F));
        }
    }
    return text;
}

std::string Utf8Of(const GS::UniString& text) { return Utf8Of(text.ToUStr(), text.GetLength()); }

std::wstring WideOf(std::string_view utf8)
{
    // MultiByteToWideChar fails for a length of 0, so the empty text is answered here.
    if (utf8.empty())
        return {};
    // The first call only measures; with the length given, no terminator is counted or written.
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), needed);
    return wide;
}

std::string AsciiLowered(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

}  // namespace HostSim
