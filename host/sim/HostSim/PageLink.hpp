// The page link (hostsim --page-link PORT): each palette's page over HTTP on 127.0.0.1, so that a real browser
// can show the page that the add-on loaded and call the add-on's bridge functions as that page.
//
// Every path begins with the run's token: /TOKEN/...
//   GET  /TOKEN/ops?after=N          the page operations after number N, waiting up to 10 s for one:
//                                    {"ops": [{"seq", "guid", "op", ...}]}; op is "created" {title}, "bridge"
//                                    {object, functions}, "load" {href} (the page's address below), "script"
//                                    {text}, "destroyed". Any number of clients may follow: reading forgets
//                                    nothing. The link keeps the latest operations up to a number of bytes
//                                    (Limits::opsBytes, the newest always); when operations after N have been
//                                    forgotten unread, the answer also has "missed": how many.
//   GET  /TOKEN/page/GUID/LOAD/NAME  a file of the folder that load LOAD of the palette came from (a URL load),
//                                    or, with NAME empty, the HTML it was given (an HTML load)
//   POST /TOKEN/call                 {"guid", "object", "fn", "arg"} (arg as in the `call` command): the
//                                    function runs on the user-interface thread; {"value"} or {"error"}
// Anything else, or a Host header that is not the link's own address, is answered 404 or 400; a request is
// refused so before its body is read. A body comes with a Content-Length only.
//
// Limits::connections connections are served at once (others wait to be accepted); a request must arrive, and
// its answer leave, within Limits::timeout each: a connection silent until then is closed (answered 408 when
// part of a request came). A page name that Windows takes for a device ("COM1", "nul.txt") is not served.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DG/DGHost.hpp"
#include "HostSim/HostState.hpp"

namespace HostSim {

class Socket;

class PageLink final : public DGHost::Observer {
public:
    struct Limits {
        unsigned connections = 64;
        std::chrono::milliseconds timeout{10000};
        std::size_t opsBytes = 64 * 1024 * 1024;
    };

    // Listens on 127.0.0.1:port (0: a free port); tells every palette notification on to `next` as well.
    // Must be made on the user-interface thread. Raises std::runtime_error when it cannot listen.
    PageLink(HostState& host, DGHost::Observer& next, unsigned short port, const Limits& limits);
    ~PageLink() override;
    PageLink(const PageLink&) = delete;
    PageLink& operator=(const PageLink&) = delete;

    unsigned short Port() const { return port; }
    const std::string& Token() const { return token; }
    // Starts serving; the `page_link` event {port, token} goes out first.
    void Start();

    void PaletteCreated(const std::string& guid, const std::string& title) override;
    void PaletteDestroyed(const std::string& guid, const std::string& title) override;
    void BridgeRegistered(const std::string& guid, const std::string& object,
                          const std::vector<std::string>& functions) override;
    void UrlLoaded(const std::string& guid, const GS::UniString& url) override;
    void HtmlLoaded(const std::string& guid, const GS::UniString& html) override;
    void ScriptExecuted(const std::string& guid, const GS::UniString& script) override;
    void AddOnEscaped(const char* where, const char* what) override;
    void AddOnMisused(const char* where, const char* what) override;

    struct PendingCall;
    struct Response {
        int status = 200;
        std::string type = "application/json";
        std::string body;
    };

private:
    struct Load {
        std::wstring folder;  // a URL load: the folder of its file, with a trailing separator
        std::string html;     // an HTML load: the HTML, UTF-8
        bool isHtml = false;
    };

    struct KeptOp {
        std::uint64_t seq;
        std::string json;
    };

    void Serve(Socket& client);
    // The answer to the request on the connection; none when the client went away or never sent anything.
    std::optional<Response> Answer(Socket& client);
    // `rest`: the target after "/TOKEN/".
    Response Route(const std::string& method, std::string rest, const std::string& body);
    Response Ops(std::uint64_t after);
    Response PageFile(const std::string& guid, std::uint64_t load, const std::string& name);
    Response Call(const std::string& body);
    void RunCall(PendingCall& call);
    void Record(Json op);
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HostState& host;
    DGHost::Observer& next;
    const Limits limits;
    std::uintptr_t listener = ~std::uintptr_t(0);  // a SOCKET, INVALID_SOCKET until listening
    unsigned short port = 0;
    std::string token;
    std::string hostHeader;  // "127.0.0.1:PORT"
    HWND window = nullptr;   // message-only, on the user-interface thread: bridge calls run there

    std::mutex connectionsLock;  // guards connectionsOpen
    std::condition_variable connectionEnded;
    unsigned connectionsOpen = 0;

    std::mutex opsLock;  // guards ops, opsBytes, forgottenThrough, nextSeq, loads, loadCounts
    std::condition_variable opsChanged;
    std::deque<KeptOp> ops;  // as sent, in order of seq
    std::size_t opsBytes = 0;
    std::uint64_t forgottenThrough = 0;  // the last seq forgotten
    std::uint64_t nextSeq = 1;
    std::map<std::pair<std::string, std::uint64_t>, Load> loads;  // by palette GUID and load number
    std::map<std::string, std::uint64_t> loadCounts;
};

}  // namespace HostSim
