#include "relay/HttpExchange.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <windows.h>
#include <winhttp.h>

#include "BuildConstants.hpp"
#include "Windows/WideText.hpp"
#include "relay/RequestText.hpp"
#include "relay/TextCodecs.hpp"

namespace QuorRender {
namespace {

constexpr int kResolveTimeoutMs = 5000;
constexpr int kConnectTimeoutMs = 5000;
constexpr int kSendTimeoutMs = 10000;
constexpr int kReceiveTimeoutMs = 15000;

// Every request carries these two and nothing else of ours; whatever the service needs beyond them the
// page puts into the URL or the body.
constexpr wchar_t kJsonHeaders[] = L"Content-Type: application/json\r\nAccept: application/json\r\n";
constexpr DWORD kJsonHeadersLength = sizeof(kJsonHeaders) / sizeof(wchar_t) - 1;
static_assert(kJsonHeadersLength == 58);

struct WinHttpHandleCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using WinHttpHandle = std::unique_ptr<void, WinHttpHandleCloser>;

HINTERNET OpenHttpSession()
{
    HINTERNET session = WinHttpOpen(Build::kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (session) {
        WinHttpSetTimeouts(session, kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs, kReceiveTimeoutMs);
        // Windows bounds the wait for the response headers by the receive time-out already; Wine only by
        // this option, which it leaves unlimited. Without it a silent server would hold its worker forever.
        DWORD receiveResponseTimeoutMs = kReceiveTimeoutMs;
        WinHttpSetOption(session, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receiveResponseTimeoutMs,
                         sizeof receiveResponseTimeoutMs);
    }
    return session;
}

// Opened by the first request that gets this far and shared by every worker; never closed. A failed
// open is not retried: the handle stays null for the life of the process.
HINTERNET HttpSession()
{
    static const HINTERNET session = OpenHttpSession();
    return session;
}

struct UrlTarget {
    std::wstring host;
    std::wstring objectName;
    INTERNET_PORT port = 0;
    bool secure = false;
};

// User name and password are not asked for, so credentials written into a URL go nowhere.
bool CrackUrl(const std::wstring& url, UrlTarget& target)
{
    URL_COMPONENTS components{};
    components.dwStructSize = sizeof(components);
    components.dwSchemeLength = DWORD(-1);
    components.dwHostNameLength = DWORD(-1);
    components.dwUrlPathLength = DWORD(-1);
    components.dwExtraInfoLength = DWORD(-1);
    if (!WinHttpCrackUrl(url.c_str(), DWORD(url.size()), 0, &components))
        return false;

    if (components.lpszHostName)
        target.host.assign(components.lpszHostName, components.dwHostNameLength);
    if (components.lpszUrlPath)
        target.objectName.assign(components.lpszUrlPath, components.dwUrlPathLength);
    if (components.lpszExtraInfo && components.dwExtraInfoLength > 0)
        target.objectName.append(components.lpszExtraInfo, components.dwExtraInfoLength);
    target.port = components.nPort;
    target.secure = components.nScheme == INTERNET_SCHEME_HTTPS;
    return true;
}

// The most asked of WinHttpReadData at once; the piece is read into memory of its own and encoded from there.
constexpr DWORD kReadPieceBytes = 1 << 20;

// The most of a body's announced length that the result makes room for before the body has come: the length is
// the server's word, and a body that ends short of it is an error anyway.
constexpr std::uint64_t kLargestAnnouncedRoom = std::uint64_t(256) << 20;

// No count of bytes ready to read, but what Wine answers after a read that failed while the headers came in
// (a time-out in the middle of them; Wine takes what came as the headers). Its state is broken then: any read
// faults inside it, and the host process with it. The read failed: the exchange fails with WinHTTP's time-out.
constexpr DWORD kFailedReadSign = 0xFFFFFFFF;

// The body's length as the answer announces it, when it does and the length is the body's: not for a chunked
// body, and not for answers that have no body whatever their headers say (HEAD, 1xx, 204, 304).
std::optional<std::uint64_t> AnnouncedLength(HINTERNET request, std::string_view method, DWORD status)
{
    if (method == "HEAD" || status < 200 || status == 204 || status == 304)
        return std::nullopt;
    DWORD size = 0;
    if (WinHttpQueryHeaders(request, WINHTTP_QUERY_TRANSFER_ENCODING, WINHTTP_HEADER_NAME_BY_INDEX,
                            WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX) ||
        GetLastError() != ERROR_WINHTTP_HEADER_NOT_FOUND)
        return std::nullopt;
    wchar_t text[32] = {};
    size = sizeof text;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    std::uint64_t length = 0;
    const std::size_t units = size / sizeof(wchar_t);
    for (std::size_t at = 0; at < units; ++at) {
        if (text[at] < L'0' || text[at] > L'9' || length > (UINT64_MAX - 9) / 10)
            return std::nullopt;
        length = length * 10 + std::uint64_t(text[at] - L'0');
    }
    return units > 0 ? std::optional<std::uint64_t>(length) : std::nullopt;
}

// Reads the body to its end and appends its Base64 to `result` piece by piece, so that no whole copy of the body
// is made. 0 when it came whole; else WinHTTP's error number (a body that ends before its announced length ends
// as a connection that was cut does).
DWORD AppendResponseBodyAsBase64(HINTERNET request, std::optional<std::uint64_t> announced, std::string& result)
{
    // Asked once, before any read: a read in the state that this answer shows would fault.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available))
        return GetLastError();
    if (available == kFailedReadSign)
        return ERROR_WINHTTP_TIMEOUT;
    if (announced)
        result.reserve(result.size() + Base64EncodedLength(std::size_t(std::min(*announced, kLargestAnnouncedRoom))));
    // No larger than the announced body: a small answer does not take a megabyte of fresh memory for its bytes.
    const DWORD pieceBytes = DWORD(std::clamp<std::uint64_t>(announced.value_or(kReadPieceBytes), 1, kReadPieceBytes));
    const auto piece = std::make_unique_for_overwrite<char[]>(pieceBytes);
    Base64Appender base64(result);
    std::uint64_t received = 0;
    for (;;) {
        DWORD read = 0;
        if (!WinHttpReadData(request, piece.get(), pieceBytes, &read))
            return GetLastError();
        if (read == 0)
            break;
        base64.Append(std::string_view(piece.get(), read));
        received += read;
    }
    base64.Finish();
    return announced && received < *announced ? ERROR_WINHTTP_CONNECTION_ERROR : 0;
}

}  // namespace

std::string PerformHttpRequest(const std::string& requestText)
{
    RequestTextParts parts;
    if (!SplitRequestText(requestText, parts))
        return kHttpBadRequest;
    std::string body = parts.hasBody ? Base64Decode(parts.bodyBase64) : std::string();

    const std::wstring url = Utf8ToWide(parts.url);
    if (url.empty())
        return kHttpEmptyUrl;

    UrlTarget target;
    if (!CrackUrl(url, target))
        return kHttpBadUrl;

    const HINTERNET session = HttpSession();
    if (!session)
        return kHttpWinHttpOpenFailed;

    // Only makes a handle; an unreachable server shows up when the request is sent.
    const WinHttpHandle connection(WinHttpConnect(session, target.host.c_str(), target.port, 0));
    if (!connection)
        return kHttpConnectFailed;

    const std::wstring method = Utf8ToWide(parts.method);
    // Declared after the connection, so that it is closed first.
    const WinHttpHandle request(WinHttpOpenRequest(connection.get(), method.c_str(), target.objectName.c_str(),
                                                   nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                   target.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request)
        return kHttpRequestFailed;

    const DWORD bodyLength = DWORD(body.size());
    const LPVOID bodyData = body.empty() ? WINHTTP_NO_REQUEST_DATA : body.data();
    if (!WinHttpSendRequest(request.get(), kJsonHeaders, kJsonHeadersLength, bodyData, bodyLength, bodyLength, 0)
        || !WinHttpReceiveResponse(request.get(), nullptr)) {
        // Read before anything else can overwrite it; the handles close after the text is made.
        const DWORD error = GetLastError();
        return kHttpNetworkErrorPrefix + std::to_string(error);
    }

    DWORD status = 0;
    DWORD statusSize = sizeof(status);
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX);

    // A body that fails or stops short is no answer: the page must not take a part of it for the whole. The Base64
    // goes straight after the status line.
    std::string result = std::to_string(status) + kLineFeed;
    if (const DWORD error = AppendResponseBodyAsBase64(request.get(),
                                                       AnnouncedLength(request.get(), parts.method, status), result))
        return kHttpNetworkErrorPrefix + std::to_string(error);
    return result;
}

}  // namespace QuorRender
