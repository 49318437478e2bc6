// The page link (hostsim --page-link PORT): each palette's page over HTTP on 127.0.0.1, so that a real browser
// can show the page that the add-on loaded and call the add-on's bridge functions as that page. Its paths, their
// answers and its limits are the protocol's (docs/hostsim-protocol.md, "The page link"); every path begins with
// the run's token, /TOKEN/.
//
// The link routes the requests and runs the page's calls on the user-interface thread; HttpServer serves the
// requests, PageOps records what a page follows, PageFiles says which files of a page's folder are served.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "DG/DGHost.hpp"
#include "HostSim/HostState.hpp"
#include "HostSim/HttpServer.hpp"
#include "HostSim/PageOps.hpp"

namespace HostSim {

class PageLink {
public:
    struct Limits {
        unsigned connections = 64;
        std::chrono::milliseconds timeout{10000};
        std::size_t opsBytes = 64 * 1024 * 1024;
    };

    // Listens on 127.0.0.1:port (0: a free port); its observer tells every palette notification on to `next`.
    // Must be made on the user-interface thread. Raises std::runtime_error when it cannot listen.
    PageLink(HostState& host, DGHost::Observer& next, unsigned short port, const Limits& limits);
    ~PageLink();
    PageLink(const PageLink&) = delete;
    PageLink& operator=(const PageLink&) = delete;

    // The dialog manager's observer while the link runs.
    DGHost::Observer& Observer() { return ops; }
    // Starts serving; the `page_link` event {port, token} goes out first.
    void Start();

    struct PendingCall;

private:
    HttpResponse Route(const HttpRequest& request);
    // GET page/GUID/LOAD/NAME
    HttpResponse PageFile(const std::string& guid, std::uint64_t load, const std::string& name);
    // POST call: runs the call on the user-interface thread and waits for it.
    HttpResponse Call(const std::string& body);
    void RunCall(PendingCall& call);
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HostState& host;
    PageOps ops;
    const std::string token;
    HttpServer server;
    HWND window = nullptr;  // message-only, on the user-interface thread: bridge calls run there
};

}  // namespace HostSim
