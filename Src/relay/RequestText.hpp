// The parts of a relayed request text (method, URL, Base64 body). No Windows, no host types.
#pragma once

#include <string_view>

namespace QuorRender {

// What separates the parts of every relay text: the start text's id, the request's method, URL and body, and the
// result's status and body.
inline constexpr char kLineFeed = '\n';

struct RequestTextParts {
    std::string_view method;
    std::string_view url;
    std::string_view bodyBase64;  // empty when the text has no second line feed
    bool hasBody = false;
};

// Splits at the first line feed (method, rest) and the rest at its first line feed (URL, Base64 body).
// False, with `parts` untouched, when the text holds no line feed at all. The parts view `text`.
bool SplitRequestText(std::string_view text, RequestTextParts& parts);

}  // namespace QuorRender
