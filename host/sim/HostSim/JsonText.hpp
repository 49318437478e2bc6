// Texts and bytes as the protocol carries them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "GSRoot/UniString.hpp"
#include "HostSim/EventSink.hpp"

namespace HostSim {

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsUtf8(std::string_view bytes);

// A JSON string when the bytes are UTF-8, else {"hex": "..."} with the bytes in lower-case hex.
Json TextValue(std::string_view bytes);

std::string HexOf(const void* bytes, std::size_t count);

// UTF-16 to UTF-8. A lone surrogate keeps its own three-byte form, which is not UTF-8, so that TextValue
// shows such a string as bytes instead of silently replacing the unit.
std::string Utf8Of(const char16_t* units, std::size_t count);
std::string Utf8Of(const GS::UniString& text);

// UTF-8 to UTF-16 for Windows calls; the text has been parsed from JSON, so it is well-formed.
std::wstring WideOf(std::string_view utf8);

// A-Z as a-z, every other byte as it is: for names that compare without case in ASCII only (HTTP's header names,
// Windows' device names).
std::string AsciiLowered(std::string text);

}  // namespace HostSim
