/*
 * Cuts a request text into views at its first two line feeds, checking no part's content.
 */
#include "relay/RequestText.hpp"

namespace QuorRender {

bool SplitRequestText(std::string_view text, RequestTextParts& parts)
{
    const std::size_t methodEnd = text.find(kLineFeed);
    if (methodEnd == std::string_view::npos)
        return false;
    RequestTextParts split;
    split.method = text.substr(0, methodEnd);
    const std::string_view rest = text.substr(methodEnd + 1);
    const std::size_t urlEnd = rest.find(kLineFeed);
    // With urlEnd at npos, substr takes all of rest.
    split.url = rest.substr(0, urlEnd);
    if (urlEnd != std::string_view::npos) {
        split.bodyBase64 = rest.substr(urlEnd + 1);
        // Set even when nothing follows the line feed: an empty body differs from none.
        split.hasBody = true;
    }
    parts = split;
    return true;
}

}  // namespace QuorRender
