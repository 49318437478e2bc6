#include "palettes/RenderBridge.hpp"

#include <utility>

#include "Archicad/HostBoundary.hpp"
#include "Archicad/HostText.hpp"
#include "palettes/RenderPageScripts.hpp"
#include "palettes/ViewCapture.hpp"
#include "relay/ApiKeyStore.hpp"
#include "relay/HttpTaskEngine.hpp"
#include "relay/HttpWorkerThread.hpp"

namespace QuorRender {
namespace {

// Each function reaches the palette through RenderPaletteRef, not through the palette that registered it.
BrowserPalette* RenderPalette()
{
    return RenderPaletteRef.Get();
}

// A text argument, narrowed, through one of the relay's operations, and back as a string value. The narrow reply
// goes as soon as the host text is made, and the value takes that over: a large result is held twice at most.
// The relay's replies are fixed texts, numbers and Base64, never a NUL.
template <class Operation>
BridgeResult RelayCall(const BridgeArgument& argument, Operation operation)
{
    GS::UniString reply = NulFreeTextToHostText(operation(HostTextToNarrow(ReadBridgeString(argument))));
    return BridgeText(std::move(reply));
}

BridgeResult SaveApiKey(const BridgeArgument& argument)
{
    const bool saved = SaveApiKeyToStore(ReadBridgeString(argument));
    // Once the key is stored the answer is true, whatever telling the page raises; a capture owed stays owed
    // when the key script could not be run.
    if (saved) {
        Host::GuardHostCall("QuorRenderBridge.SaveApiKey", false, [] {
            if (BrowserPalette* palette = RenderPalette()) {
                SendApiKeyToPage(*palette);
                if (palette->refreshPending)
                    RunOwedCapture(*palette);
            }
            return true;
        });
    }
    return BridgeBool(saved);
}

BridgeResult RefreshView(const BridgeArgument&)
{
    if (BrowserPalette* palette = RenderPalette())
        RefreshCurrentView(*palette);
    return BridgeBool(true);
}

BridgeResult HttpStartFunction(const BridgeArgument& argument)
{
    return RelayCall(argument, [](const std::string& startText) { return HttpStart(startText, WinHttpRelayPlatform()); });
}

BridgeResult HttpPollFunction(const BridgeArgument& argument)
{
    return RelayCall(argument, [](const std::string& pollText) { return HttpPoll(pollText); });
}

BridgeResult NotifyReady(const BridgeArgument&)
{
    if (BrowserPalette* palette = RenderPalette()) {
        palette->pageReady = true;
        SendApiKeyToPage(*palette);
        if (palette->refreshPending && !ReadApiKey().IsEmpty())
            RunOwedCapture(*palette);
    }
    return BridgeBool(true);
}

// In the order the page sees them.
constexpr BridgeFunction kRenderBridgeFunctions[] = {
    {"SaveApiKey", BridgeFailure::False, &SaveApiKey},
    {"RefreshView", BridgeFailure::True, &RefreshView},
    {"GetApiKey", BridgeFailure::EmptyText, &GetApiKeyFunction},
    {"HttpStart", BridgeFailure::EmptyText, &HttpStartFunction},
    {"HttpPoll", BridgeFailure::EmptyText, &HttpPollFunction},
    {"NotifyReady", BridgeFailure::True, &NotifyReady},
};

}  // namespace

BridgeResult GetApiKeyFunction(const BridgeArgument&)
{
    return BridgeText(ReadApiKey());
}

void SendApiKeyToPage(BrowserPalette& palette)
{
    RunPageScript(palette, NarrowToHostText(ApiKeyScript(HostTextToNarrow(ReadApiKey()))));
}

void BrowserPalette::RegisterJavaScriptBridge()
{
    RegisterBridgeObject(browser, kRenderBridgeName, kRenderBridgeFunctions);
}

}  // namespace QuorRender
