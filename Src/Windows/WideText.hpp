// Conversions between narrow (UTF-8) text and UTF-16 text for Windows calls, never through the ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace QuorRender {

// UTF-16 from UTF-8 (every byte, NULs included); invalid sequences are substituted by the platform.
// Empty when the platform cannot convert at all.
std::wstring Utf8ToWide(std::string_view text);

// UTF-8 from UTF-16 (every unit, NULs included), never through the ANSI code page; unpaired surrogates
// are substituted by the platform. Empty when the platform cannot convert at all.
std::string WideToUtf8(std::wstring_view text);

}  // namespace QuorRender
