// Dialog items and the browser.
#include <algorithm>

#include "BrowserPage.hpp"
#include "PanelImpl.hpp"

namespace DG {

using GSHost::NoteHostCall;
using GSHost::NoteHostCallNoFault;

namespace {

// Makes the host's side of one item and enters it in the panel's list. Each call makes a new
// ItemImpl, even for a number already in use, and the first resource entry with the number is
// taken.
ItemImpl* BuildItem(PanelImpl* owner, GS::Int16 itemNumber)
{
    if (owner == nullptr)
        throw GS::Exception("the panel has no window");
    const auto& items = owner->dialog.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].number != GS::UInt16(itemNumber))
            continue;
        auto* item = new ItemImpl;
        item->panel = owner;
        item->resource = items[i];
        // The windows are in resource order, so the same index fits both lists.
        item->window = i < owner->itemWindows.size() ? owner->itemWindows[i] : nullptr;
        item->width = items[i].width;
        item->height = items[i].height;
        owner->items.push_back(item);
        return item;
    }
    const std::string text = "the dialog has no item " + std::to_string(itemNumber);
    throw GS::Exception(text.c_str());
}

void DropItem(ItemImpl* item)
{
    if (item == nullptr)
        return;
    // Once the palette is gone there is no list left to leave.
    if (item->panel != nullptr) {
        auto& items = item->panel->items;
        items.erase(std::remove(items.begin(), items.end(), item), items.end());
    }
    // The page holds a reference to the item, so it goes first. It is null for an item that is no
    // browser.
    delete item->page;
    delete item;
}

}  // namespace

Item::Item(const Panel& panel, GS::Int16 itemNumber)
{
    NoteHostCall("DG::Item::Item");
    impl = BuildItem(panel.impl, itemNumber);
}

Item::~Item()
{
    NoteHostCallNoFault("DG::Item::~Item");
    DropItem(impl);
    impl = nullptr;
}

void Item::Resize(GS::Int16 horizontalChange, GS::Int16 verticalChange)
{
    NoteHostCall("DG::Item::Resize");
    // The sum is kept unclamped so that opposite changes cancel out: a width of 50 changed by -80
    // is stored as -30 while the window gets 0, and a later +80 gives 50 again, not 80.
    impl->width += horizontalChange;
    impl->height += verticalChange;
    if (impl->window == nullptr)
        return;
    UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    // Inside an open move-and-resize bracket the window changes without being redrawn.
    if (impl->panel != nullptr && impl->panel->moveResizeDepth > 0)
        flags |= SWP_NOREDRAW;
    SetWindowPos(impl->window, nullptr, 0, 0, std::max(impl->width, 0), std::max(impl->height, 0), flags);
}

// Gives the stored size, not the window's, so it can be negative.
GS::Int16 Item::GetWidth() const
{
    NoteHostCall("DG::Item::GetWidth");
    return GS::Int16(impl->width);
}

GS::Int16 Item::GetHeight() const
{
    NoteHostCall("DG::Item::GetHeight");
    return GS::Int16(impl->height);
}

// The class that holds the page operations: the browser itself from Archicad 27, its base before.
#if HOST_MAJOR_VERSION >= 27
using PageClass = Browser;
using BrowserParent = Item;
// Joined at compile time with the method's name, so that the noted call names the class that has
// the method on this host version.
#define DG_PAGE_CLASS_TEXT "DG::Browser"
#else
using PageClass = BrowserBase;
using BrowserParent = BrowserBase;
#define DG_PAGE_CLASS_TEXT "DG::BrowserBase"

BrowserBase::BrowserBase(const Panel& panel, GS::Int16 itemNumber) : Item(panel, itemNumber)
{
    NoteHostCall("DG::BrowserBase::BrowserBase");
}

BrowserBase::~BrowserBase() { NoteHostCallNoFault("DG::BrowserBase::~BrowserBase"); }
#endif

// The Item part is complete before this body runs, so if the type check throws, ~Item still
// removes the ItemImpl. The page is made last; every fully built browser has one, which is why the
// page operations use it without a check.
Browser::Browser(const Panel& panel, GS::Int16 itemNumber) : BrowserParent(panel, itemNumber)
{
    NoteHostCall("DG::Browser::Browser");
    if (impl->resource.type != kBrowserItemType) {
        const std::string text = "the dialog's item " + std::to_string(itemNumber) + " is no browser";
        throw GS::Exception(text.c_str());
    }
    impl->page = new BrowserPage(*impl);
}

Browser::~Browser() { NoteHostCallNoFault("DG::Browser::~Browser"); }

// The true returned here and by the other page operations says only that the call was passed on,
// not that a page loaded or a script ran.
bool PageClass::LoadURL(const GS::UniString& url)
{
    NoteHostCall(DG_PAGE_CLASS_TEXT "::LoadURL");
    impl->page->LoadUrl(url);
    return true;
}

bool PageClass::LoadHTML(const GS::UniString& html)
{
    NoteHostCall(DG_PAGE_CLASS_TEXT "::LoadHTML");
    impl->page->LoadHtml(html);
    return true;
}

bool PageClass::ExecuteJS(const GS::UniString& script)
{
    NoteHostCall(DG_PAGE_CLASS_TEXT "::ExecuteJS");
    impl->page->ExecuteScript(script);
    return true;
}

// A null object raises GS::NullPointerException from RegisterObject instead of returning false.
bool PageClass::RegisterAsynchJSObject(GS::Ref<HostScript::Object> object)
{
    NoteHostCall(DG_PAGE_CLASS_TEXT "::RegisterAsynchJSObject");
    impl->page->RegisterObject(std::move(object));
    return true;
}

}  // namespace DG
