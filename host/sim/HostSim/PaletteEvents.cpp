/*
 * Turns notifications from the dialog manager into event records on the host's protocol stream.
 * Incoming text passes through `TextValue`, or for HTML and scripts through `RecordedText`, where
 * the host's digest setting is handed along. The class keeps nothing between calls: the one thing
 * it shares is the `HostState` behind `host`, which answers the settings and takes the events.
 */
#include "HostSim/PaletteEvents.hpp"

#include "HostSim/Guard.hpp"
#include "HostSim/JsonText.hpp"
#include "HostSim/ProcessStats.hpp"
#include "HostSim/TextDigest.hpp"

namespace HostSim {

void PaletteEvents::PaletteCreated(const std::string& guid, const std::string& title)
{
    host.Emit({{"ev", "palette_created"}, {"guid", TextValue(guid)}, {"title", TextValue(title)}});
}

void PaletteEvents::PaletteDestroyed(const std::string& guid, const std::string& title)
{
    host.Emit({{"ev", "palette_destroyed"}, {"guid", TextValue(guid)}, {"title", TextValue(title)}});
}

void PaletteEvents::BridgeRegistered(const std::string& guid, const std::string& object,
                                     const std::vector<std::string>& functions)
{
    // Starts as an explicit array, so a bridge without functions is reported as `[]` and not as
    // null.
    Json names = Json::array();
    for (const std::string& function : functions)
        names.push_back(TextValue(function));
    host.Emit({{"ev", "bridge"}, {"guid", TextValue(guid)}, {"object", TextValue(object)}, {"functions", names}});
}

void PaletteEvents::UrlLoaded(const std::string& guid, const GS::UniString& url)
{
    host.Emit({{"ev", "load_url"}, {"guid", TextValue(guid)}, {"url", TextValue(Utf8Of(url))}});
}

void PaletteEvents::HtmlLoaded(const std::string& guid, const GS::UniString& html)
{
    host.Emit({{"ev", "load_html"}, {"guid", TextValue(guid)}, {"html", RecordedText(Utf8Of(html), host.DigestsTexts())}});
}

void PaletteEvents::ScriptExecuted(const std::string& guid, const GS::UniString& script)
{
    // The clock is read first, so that converting the script, digesting it and building the event
    // add nothing to the reported time of receipt.
    const std::int64_t received = MonotonicMicroseconds();
    Json event = {{"ev", "script"}, {"guid", TextValue(guid)}, {"text", RecordedText(Utf8Of(script), host.DigestsTexts())}};
    if (host.StampsTimes())
        event["received_us"] = received;
    host.Emit(event);
}

void PaletteEvents::AddOnEscaped(const char* where, const char* what) { ReportEscaped(host.Sink(), where, what); }

void PaletteEvents::AddOnMisused(const char* where, const char* what)
{
    host.Emit({{"ev", "host_error"}, {"service", TextValue(where)}, {"what", TextValue(what)}});
}

}  // namespace HostSim
