// Conversions between the host's string type and narrow (UTF-8) text.
#pragma once

#include <string>
#include <string_view>

#include "GSRoot/UniString.hpp"

namespace QuorRender {

// UTF-8 bytes of the host text, up to its first NUL character.
std::string HostTextToNarrow(const GS::UniString& text);

// Host text from UTF-8 bytes, read up to the first NUL byte.
GS::UniString NarrowToHostText(const std::string& text);

// Host text from all the UTF-8 bytes of a text that holds no NUL byte (a picture script, a relay reply): the
// same as NarrowToHostText, without a search for the NUL through texts of many megabytes.
GS::UniString NulFreeTextToHostText(std::string_view text);

}  // namespace QuorRender
