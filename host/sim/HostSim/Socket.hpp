// One socket of Windows Sockets, closed when its owner goes: the page link's listener and each of its
// connections. A connection is non-blocking underneath, so that every wait on it has a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace HostSim {

class Socket {
public:
    using Clock = std::chrono::steady_clock;
    enum class Received { Data, Closed, TimedOut };

    // Listening on 127.0.0.1:port (0: a free port). Raises std::runtime_error when it cannot listen.
    static Socket ListenOnLoopback(unsigned short port);

    Socket() = default;
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    ~Socket() { Close(); }

    bool Valid() const { return handle != kNoSocket; }
    // The port a listening socket is bound to.
    unsigned short LocalPort() const;
    // A listening socket's next connection; none (not valid) when accepting fails.
    Socket Accept() const;

    // Appends what has come (waiting for it until the deadline).
    Received Receive(std::string& data, Clock::time_point deadline);
    bool SendAll(const std::string& data, Clock::time_point deadline);
    // Ends sending (what was sent still arrives), then closes.
    void Close();

private:
    static constexpr std::uintptr_t kNoSocket = ~std::uintptr_t(0);  // INVALID_SOCKET

    explicit Socket(std::uintptr_t handle) : handle(handle) {}
    // Whether the socket became ready before the deadline.
    bool Wait(Clock::time_point deadline, bool forSending) const;

    std::uintptr_t handle = kNoSocket;  // a SOCKET
};

}  // namespace HostSim
