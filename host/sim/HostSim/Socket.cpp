/*
 * Wraps one TCP handle of Windows Sockets. A loopback listener hands out connections whose recv
 * and send return at once; when they report WSAEWOULDBLOCK, the loops here sleep in Wait until the
 * socket is ready or the deadline has passed. Ownership moves with the handle and leaves kNoSocket
 * behind, which Close takes as nothing to do.
 */
#include "HostSim/Socket.hpp"

#include <winsock2.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace HostSim {
namespace {

// The class keeps its handle as a std::uintptr_t; this guards the casts to and from SOCKET.
static_assert(sizeof(SOCKET) == sizeof(std::uintptr_t));

SOCKET Native(std::uintptr_t handle) { return SOCKET(handle); }

}  // namespace

Socket Socket::ListenOnLoopback(unsigned short port)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        throw std::runtime_error("WSAStartup failed");
    // Owned from the start, so the exception below also closes it.
    Socket listening(std::uintptr_t(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // LocalPort gives 0 only when the port cannot be read, as a bound socket has a real one even
    // if 0 was asked for.
    if (!listening.Valid() ||
        bind(Native(listening.handle), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(Native(listening.handle), SOMAXCONN) != 0 || listening.LocalPort() == 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    return listening;
}

Socket::Socket(Socket&& other) noexcept : handle(std::exchange(other.handle, kNoSocket)) {}

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        Close();
        handle = std::exchange(other.handle, kNoSocket);
    }
    return *this;
}

unsigned short Socket::LocalPort() const
{
    sockaddr_in address{};
    int length = sizeof address;
    if (getsockname(Native(handle), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

Socket Socket::Accept() const
{
    Socket client(std::uintptr_t(accept(Native(handle), nullptr, nullptr)));
    u_long nonBlocking = 1;
    if (client.Valid())
        ioctlsocket(Native(client.handle), FIONBIO, &nonBlocking);
    return client;
}

Socket::Received Socket::Receive(std::string& data, Clock::time_point deadline)
{
    char buffer[65536];
    for (;;) {
        const int count = recv(Native(handle), buffer, sizeof buffer, 0);
        if (count > 0) {
            data.append(buffer, std::size_t(count));
            return Received::Data;
        }
        // A count of 0 means the peer has ended its sending; errors other than "nothing yet" are
        // reported as Closed too.
        if (count == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
            return Received::Closed;
        // Reached only after recv found nothing, so data already waiting is delivered even when
        // the deadline has passed.
        if (!Wait(deadline, false))
            return Received::TimedOut;
    }
}

bool Socket::SendAll(const std::string& data, Clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // Pieces of at most 1 MiB keep the length within int: 2.5 MiB is offered as 1 MiB, 1 MiB
        // and 0.5 MiB if each is taken whole.
        const int count =
            send(Native(handle), data.data() + sent, int(std::min<std::size_t>(data.size() - sent, 1 << 20)), 0);
        if (count > 0)
            sent += std::size_t(count);
        else if (WSAGetLastError() != WSAEWOULDBLOCK || !Wait(deadline, true))
            return false;
    }
    return true;
}

void Socket::Close()
{
    if (handle == kNoSocket)
        return;
    // A listening socket has nothing to send: shutting it down fails, and does nothing.
    shutdown(Native(handle), SD_SEND);
    closesocket(Native(std::exchange(handle, kNoSocket)));
}

bool Socket::Wait(Clock::time_point deadline, bool forSending) const
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return false;
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(Native(handle), &ready);
    // Seconds and the remaining microseconds: 1,500,000 becomes {1, 500000}.
    timeval wait{long(left / 1000000), long(left % 1000000)};
    return select(0, forSending ? nullptr : &ready, forSending ? &ready : nullptr, nullptr, &wait) > 0;
}

}  // namespace HostSim
