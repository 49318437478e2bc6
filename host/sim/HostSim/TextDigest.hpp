// How long page texts (scripts, HTML, bridge values) are reported when the `record` setting is "digest".
#pragma once

#include <string>
#include <string_view>

#include "HostSim/EventSink.hpp"

namespace HostSim {

// SHA-256 of the bytes, lower-case hex.
std::string Sha256Hex(std::string_view bytes);

// {"length": characters (Unicode code points), "sha256": of the UTF-8 bytes, "head", "tail": the first and last
// 100 characters (the whole text when it is shorter)}.
Json DigestOf(std::string_view utf8);

// The text as the recording setting says: whole (TextValue) or as its digest.
Json RecordedText(std::string_view utf8, bool digest);

}  // namespace HostSim
