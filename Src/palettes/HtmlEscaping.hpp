// Escaping of text shown in an HTML page. No Windows, no host types.
#pragma once

#include <string>
#include <string_view>

namespace QuorRender {

// & < > " ' become &amp; &lt; &gt; &quot; &#39;; every other byte is copied unchanged (UTF-8 included).
std::string EscapeHtmlText(std::string_view text);

}  // namespace QuorRender
