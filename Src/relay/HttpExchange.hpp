// One relayed HTTP request carried out with WinHTTP, every outcome turned into a result text.
#pragma once

#include <string>

namespace QuorRender {

inline constexpr char kHttpBadRequest[] = "ERR\nbad request";
inline constexpr char kHttpEmptyUrl[] = "ERR\nempty url";
inline constexpr char kHttpBadUrl[] = "ERR\nbad url";
inline constexpr char kHttpWinHttpOpenFailed[] = "ERR\nwinhttp open failed";
inline constexpr char kHttpConnectFailed[] = "ERR\nconnect failed";
inline constexpr char kHttpRequestFailed[] = "ERR\nrequest failed";
inline constexpr char kHttpNetworkErrorPrefix[] = "ERR\nnetwork ";

// Request text: method, LF, URL, and optionally LF and the request body as Base64. Result text: the
// status in decimal, LF and the response body as Base64, or one of the texts above ("ERR\nnetwork "
// followed by the thread's last error in decimal, also when reading the body fails, and WinHTTP's 12030,
// a connection cut, for a body shorter than its announced length). Synchronous; meant for worker threads.
// Throws only what allocation throws.
std::string PerformHttpRequest(const std::string& requestText);

}  // namespace QuorRender
