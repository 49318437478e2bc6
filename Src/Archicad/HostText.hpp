// Conversions between the host's string type and narrow (UTF-8) text.
#pragma once

#include <string>

#include "GSRoot/UniString.hpp"

namespace QuorRender {

// UTF-8 bytes of the host text, up to its first NUL character.
std::string HostTextToNarrow(const GS::UniString& text);

// Host text from UTF-8 bytes, read up to the first NUL byte.
GS::UniString NarrowToHostText(const std::string& text);

}  // namespace QuorRender
