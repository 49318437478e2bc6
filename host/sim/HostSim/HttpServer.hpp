// HTTP/1.1 on 127.0.0.1, one request per connection, for the page link. A number of connections are served at
// once (others wait to be accepted), each by one of as many threads; a request must arrive, and its answer leave, within the time-out each: a
// connection silent until then is closed (answered 408 when part of a request came). Only a request addressed
// to the server by its own address ("127.0.0.1:PORT") under its path prefix reaches the handler; any other is
// refused before its body is read, as is one whose body is over-long. A body comes with a Content-Length only.
// The server's own refusals are JSON: {"error": TEXT}.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "HostSim/EventSink.hpp"
#include "HostSim/Socket.hpp"

namespace HostSim {

struct HttpRequest {
    std::string method;
    std::string path;  // the target after the server's prefix
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string type = "application/json";
    std::string body;
};

HttpResponse JsonResponse(int status, const Json& body);
HttpResponse NotFound();

// A number in a request (its Content-Length, a number in its path): decimal digits only, at most 19.
bool ParseNumber(const std::string& text, std::uint64_t& value);

class HttpServer {
public:
    struct Limits {
        unsigned connections;  // served at once
        std::chrono::milliseconds timeout;
    };
    // Answers a request on the thread of its connection.
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // Listens on 127.0.0.1:port (0: a free port). Raises std::runtime_error when it cannot listen.
    HttpServer(unsigned short port, std::string pathPrefix, const Limits& limits);
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    unsigned short Port() const { return port; }
    // Serves from now on, on threads of its own, until the process ends.
    void Start(Handler handler);

private:
    // Accepts and serves connections one after the other, for good; starts another such thread when it takes a
    // connection while no other waits for one, up to the bound.
    void ServeConnections();
    void StartServingThread();
    void Serve(Socket& client);
    // The answer to the request on the connection; none when the client went away or never sent anything.
    std::optional<HttpResponse> Answer(Socket& client);

    const Limits limits;
    const std::string pathPrefix;
    Socket listener;
    unsigned short port = 0;
    std::string hostHeader;  // "127.0.0.1:PORT"
    Handler handler;

    // A thread for each connection would be simpler; but Wine, when the machine is loaded, now and then makes a
    // thread that never runs, or fails to make one, and that connection was left unanswered. These threads are
    // made only while every one is busy, as many as the most connections served at once, and never end.
    std::mutex threadsLock;  // guards the two counts
    unsigned threadsStarted = 0;
    unsigned threadsWaiting = 0;  // running, in Accept
};

}  // namespace HostSim
