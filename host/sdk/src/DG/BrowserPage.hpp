// What stands behind a browser item: the page it shows. This is the one place where page operations leave
// the dialog manager (to the host's observer, which a page link may stand behind) and where the page's calls
// of registered functions come back in (CallFunction).
#pragma once

#include <string>
#include <vector>

#include "DG/DGHost.hpp"
#include "JavascriptEngine/JavascriptEngine.hpp"

namespace DG {

class ItemImpl;

class BrowserPage {
public:
    explicit BrowserPage(ItemImpl& item) : item(item) {}

    void LoadUrl(const GS::UniString& url);
    void LoadHtml(const GS::UniString& html);
    void ExecuteScript(const GS::UniString& script);
    // A later object of the same name replaces the earlier one, as a page's global would.
    void RegisterObject(GS::Ref<HostScript::Object> object);

    // The registered function (a JS::Function), or an empty reference. Held while it runs: the add-on may
    // replace its object meanwhile.
    GS::Ref<HostScript::Base> FindFunction(const std::string& object, const std::string& function) const;

    DGHost::LastLoad lastLoad = DGHost::LastLoad::None;
    GS::UniString loaded;

private:
    std::string Guid() const;

    ItemImpl& item;
    std::vector<GS::Ref<HostScript::Object>> objects;
};

std::string Utf8Of(const GS::UniString& text);

}  // namespace DG
