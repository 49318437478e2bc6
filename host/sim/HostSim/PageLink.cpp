/*
 * Serves the recorded pages of palettes over HTTP and carries a page's bridge calls from a
 * connection's thread to the user-interface thread. Route answers from PageOps for operations and
 * HTML loads, and from disk for the files of a loaded folder. Call turns a body into a
 * PendingCall, posts it to a message-only window and blocks on its future; WindowProcedure
 * receives it, and RunCall makes the call, emits an event and fulfils the promise. This needs a
 * running message loop on the thread that made the link.
 */
#include "HostSim/PageLink.hpp"

#include <bcrypt.h>

#include <cstdio>
#include <future>
#include <memory>
#include <stdexcept>
#include <utility>

#include "HostSim/BridgeValues.hpp"
#include "HostSim/Commands.hpp"
#include "HostSim/Guard.hpp"
#include "HostSim/JsonText.hpp"
#include "HostSim/PageFiles.hpp"
#include "HostSim/TextDigest.hpp"
#include "HostSim/WholeFile.hpp"

namespace HostSim {

// Shared by the waiting connection thread and the posted message, as either can be the last to
// need it: after a timeout the outcome is still set, though nobody reads it.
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
constexpr const wchar_t* kWindowClass = L"QuorHostSimPageLink";

std::string RandomToken()
{
    unsigned char bytes[16];
    // With this flag the algorithm handle must be null. Zero is the success status; 16 bytes give
    // a token of 32 hex digits.
    if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        throw std::runtime_error("no random bytes for its token");
    std::string token;
    char hex[3];
    for (unsigned char byte : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        token += hex;
    }
    return token;
}

}  // namespace

// Members are made in the order of their declaration, so the token must stay declared before the
// server, whose path prefix is built from it.
PageLink::PageLink(HostState& host, DGHost::Observer& next, unsigned short port, const Limits& limits)
    : host(host), ops(next, limits.opsBytes), token(RandomToken()),
      server(port, "/" + token + "/", {limits.connections, limits.timeout})
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &PageLink::WindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    // The result is not looked at: if the class exists already, the window can still be made from
    // it, and if there is none, the creation below fails and raises.
    RegisterClassW(&windowClass);
    window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr)
        throw std::runtime_error("no message window");
    // Messages that arrive during creation come before this pointer is set; WindowProcedure hands
    // those to DefWindowProcW without reading it.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

PageLink::~PageLink()
{
    // Windows lets only the thread that made a window destroy it, so the link must also end on the
    // user-interface thread.
    if (window != nullptr)
        DestroyWindow(window);
}

void PageLink::Start()
{
    host.Emit({{"ev", "page_link"}, {"port", server.Port()}, {"token", token}});
    server.Start([this](const HttpRequest& request) { return Route(request); });
}

HttpResponse PageLink::Route(const HttpRequest& request)
{
    std::string path = request.path;
    std::string query;
    if (const std::size_t mark = path.find('?'); mark != std::string::npos) {
        query = path.substr(mark + 1);
        path.erase(mark);
    }
    if (path == "ops") {
        std::uint64_t after = 0;
        if (request.method != "GET" || query.compare(0, 6, "after=") != 0 || !ParseNumber(query.substr(6), after))
            return JsonResponse(400, {{"error", "GET ops?after=N"}});
        // Holds this connection's thread for up to kOpsWait when there is no operation newer than
        // `after`.
        return {200, "application/json", ops.OpsAfter(after, kOpsWait)};
    }
    if (path == "call") {
        if (request.method != "POST")
            return JsonResponse(405, {{"error", "POST call"}});
        return Call(request.body);
    }
    // page/GUID/LOAD/NAME
    if (request.method == "GET" && path.compare(0, 5, "page/") == 0) {
        // For "page/G/2/a.js" guidEnd is 6 and loadEnd is 8, which gives the palette "G", load 2
        // and the name "a.js".
        const std::size_t guidEnd = path.find('/', 5);
        const std::size_t loadEnd = guidEnd == std::string::npos ? std::string::npos : path.find('/', guidEnd + 1);
        std::uint64_t load = 0;
        if (loadEnd == std::string::npos || !ParseNumber(path.substr(guidEnd + 1, loadEnd - guidEnd - 1), load))
            return NotFound();
        // Decoded after splitting, so an encoded slash cannot shift the parts; one in the name is
        // then refused by IsPlainName.
        return PageFile(PercentDecoded(path.substr(5, guidEnd - 5)), load, PercentDecoded(path.substr(loadEnd + 1)));
    }
    return NotFound();
}

HttpResponse PageLink::PageFile(const std::string& guid, std::uint64_t load, const std::string& name)
{
    // A copy, so the lock of PageOps is not held while the file is read.
    const std::optional<PageOps::Load> found = ops.LoadOf(guid, load);
    if (!found.has_value())
        return NotFound();
    // An HTML load is a single document, found at the empty name.
    if (found->isHtml)
        return name.empty() ? HttpResponse{200, "text/html; charset=utf-8", found->html} : NotFound();
    std::string content;
    // The name must pass the check before it is joined to the folder. A refused name and an
    // unreadable file get the same answer.
    if (!IsPlainName(name) || !ReadWholeFile(found->folder + WideOf(name), content))
        return NotFound();
    return {200, ContentTypeOf(name), std::move(content)};
}

HttpResponse PageLink::Call(const std::string& body)
{
    auto call = std::make_shared<PendingCall>();
    try {
        const Json request = Json::parse(body);
        call->guid = request.at("guid").get<std::string>();
        call->object = request.at("object").get<std::string>();
        call->function = request.at("fn").get<std::string>();
        const auto argument = request.find("arg");
        // Tests for the key, not its value: "arg": null counts as an argument, a missing "arg"
        // does not.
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
        // No message was queued, so nobody else will free this reference.
        delete posted;
        return JsonResponse(200, {{"error", "the simulator takes no calls"}});
    }
    // Giving up does not withdraw the message: the call can still run later and emit its event,
    // though the page was told of an error.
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
    // A text argument is recorded by the host's digest setting; other values go into the event as
    // they were sent.
    if (call.hasArgument)
        event["arg"] = call.argumentJson.is_string()
                           ? RecordedText(call.argumentJson.get<std::string>(), host.DigestsTexts())
                           : call.argumentJson;
    // Exceptions become an error reply, so that the code below still answers the waiting thread. A
    // CommandError keeps its own text; others are marked as a simulator fault.
    try {
        // Made and let go of here: host objects belong to the user-interface thread.
        const GS::Ref<HostScript::Base> argument = ArgumentOf(call.hasArgument ? &call.argumentJson : nullptr);
        RequireBridgeFunction(call.guid, call.object, call.function);
        const auto value = GuardedCall(host.Sink(), kBridgeFunctionWhere, [&] {
            return DGHost::CallBridgeFunction(call.guid, call.object, call.function, argument);
        });
        if (value.has_value()) {
            // The page gets its value with digesting off, while the event follows the host's
            // setting.
            reply = {{"value", ReturnedValueOf(*value, false)}};
            event["value"] = ReturnedValueOf(*value, host.DigestsTexts());
        } else {
            reply = {{"error", "the bridge function raised"}};
        }
    } catch (const CommandError& error) {
        reply = {{"error", error.what()}};
    } catch (const std::exception& error) {
        reply = {{"error", std::string("simulator fault: ") + error.what()}};
    }
    if (reply.contains("error"))
        event["error"] = reply["error"];
    // Emitted before the promise is fulfilled, so the event is out by the time the page has its
    // answer.
    host.Emit(event);
    call.outcome.set_value(std::move(reply));
}

LRESULT CALLBACK PageLink::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kRunCallMessage)
        return DefWindowProcW(window, message, wParam, lParam);
    // Takes back the reference that Call posted and frees it on return. Until then it keeps the
    // PendingCall alive, even if the waiting thread has given up.
    std::unique_ptr<std::shared_ptr<PendingCall>> posted(reinterpret_cast<std::shared_ptr<PendingCall>*>(lParam));
    auto* link = reinterpret_cast<PageLink*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (link != nullptr)
        link->RunCall(**posted);
    return 0;
}

}  // namespace HostSim
