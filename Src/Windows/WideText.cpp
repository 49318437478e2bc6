/*
 * Converts between UTF-8 and UTF-16 with two platform calls each way: the first measures, the
 * second fills a string of exactly that size.
 */
#include "Windows/WideText.hpp"

#include <windows.h>

namespace QuorRender {

std::wstring Utf8ToWide(std::string_view text)
{
    // The platform call counts a zero length as an error, so empty text is answered before it.
    if (text.empty())
        return {};
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    if (units <= 0)
        return {};
    std::wstring wide(std::size_t(units), L'\0');
    // A count other than the measured one gives empty text, not a half-filled string.
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), units) != units)
        return {};
    return wide;
}

std::string WideToUtf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string utf8(std::size_t(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), bytes, nullptr, nullptr) != bytes)
        return {};
    return utf8;
}

}  // namespace QuorRender
