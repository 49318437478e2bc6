// What the dialog manager tells the host of the add-on's palettes and pages, as protocol events.
#pragma once

#include "DG/DGHost.hpp"
#include "HostSim/HostState.hpp"

namespace HostSim {

// palette_created, palette_destroyed, bridge, load_url, load_html, script; an exception that left the add-on
// while the dialog manager notified it is an `escaped` event, a rule of the dialog manager that the add-on broke
// a `host_error` event (its "service" the call that tells). The texts of HTML and scripts follow the
// `record` setting.
class PaletteEvents final : public DGHost::Observer {
public:
    explicit PaletteEvents(HostState& host) : host(host) {}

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
    HostState& host;
};

}  // namespace HostSim
