/*
 * Accepts loopback connections on a growing set of detached threads, reads one request from each
 * and writes back one answer. Start keeps the handler and launches the first thread; a thread that
 * takes a connection may launch the next. Serve asks Answer for a response and sends it, or sends
 * nothing when there is none. The threads use this object without owning it, so it must outlive
 * them.
 */
#include "HostSim/HttpServer.hpp"

#include <utility>

#include "HostSim/JsonText.hpp"
#include "HostSim/Threads.hpp"

namespace HostSim {
namespace {

using Clock = Socket::Clock;

constexpr std::size_t kLargestHead = 65536;
constexpr std::size_t kLargestRequest = 64 * 1024 * 1024;

HttpResponse TimedOut() { return JsonResponse(408, {{"error", "the request did not arrive in time"}}); }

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

struct RequestHead {
    std::string method, target, host;
    std::uint64_t contentLength = 0;
    bool lengthValid = true;
};

// The request line and the headers the server reads; false when the request line is not one.
bool ParseHead(const std::string& head, RequestHead& request)
{
    const std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    // For "GET /x HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4.
    const std::size_t space1 = requestLine.find(' ');
    const std::size_t space2 = space1 == std::string::npos ? std::string::npos : requestLine.find(' ', space1 + 1);
    if (space2 == std::string::npos)
        return false;
    request.method = requestLine.substr(0, space1);
    request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    // Each pass starts at the CRLF before a header line, hence the 2 that is skipped; a head
    // without headers has no CRLF and skips the loop.
    for (std::size_t at = lineEnd; at != std::string::npos && at < head.size();) {
        const std::size_t next = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const std::string name = AsciiLowered(line.substr(0, colon));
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

HttpResponse JsonResponse(int status, const Json& body)
{
    // Bytes that are not UTF-8 are replaced in the output; the strict handler would throw instead.
    return {status, "application/json", body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

HttpResponse NotFound() { return JsonResponse(404, {{"error", "not found"}}); }

bool ParseNumber(const std::string& text, std::uint64_t& value)
{
    // Nineteen digits make at most 9999999999999999999, which is below 2^64, so stoull cannot
    // overflow; on refusal value is left as it was.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoull(text);
    return true;
}

// Members are initialised in their declared order: the listener comes before the port it really
// got (which matters when 0 was requested), and the host header is made from that port.
HttpServer::HttpServer(unsigned short requestedPort, std::string pathPrefix, const Limits& limits)
    : limits(limits), pathPrefix(std::move(pathPrefix)), listener(Socket::ListenOnLoopback(requestedPort)),
      port(listener.LocalPort()), hostHeader("127.0.0.1:" + std::to_string(port))
{
}

void HttpServer::Start(Handler requestHandler)
{
    handler = std::move(requestHandler);
    StartServingThread();
}

void HttpServer::StartServingThread()
{
    {
        // Counted before the thread exists, so that two callers at once cannot both take the last
        // place; a failed start gives it back.
        std::lock_guard lock(threadsLock);
        if (threadsStarted == limits.connections)
            return;
        ++threadsStarted;
    }
    // Without it the connections are served by the threads there are: fewer at once, none lost.
    if (!StartDetachedThread([this] { ServeConnections(); })) {
        std::lock_guard lock(threadsLock);
        --threadsStarted;
    }
}

void HttpServer::ServeConnections()
{
    for (;;) {
        {
            std::lock_guard lock(threadsLock);
            ++threadsWaiting;
        }
        Socket client = listener.Accept();
        bool noneWaiting = false;
        {
            std::lock_guard lock(threadsLock);
            // With one thread in Accept the count goes from 1 to 0, so a successor is started
            // before this connection is served, which may take long.
            noneWaiting = --threadsWaiting == 0;
            if (!client.Valid()) {
                // An invalid socket ends this thread; giving its place back lets another be
                // started later.
                --threadsStarted;
                return;
            }
        }
        if (noneWaiting)
            StartServingThread();
        Serve(client);
        // Closed before this thread waits again: a client that sees its connection end finds its place free.
        client.Close();
    }
}

void HttpServer::Serve(Socket& client)
{
    const std::optional<HttpResponse> response = Answer(client);
    if (!response.has_value())
        return;
    std::string reply = "HTTP/1.1 " + std::to_string(response->status) + " " + ReasonOf(response->status) + "\r\n";
    reply += "Content-Type: " + response->type + "\r\nContent-Length: " + std::to_string(response->body.size()) +
             "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    reply += response->body;
    client.SendAll(reply, Clock::now() + limits.timeout);
}

std::optional<HttpResponse> HttpServer::Answer(Socket& client)
{
    // One deadline covers head and body, so a client that sends a byte now and then cannot prolong
    // its turn.
    const Clock::time_point deadline = Clock::now() + limits.timeout;
    std::string data;
    std::size_t headEnd = std::string::npos;
    // The whole buffer is searched each time, since the blank line's four bytes may arrive split
    // over two receives.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() >= kLargestHead)
            return JsonResponse(400, {{"error", "bad request"}});
        const Socket::Received received = client.Receive(data, deadline);
        if (received == Socket::Received::Closed || (received == Socket::Received::TimedOut && data.empty()))
            return std::nullopt;
        if (received == Socket::Received::TimedOut)
            return TimedOut();
    }
    RequestHead head;
    if (!ParseHead(data.substr(0, headEnd), head))
        return JsonResponse(400, {{"error", "bad request line"}});
    // All of this before the body: a client without the prefix makes the server read nothing more.
    if (head.host != hostHeader) {
        // A page of another site that a browser was made to send here names another host.
        return JsonResponse(400, {{"error", "wrong host"}});
    }
    // A target shorter than the prefix compares unequal too, so the substr below cannot start past
    // its end.
    if (head.target.compare(0, pathPrefix.size(), pathPrefix) != 0)
        return NotFound();
    if (!head.lengthValid)
        return JsonResponse(400, {{"error", "bad content length"}});
    if (head.contentLength > kLargestRequest)
        return JsonResponse(413, {{"error", "too large"}});
    HttpRequest request{head.method, head.target.substr(pathPrefix.size()), data.substr(headEnd + 4)};
    while (request.body.size() < head.contentLength) {
        const Socket::Received received = client.Receive(request.body, deadline);
        if (received == Socket::Received::Closed)
            return std::nullopt;
        if (received == Socket::Received::TimedOut)
            return TimedOut();
    }
    // Bytes beyond the announced length are dropped; without a Content-Length the length is 0 and
    // the body empty.
    request.body.resize(std::size_t(head.contentLength));
    return handler(request);
}

}  // namespace HostSim
