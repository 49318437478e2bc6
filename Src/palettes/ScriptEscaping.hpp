// Escaping of text that goes into a quoted literal of a script run in a page. No Windows, no host types.
#pragma once

#include <string>
#include <string_view>

namespace QuorRender {

// Backslash, apostrophe, double quote, CR, LF and tab become two-byte escapes; every other byte (other
// control characters, UTF-8 sequences, '/') is copied unchanged, so the result fits in a single- or
// double-quoted literal.
std::string EscapeScriptString(std::string_view text);

}  // namespace QuorRender
