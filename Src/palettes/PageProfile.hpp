// What differs between the two palettes' local pages: the file, the built-in error page and the reports.
// No Windows, no host types.
#pragma once

#include <string>
#include <string_view>

namespace QuorRender {

inline constexpr std::string_view kRenderErrorPageHead =
    "<!doctype html><html><head><meta charset='utf-8'><style>html,body{height:100%;margin:0;"
    "background:#121212;color:#fff;font-family:Arial,sans-serif;}.error{padding:30px;line-height:1.6;}"
    "code{color:#ffc107;word-break:break-all;}</style></head><body><div class='error'><h2>Quor Render</h2>"
    "<p>Local web application was not found.</p><p>Expected file:</p><code>";
static_assert(kRenderErrorPageHead.size() == 355);

// The sentence says, in Russian, that the key input file was not found (UTF-8 in this file).
inline constexpr std::string_view kKeyErrorPageHead =
    "<!doctype html><html><head><meta charset='utf-8'><style>html,body{height:100%;margin:0;"
    "background:#181818;color:#fff;font-family:Arial,sans-serif;}div{padding:25px;line-height:1.5;}"
    "code{color:#ffc107;word-break:break-all;}</style></head><body><div><h3>Quor Render</h3>"
    "<p>Файл ввода ключа не найден:</p><code>";
static_assert(kKeyErrorPageHead.size() == 330);

inline constexpr std::string_view kErrorPageTail = "</code></div></body></html>";
static_assert(kErrorPageTail.size() == 27);

inline constexpr const char* kRenderPageLoadingReport = "Quor Render: loading local web app: %s";
inline constexpr const char* kRenderPageMissingReport = "Quor Render: local HTML not found: %s";
inline constexpr const char* kKeyPageMissingReport = "Quor Render: key.html not found: %s";

struct PageProfile {
    const wchar_t* pageFileName;
    std::string_view errorPageHead;
    // Sent with the URL when the page is found; null: no report.
    const char* loadingReport;
    // Sent with the page's UTF-8 path when the page is missing.
    const char* missingReport;
    // Whether a module folder that cannot be found sends the page straight to its error page.
    bool emptyFolderCountsAsMissing;
};

inline constexpr PageProfile kRenderPageProfile{L"index.html", kRenderErrorPageHead, kRenderPageLoadingReport,
                                                kRenderPageMissingReport, true};
inline constexpr PageProfile kKeyPageProfile{L"key.html", kKeyErrorPageHead, nullptr, kKeyPageMissingReport,
                                             false};

// The built-in page that names a missing page: the profile's head, the path as HTML text, the tail.
std::string ErrorPageHtml(const PageProfile& profile, std::string_view utf8Path);

}  // namespace QuorRender
