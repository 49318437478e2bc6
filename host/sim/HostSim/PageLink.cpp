// Before windows.h, which the header brings: it would bring the older winsock.h otherwise.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "HostSim/PageLink.hpp"

#include <bcrypt.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "HostSim/BridgeValues.hpp"
#include "HostSim/Commands.hpp"
#include "HostSim/Guard.hpp"
#include "HostSim/JsonText.hpp"
#include "HostSim/TextDigest.hpp"
#include "HostSim/WholeFile.hpp"

namespace HostSim {

using Clock = std::chrono::steady_clock;

// One client connection, closed when its owner goes. Non-blocking underneath, so that every wait has a deadline.
class Socket {
public:
    enum class Received { Data, Closed, TimedOut };

    explicit Socket(SOCKET handle) : handle(handle)
    {
        u_long nonBlocking = 1;
        if (handle != INVALID_SOCKET)
            ioctlsocket(handle, FIONBIO, &nonBlocking);
    }
    Socket(Socket&& other) noexcept : handle(std::exchange(other.handle, INVALID_SOCKET)) {}
    Socket& operator=(Socket&&) = delete;
    ~Socket() { Close(); }

    bool Valid() const { return handle != INVALID_SOCKET; }

    // Appends what has come (waiting for it until the deadline).
    Received Receive(std::string& data, Clock::time_point deadline)
    {
        char buffer[65536];
        for (;;) {
            const int count = recv(handle, buffer, sizeof buffer, 0);
            if (count > 0) {
                data.append(buffer, std::size_t(count));
                return Received::Data;
            }
            if (count == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
                return Received::Closed;
            if (!Wait(deadline, false))
                return Received::TimedOut;
        }
    }

    bool SendAll(const std::string& data, Clock::time_point deadline)
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const int count = send(handle, data.data() + sent, int(std::min<std::size_t>(data.size() - sent, 1 << 20)), 0);
            if (count > 0)
                sent += std::size_t(count);
            else if (WSAGetLastError() != WSAEWOULDBLOCK || !Wait(deadline, true))
                return false;
        }
        return true;
    }

    void Close()
    {
        if (handle == INVALID_SOCKET)
            return;
        shutdown(handle, SD_SEND);
        closesocket(std::exchange(handle, INVALID_SOCKET));
    }

private:
    // Whether the socket became ready before the deadline.
    bool Wait(Clock::time_point deadline, bool forSending)
    {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(handle, &ready);
        timeval wait{long(left / 1000000), long(left % 1000000)};
        return select(0, forSending ? nullptr : &ready, forSending ? &ready : nullptr, nullptr, &wait) > 0;
    }

    SOCKET handle;
};

struct PageLink::PendingCall {
    std::string guid, object, function;
    Json argumentJson;  // as the harness sent it, for the page_call event
    bool hasArgument = false;
    std::promise<Json> outcome;
};

namespace {

constexpr UINT kRunCallMessage = WM_APP + 1;
constexpr auto kOpsWait = std::chrono::seconds(10);
// A bridge function returns at once; a call that waits longer is stuck behind a command that does not pump.
constexpr auto kCallWait = std::chrono::seconds(60);
constexpr std::size_t kLargestHead = 65536;
constexpr std::size_t kLargestRequest = 64 * 1024 * 1024;
constexpr const wchar_t* kWindowClass = L"QuorHostSimPageLink";

std::string RandomToken()
{
    unsigned char bytes[16];
    if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        throw std::runtime_error("no random bytes for the page link's token");
    std::string token;
    char hex[3];
    for (unsigned char byte : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        token += hex;
    }
    return token;
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string PercentDecoded(const std::string& text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) {
            decoded += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// "file:///Z:/a/b/index.html" (percent-encoded): the folder "Z:\a\b\" and the name "index.html".
bool SplitFileUrl(const std::string& url, std::wstring& folder, std::string& name)
{
    const std::string scheme = "file:///";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return false;
    std::string path = PercentDecoded(url.substr(scheme.size()));
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string::npos)
        return false;
    folder = WideOf(path.substr(0, slash + 1));
    name = path.substr(slash + 1);
    return true;
}

std::string Lowered(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

// Windows opens these as devices in every folder, also with an extension ("nul.txt") or blanks before it
// ("COM1 .js"); opening one can block for ever.
bool IsDeviceName(const std::string& name)
{
    std::string base = Lowered(name.substr(0, name.find('.')));
    base.erase(base.find_last_not_of(' ') + 1);
    for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"}) {
        if (base == device)
            return true;
    }
    if (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0)
        return false;
    const std::string number = base.substr(3);
    // A digit, or the superscripts one to three (in UTF-8), which Windows takes as digits here.
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

// One plain file name of the folder: no way out of it, and no device.
bool IsPlainName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name[0] == '.')
        return false;
    return name.find_first_of("/\\:*?\"<>|") == std::string::npos && !IsDeviceName(name);
}

std::string ContentTypeOf(const std::string& name)
{
    const auto endsWith = [&](const char* tail) {
        const std::string suffix = tail;
        return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith(".html"))
        return "text/html; charset=utf-8";
    if (endsWith(".js"))
        return "text/javascript; charset=utf-8";
    if (endsWith(".css"))
        return "text/css; charset=utf-8";
    if (endsWith(".png"))
        return "image/png";
    if (endsWith(".svg"))
        return "image/svg+xml";
    return "application/octet-stream";
}

PageLink::Response JsonResponse(int status, const Json& body)
{
    return {status, "application/json", body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

PageLink::Response NotFound() { return JsonResponse(404, {{"error", "not found"}}); }

PageLink::Response TimedOut() { return JsonResponse(408, {{"error", "the request did not arrive in time"}}); }

const char* ReasonOf(int status)
{
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        default: return "Error";
    }
}

bool ParseNumber(const std::string& text, std::uint64_t& value)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoull(text);
    return true;
}

struct RequestHead {
    std::string method, target, host;
    std::uint64_t contentLength = 0;
    bool lengthValid = true;
};

// The request line and the headers the link reads; false when the request line is not one.
bool ParseHead(const std::string& head, RequestHead& request)
{
    const std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t space1 = requestLine.find(' ');
    const std::size_t space2 = space1 == std::string::npos ? std::string::npos : requestLine.find(' ', space1 + 1);
    if (space2 == std::string::npos)
        return false;
    request.method = requestLine.substr(0, space1);
    request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    for (std::size_t at = lineEnd; at != std::string::npos && at < head.size();) {
        const std::size_t next = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const std::string name = Lowered(line.substr(0, colon));
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t") + 1);
            if (name == "content-length")
                request.lengthValid = ParseNumber(value, request.contentLength);
            else if (name == "host")
                request.host = value;
        }
        at = next;
    }
    return true;
}

}  // namespace

PageLink::PageLink(HostState& host, DGHost::Observer& next, unsigned short requestedPort, const Limits& limits)
    : host(host), next(next), limits(limits), token(RandomToken())
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        throw std::runtime_error("page link: WSAStartup failed");
    const SOCKET listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    listener = std::uintptr_t(listening);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(requestedPort);
    int length = sizeof address;
    if (listening == INVALID_SOCKET || bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listening, SOMAXCONN) != 0 || getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("page link: cannot listen on 127.0.0.1:" + std::to_string(requestedPort));
    port = ntohs(address.sin_port);
    hostHeader = "127.0.0.1:" + std::to_string(port);

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &PageLink::WindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);
    window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr)
        throw std::runtime_error("page link: no message window");
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

PageLink::~PageLink()
{
    if (window != nullptr)
        DestroyWindow(window);
    if (SOCKET(listener) != INVALID_SOCKET)
        closesocket(SOCKET(listener));
}

void PageLink::Start()
{
    host.Emit({{"ev", "page_link"}, {"port", port}, {"token", token}});
    // Not joined: the process ends with its threads (the simulator leaves through ExitProcess).
    std::thread([this] {
        for (;;) {
            {
                std::unique_lock lock(connectionsLock);
                connectionEnded.wait(lock, [&] { return connectionsOpen < limits.connections; });
                ++connectionsOpen;
            }
            Socket client(accept(SOCKET(listener), nullptr, nullptr));
            if (!client.Valid())
                return;
            std::thread([this, client = std::move(client)]() mutable {
                Serve(client);
                // Closed first: a client that sees its connection end finds its place free.
                client.Close();
                {
                    std::lock_guard lock(connectionsLock);
                    --connectionsOpen;
                }
                connectionEnded.notify_one();
            }).detach();
        }
    }).detach();
}

void PageLink::Serve(Socket& client)
{
    const std::optional<Response> response = Answer(client);
    if (!response.has_value())
        return;
    std::string reply = "HTTP/1.1 " + std::to_string(response->status) + " " + ReasonOf(response->status) + "\r\n";
    reply += "Content-Type: " + response->type + "\r\nContent-Length: " + std::to_string(response->body.size()) +
             "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    reply += response->body;
    client.SendAll(reply, Clock::now() + limits.timeout);
}

std::optional<PageLink::Response> PageLink::Answer(Socket& client)
{
    const Clock::time_point deadline = Clock::now() + limits.timeout;
    std::string data;
    std::size_t headEnd = std::string::npos;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() >= kLargestHead)
            return JsonResponse(400, {{"error", "bad request"}});
        const Socket::Received received = client.Receive(data, deadline);
        if (received == Socket::Received::Closed || (received == Socket::Received::TimedOut && data.empty()))
            return std::nullopt;
        if (received == Socket::Received::TimedOut)
            return TimedOut();
    }
    RequestHead request;
    if (!ParseHead(data.substr(0, headEnd), request))
        return JsonResponse(400, {{"error", "bad request line"}});
    // All of this before the body: a client without the token makes the link read nothing more.
    if (request.host != hostHeader) {
        // A page of another site that a browser was made to send here names another host.
        return JsonResponse(400, {{"error", "wrong host"}});
    }
    const std::string prefix = "/" + token + "/";
    if (request.target.compare(0, prefix.size(), prefix) != 0)
        return NotFound();
    if (!request.lengthValid)
        return JsonResponse(400, {{"error", "bad content length"}});
    if (request.contentLength > kLargestRequest)
        return JsonResponse(413, {{"error", "too large"}});
    std::string body = data.substr(headEnd + 4);
    while (body.size() < request.contentLength) {
        const Socket::Received received = client.Receive(body, deadline);
        if (received == Socket::Received::Closed)
            return std::nullopt;
        if (received == Socket::Received::TimedOut)
            return TimedOut();
    }
    body.resize(std::size_t(request.contentLength));
    return Route(request.method, request.target.substr(prefix.size()), body);
}

PageLink::Response PageLink::Route(const std::string& method, std::string rest, const std::string& body)
{
    std::string query;
    if (const std::size_t mark = rest.find('?'); mark != std::string::npos) {
        query = rest.substr(mark + 1);
        rest.erase(mark);
    }
    if (rest == "ops") {
        std::uint64_t after = 0;
        if (method != "GET" || query.compare(0, 6, "after=") != 0 || !ParseNumber(query.substr(6), after))
            return JsonResponse(400, {{"error", "GET ops?after=N"}});
        return Ops(after);
    }
    if (rest == "call") {
        if (method != "POST")
            return JsonResponse(405, {{"error", "POST call"}});
        return Call(body);
    }
    // page/GUID/LOAD/NAME
    if (method == "GET" && rest.compare(0, 5, "page/") == 0) {
        const std::size_t guidEnd = rest.find('/', 5);
        const std::size_t loadEnd = guidEnd == std::string::npos ? std::string::npos : rest.find('/', guidEnd + 1);
        std::uint64_t load = 0;
        if (loadEnd == std::string::npos || !ParseNumber(rest.substr(guidEnd + 1, loadEnd - guidEnd - 1), load))
            return NotFound();
        return PageFile(PercentDecoded(rest.substr(5, guidEnd - 5)), load, PercentDecoded(rest.substr(loadEnd + 1)));
    }
    return NotFound();
}

PageLink::Response PageLink::Ops(std::uint64_t after)
{
    std::unique_lock lock(opsLock);
    opsChanged.wait_for(lock, kOpsWait, [&] { return !ops.empty() && ops.back().seq > after; });
    std::string body = "{\"ops\":[";
    const auto first = std::find_if(ops.begin(), ops.end(), [&](const KeptOp& op) { return op.seq > after; });
    for (auto op = first; op != ops.end(); ++op) {
        if (op != first)
            body += ',';
        body += op->json;
    }
    body += ']';
    if (forgottenThrough > after)
        body += ",\"missed\":" + std::to_string(forgottenThrough - after);
    body += '}';
    return {200, "application/json", std::move(body)};
}

PageLink::Response PageLink::PageFile(const std::string& guid, std::uint64_t load, const std::string& name)
{
    Load found;
    {
        std::lock_guard lock(opsLock);
        const auto entry = loads.find({guid, load});
        if (entry == loads.end())
            return NotFound();
        found = entry->second;
    }
    if (found.isHtml)
        return name.empty() ? Response{200, "text/html; charset=utf-8", found.html} : NotFound();
    std::string content;
    if (!IsPlainName(name) || !ReadWholeFile(found.folder + WideOf(name), content))
        return NotFound();
    return {200, ContentTypeOf(name), std::move(content)};
}

PageLink::Response PageLink::Call(const std::string& body)
{
    auto call = std::make_shared<PendingCall>();
    try {
        const Json request = Json::parse(body);
        call->guid = request.at("guid").get<std::string>();
        call->object = request.at("object").get<std::string>();
        call->function = request.at("fn").get<std::string>();
        const auto argument = request.find("arg");
        call->hasArgument = argument != request.end();
        if (call->hasArgument)
            call->argumentJson = *argument;
    } catch (const std::exception& error) {
        return JsonResponse(400, {{"error", std::string("bad call: ") + error.what()}});
    }
    std::future<Json> outcome = call->outcome.get_future();
    // The message owns one reference until the user-interface thread has run the call.
    auto* posted = new std::shared_ptr<PendingCall>(call);
    if (!PostMessageW(window, kRunCallMessage, 0, reinterpret_cast<LPARAM>(posted))) {
        delete posted;
        return JsonResponse(200, {{"error", "the simulator takes no calls"}});
    }
    if (outcome.wait_for(kCallWait) != std::future_status::ready)
        return JsonResponse(200, {{"error", "the call did not run in time"}});
    return JsonResponse(200, outcome.get());
}

// On the user-interface thread, from the message loop.
void PageLink::RunCall(PendingCall& call)
{
    Json reply;
    Json event = {{"ev", "page_call"}, {"guid", TextValue(call.guid)}, {"object", TextValue(call.object)},
                  {"fn", TextValue(call.function)}};
    if (call.hasArgument)
        event["arg"] = call.argumentJson.is_string()
                           ? RecordedText(call.argumentJson.get<std::string>(), host.DigestsTexts())
                           : call.argumentJson;
    try {
        // Made and let go of here: host objects belong to the user-interface thread.
        const GS::Ref<HostScript::Base> argument = ArgumentOf(call.hasArgument ? &call.argumentJson : nullptr);
        if (!DGHost::HasBridgeFunction(call.guid, call.object, call.function)) {
            reply = {{"error", "the palette " + call.guid + " has no function " + call.object + "." + call.function}};
        } else {
            const auto value = GuardedCall(host.Sink(), "BridgeFunction", [&] {
                return DGHost::CallBridgeFunction(call.guid, call.object, call.function, argument);
            });
            if (value.has_value()) {
                reply = {{"value", ReturnedValueOf(*value, false)}};
                event["value"] = ReturnedValueOf(*value, host.DigestsTexts());
            } else {
                reply = {{"error", "the bridge function raised"}};
            }
        }
    } catch (const CommandError& error) {
        reply = {{"error", error.what()}};
    } catch (const std::exception& error) {
        reply = {{"error", std::string("simulator fault: ") + error.what()}};
    }
    if (reply.contains("error"))
        event["error"] = reply["error"];
    host.Emit(event);
    call.outcome.set_value(std::move(reply));
}

LRESULT CALLBACK PageLink::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kRunCallMessage)
        return DefWindowProcW(window, message, wParam, lParam);
    std::unique_ptr<std::shared_ptr<PendingCall>> posted(reinterpret_cast<std::shared_ptr<PendingCall>*>(lParam));
    auto* link = reinterpret_cast<PageLink*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (link != nullptr)
        link->RunCall(**posted);
    return 0;
}

void PageLink::Record(Json op)
{
    const auto cost = [](const KeptOp& kept) { return sizeof kept + kept.json.size(); };
    {
        std::lock_guard lock(opsLock);
        const std::uint64_t seq = nextSeq++;
        op["seq"] = seq;
        ops.push_back({seq, op.dump(-1, ' ', false, Json::error_handler_t::replace)});
        opsBytes += cost(ops.back());
        while (opsBytes > limits.opsBytes && ops.size() > 1) {
            opsBytes -= cost(ops.front());
            forgottenThrough = ops.front().seq;
            ops.pop_front();
        }
    }
    opsChanged.notify_all();
}

void PageLink::PaletteCreated(const std::string& guid, const std::string& title)
{
    next.PaletteCreated(guid, title);
    Record({{"guid", guid}, {"op", "created"}, {"title", TextValue(title)}});
}

void PageLink::PaletteDestroyed(const std::string& guid, const std::string& title)
{
    next.PaletteDestroyed(guid, title);
    Record({{"guid", guid}, {"op", "destroyed"}});
}

void PageLink::BridgeRegistered(const std::string& guid, const std::string& object,
                                const std::vector<std::string>& functions)
{
    next.BridgeRegistered(guid, object, functions);
    Json names = Json::array();
    for (const std::string& function : functions)
        names.push_back(TextValue(function));
    Record({{"guid", guid}, {"op", "bridge"}, {"object", TextValue(object)}, {"functions", names}});
}

void PageLink::UrlLoaded(const std::string& guid, const GS::UniString& url)
{
    next.UrlLoaded(guid, url);
    Load load;
    std::string name;
    if (!SplitFileUrl(Utf8Of(url), load.folder, name)) {
        load.isHtml = true;
        load.html = "<!doctype html><p>The page link shows local pages only.</p>";
        name.clear();
    }
    std::uint64_t number = 0;
    {
        std::lock_guard lock(opsLock);
        number = ++loadCounts[guid];
        loads[{guid, number}] = std::move(load);
    }
    Record({{"guid", guid}, {"op", "load"}, {"href", TextValue("page/" + guid + "/" + std::to_string(number) + "/" + name)}});
}

void PageLink::HtmlLoaded(const std::string& guid, const GS::UniString& html)
{
    next.HtmlLoaded(guid, html);
    Load load;
    load.isHtml = true;
    load.html = Utf8Of(html);
    std::uint64_t number = 0;
    {
        std::lock_guard lock(opsLock);
        number = ++loadCounts[guid];
        loads[{guid, number}] = std::move(load);
    }
    Record({{"guid", guid}, {"op", "load"}, {"href", "page/" + guid + "/" + std::to_string(number) + "/"}});
}

void PageLink::ScriptExecuted(const std::string& guid, const GS::UniString& script)
{
    next.ScriptExecuted(guid, script);
    Record({{"guid", guid}, {"op", "script"}, {"text", TextValue(Utf8Of(script))}});
}

void PageLink::AddOnEscaped(const char* where, const char* what) { next.AddOnEscaped(where, what); }

void PageLink::AddOnMisused(const char* where, const char* what) { next.AddOnMisused(where, what); }

}  // namespace HostSim
