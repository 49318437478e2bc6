// The page link's palette observer: tells every notification of the dialog manager on to the next observer, and
// keeps what a page follows as numbered operations ("created", "bridge", "load", "script", "destroyed") and every
// load of each palette's browser, for the link to serve. Notifications come on the user-interface thread; the
// link reads from its connections' threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DG/DGHost.hpp"
#include "HostSim/EventSink.hpp"

namespace HostSim {

class PageOps final : public DGHost::Observer {
public:
    struct Load {
        std::wstring folder;  // a URL load: the folder of its file, with a trailing separator
        std::string html;     // an HTML load: the HTML, UTF-8
        bool isHtml = false;
    };

    // Keeps the latest operations up to `mostBytes` (the newest always).
    PageOps(DGHost::Observer& next, std::size_t mostBytes);

    // {"ops": [...]} after number `after`, waiting up to `wait` for one; with "missed": how many of them were
    // forgotten unread. Reading forgets nothing.
    std::string OpsAfter(std::uint64_t after, std::chrono::milliseconds wait);
    // Load `number` (from 1) of the palette's browser.
    std::optional<Load> LoadOf(const std::string& guid, std::uint64_t number);

    void PaletteCreated(const std::string& guid, const std::string& title) override;
    void PaletteDestroyed(const std::string& guid, const std::string& title) override;
    void BridgeRegistered(const std::string& guid, const std::string& object,
                          const std::vector<std::string>& functions) override;
    void UrlLoaded(const std::string& guid, const GS::UniString& url) override;
    void HtmlLoaded(const std::string& guid, const GS::UniString& html) override;
    void ScriptExecuted(const std::string& guid, const GS::UniString& script) override;
    void AddOnEscaped(const char* where, const char* what) override;
    void AddOnMisused(const char* where, const char* what) override;

private:
    struct KeptOp {
        std::uint64_t seq;
        std::string json;
    };

    // Its number among the palette's loads.
    std::uint64_t AddLoad(const std::string& guid, Load load);
    void Record(Json op);

    DGHost::Observer& next;
    const std::size_t mostBytes;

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
