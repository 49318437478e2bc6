// The built-in error pages' texts, spelled out as the page must receive them (UTF-8 in this file), for the tests
// that check what the palettes build from their own constants.
#pragma once

#include <string>

namespace QuorRenderTest {

// 355 bytes.
inline const std::string kRenderErrorHead =
    "<!doctype html><html><head><meta charset='utf-8'><style>html,body{height:100%;margin:0;background:#121212;"
    "color:#fff;font-family:Arial,sans-serif;}.error{padding:30px;line-height:1.6;}code{color:#ffc107;"
    "word-break:break-all;}</style></head><body><div class='error'><h2>Quor Render</h2><p>Local web application "
    "was not found.</p><p>Expected file:</p><code>";
// 330 bytes; the sentence says, in Russian, that the key input file was not found.
inline const std::string kKeyErrorHead =
    "<!doctype html><html><head><meta charset='utf-8'><style>html,body{height:100%;margin:0;background:#181818;"
    "color:#fff;font-family:Arial,sans-serif;}div{padding:25px;line-height:1.5;}code{color:#ffc107;"
    "word-break:break-all;}</style></head><body><div><h3>Quor Render</h3><p>"
    "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB \xD0\xB2\xD0\xB2\xD0\xBE\xD0\xB4\xD0\xB0 \xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\xD0\xB0 "
    "\xD0\xBD\xD0\xB5 \xD0\xBD\xD0\xB0\xD0\xB9\xD0\xB4\xD0\xB5\xD0\xBD:</p><code>";
inline const std::string kErrorTail = "</code></div></body></html>";

}  // namespace QuorRenderTest
