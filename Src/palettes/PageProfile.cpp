/*
 * Builds the fallback page by joining head, path and tail; only the path is HTML-escaped.
 */
#include "palettes/PageProfile.hpp"

#include "palettes/HtmlEscaping.hpp"

namespace QuorRender {

std::string ErrorPageHtml(const PageProfile& profile, std::string_view utf8Path)
{
    std::string html(profile.errorPageHead);
    html += EscapeHtmlText(utf8Path);
    html += kErrorPageTail;
    return html;
}

}  // namespace QuorRender
