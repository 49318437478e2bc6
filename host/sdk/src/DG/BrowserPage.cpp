/*
 * Holds what one browser item shows and passes page operations on to the host's observer. A load
 * is stored first and then told, with the palette's guid, if an observer is set; a script is told
 * but not stored. Registered objects stay in a list here, which is searched when a function is
 * called from the page's side.
 */
#include "BrowserPage.hpp"

#include "PanelImpl.hpp"

namespace DG {

std::string Utf8Of(const GS::UniString& text) { return text.ToCStr(0, GS::MaxUIndex, GS::CC_UTF8).Get(); }

// Empty once the palette is gone, since an item can outlive its panel.
std::string BrowserPage::Guid() const { return item.panel != nullptr ? item.panel->guid : std::string(); }

void BrowserPage::LoadUrl(const GS::UniString& url)
{
    lastLoad = DGHost::LastLoad::Url;
    loaded = url;
    if (DGHost::Observer* observer = HostObserver())
        observer->UrlLoaded(Guid(), url);
}

void BrowserPage::LoadHtml(const GS::UniString& html)
{
    lastLoad = DGHost::LastLoad::Html;
    loaded = html;
    if (DGHost::Observer* observer = HostObserver())
        observer->HtmlLoaded(Guid(), html);
}

void BrowserPage::ExecuteScript(const GS::UniString& script)
{
    if (DGHost::Observer* observer = HostObserver())
        observer->ScriptExecuted(Guid(), script);
}

void BrowserPage::RegisterObject(GS::Ref<HostScript::Object> object)
{
    // Checked before anything changes, so a null object leaves the earlier registrations as they
    // were.
    if (object.IsNull())
        throw GS::NullPointerException();
    const std::string name = Utf8Of(object->GetName());
    std::vector<std::string> functions;
    for (const GS::Ref<HostScript::Base>& entry : object->GetItems()) {
        // Items that are no functions stay in the object but are left out of the report.
        if (const auto* function = dynamic_cast<const HostScript::Function*>(entry.Get()))
            functions.push_back(Utf8Of(function->GetName()));
    }
    for (auto known = objects.begin(); known != objects.end();) {
        if (Utf8Of((*known)->GetName()) == name)
            known = objects.erase(known);
        else
            ++known;
    }
    objects.push_back(object);
    if (DGHost::Observer* observer = HostObserver())
        observer->BridgeRegistered(Guid(), name, functions);
}

// Names are compared as UTF-8 bytes; an item of the right name that is no function is passed over.
GS::Ref<HostScript::Base> BrowserPage::FindFunction(const std::string& object, const std::string& function) const
{
    for (const GS::Ref<HostScript::Object>& registered : objects) {
        if (Utf8Of(registered->GetName()) != object)
            continue;
        for (const GS::Ref<HostScript::Base>& entry : registered->GetItems()) {
            const auto* candidate = dynamic_cast<const HostScript::Function*>(entry.Get());
            if (candidate != nullptr && Utf8Of(candidate->GetName()) == function)
                return entry;
        }
    }
    return GS::Ref<HostScript::Base>();
}

}  // namespace DG
