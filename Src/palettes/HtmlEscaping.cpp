/*
 * Escapes text for HTML in a single pass over its bytes, so the ampersands it writes are not
 * escaped again.
 */
#include "palettes/HtmlEscaping.hpp"

namespace QuorRender {

std::string EscapeHtmlText(std::string_view text)
{
    std::string escaped;
    // Only a starting size: each escape makes the result longer than the input.
    escaped.reserve(text.size());
    for (const char byte : text) {
        switch (byte) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += byte; break;
        }
    }
    return escaped;
}

}  // namespace QuorRender
