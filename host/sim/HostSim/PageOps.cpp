/*
 * Records palette notifications as numbered JSON operations and hands them to readers that wait
 * for new ones. A palette notification goes to the next observer first; then Record numbers the
 * operation, stores its text and wakes the readers. For a URL or HTML load, AddLoad must come
 * before Record, so that the address is served as soon as a reader learns of it. One mutex guards
 * the shared state. Operations are trimmed to a byte budget, while loads stay as long as the
 * object.
 */
#include "HostSim/PageOps.hpp"

#include <algorithm>

#include "HostSim/JsonText.hpp"
#include "HostSim/PageFiles.hpp"

namespace HostSim {

PageOps::PageOps(DGHost::Observer& next, std::size_t mostBytes) : next(next), mostBytes(mostBytes) {}

std::string PageOps::OpsAfter(std::uint64_t after, std::chrono::milliseconds wait)
{
    std::unique_lock lock(opsLock);
    // The lock is released during the wait. Looking at the newest number is enough, as numbers
    // rise along the deque; after a timeout the list is simply empty.
    opsChanged.wait_for(lock, wait, [&] { return !ops.empty() && ops.back().seq > after; });
    std::string body = "{\"ops\":[";
    const auto first = std::find_if(ops.begin(), ops.end(), [&](const KeptOp& op) { return op.seq > after; });
    for (auto op = first; op != ops.end(); ++op) {
        if (op != first)
            body += ',';
        body += op->json;
    }
    body += ']';
    // With `after` 3 and operations forgotten through 7, "missed" is 4 and the list starts at 8 or
    // is empty.
    if (forgottenThrough > after)
        body += ",\"missed\":" + std::to_string(forgottenThrough - after);
    body += '}';
    return body;
}

std::optional<PageOps::Load> PageOps::LoadOf(const std::string& guid, std::uint64_t number)
{
    std::lock_guard lock(opsLock);
    const auto entry = loads.find({guid, number});
    if (entry == loads.end())
        return std::nullopt;
    return entry->second;
}

std::uint64_t PageOps::AddLoad(const std::string& guid, Load load)
{
    std::lock_guard lock(opsLock);
    // A new palette's count starts at 0, so its first load gets number 1.
    const std::uint64_t number = ++loadCounts[guid];
    loads[{guid, number}] = std::move(load);
    return number;
}

void PageOps::Record(Json op)
{
    const auto cost = [](const KeptOp& kept) { return sizeof kept + kept.json.size(); };
    {
        std::lock_guard lock(opsLock);
        // Numbered and appended under one lock, which keeps the deque in order of seq.
        const std::uint64_t seq = nextSeq++;
        op["seq"] = seq;
        // Invalid UTF-8 is replaced, as a plain dump would raise on it.
        ops.push_back({seq, op.dump(-1, ' ', false, Json::error_handler_t::replace)});
        opsBytes += cost(ops.back());
        // The newest operation stays even when it alone exceeds the budget.
        while (opsBytes > mostBytes && ops.size() > 1) {
            opsBytes -= cost(ops.front());
            forgottenThrough = ops.front().seq;
            ops.pop_front();
        }
    }
    // Wakes all readers, since several connections can wait, each with its own `after`.
    opsChanged.notify_all();
}

void PageOps::PaletteCreated(const std::string& guid, const std::string& title)
{
    next.PaletteCreated(guid, title);
    Record({{"guid", guid}, {"op", "created"}, {"title", TextValue(title)}});
}

void PageOps::PaletteDestroyed(const std::string& guid, const std::string& title)
{
    next.PaletteDestroyed(guid, title);
    Record({{"guid", guid}, {"op", "destroyed"}});
}

void PageOps::BridgeRegistered(const std::string& guid, const std::string& object,
                               const std::vector<std::string>& functions)
{
    next.BridgeRegistered(guid, object, functions);
    Json names = Json::array();
    for (const std::string& function : functions)
        names.push_back(TextValue(function));
    Record({{"guid", guid}, {"op", "bridge"}, {"object", TextValue(object)}, {"functions", names}});
}

void PageOps::UrlLoaded(const std::string& guid, const GS::UniString& url)
{
    next.UrlLoaded(guid, url);
    Load load;
    std::string name;
    if (!SplitFileUrl(Utf8Of(url), load.folder, name)) {
        // Any URL that is not a local file becomes an HTML load with a short notice in place of
        // the page.
        load.isHtml = true;
        load.html = "<!doctype html><p>The page link shows local pages only.</p>";
        name.clear();
    }
    const std::uint64_t number = AddLoad(guid, std::move(load));
    Record({{"guid", guid}, {"op", "load"}, {"href", TextValue("page/" + guid + "/" + std::to_string(number) + "/" + name)}});
}

void PageOps::HtmlLoaded(const std::string& guid, const GS::UniString& html)
{
    next.HtmlLoaded(guid, html);
    Load load;
    load.isHtml = true;
    load.html = Utf8Of(html);
    const std::uint64_t number = AddLoad(guid, std::move(load));
    // Ends in a slash because PageLink serves an HTML load at the empty name.
    Record({{"guid", guid}, {"op", "load"}, {"href", "page/" + guid + "/" + std::to_string(number) + "/"}});
}

void PageOps::ScriptExecuted(const std::string& guid, const GS::UniString& script)
{
    next.ScriptExecuted(guid, script);
    Record({{"guid", guid}, {"op", "script"}, {"text", TextValue(Utf8Of(script))}});
}

// Passed on only: this and the next are no operations that a page follows.
void PageOps::AddOnEscaped(const char* where, const char* what) { next.AddOnEscaped(where, what); }

void PageOps::AddOnMisused(const char* where, const char* what) { next.AddOnMisused(where, what); }

}  // namespace HostSim
