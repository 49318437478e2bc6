/*
 * Implements the services that the add-on calls on its host, and maps each one to its name, its
 * slot in a layout and its function address. A call enters through `ServiceBoundary`, which finds
 * the current `HostState`, runs the service's body and turns its exceptions into an event and an
 * error code. Bodies report what they were given, take the result a test configured, and keep
 * registrations in the host. The registries, window type and save setting are shared and are
 * touched under `registryLock`, which is held briefly and not while events are emitted.
 */
#include "HostSim/Services.hpp"

#include <algorithm>
#include <exception>

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "GSRoot/GSRoot.hpp"
#include "GSRoot/HostCalls.hpp"
#include "HostSim/HostState.hpp"
#include "HostSim/JsonText.hpp"
#include "HostSim/ProcessStats.hpp"
#include "HostSim/ReportFormat.hpp"
#include "HostSim/WholeFile.hpp"
#include "InputOutput/Location.hpp"
#include "HostSim/PngPicture.hpp"
#include "RS/RS.hpp"

namespace HostSim {
namespace {

using namespace AddOn;

// Indexed by the value of `Service`, so the order must be that of the enumerators. A new service
// needs an entry here as well as a case in `SlotOf` and in `ImplementationOf`.
constexpr std::array<const char*, kServiceCount> kServiceNames = {
    "RegisterMenu",       "InstallMenuHandler", "ReadMenuItemText",   "KeepAddonLoaded",   "RegisterPaletteControl",
    "SubscribeHostEvent", "WriteReport",        "QueryCurrentWindow", "SaveCurrentWindow",
};

constexpr UInt32 kMenuItemTextSelector = Selector("GMIT");
constexpr UInt32 kCurrentWindowSelector = Selector("GWIN");
constexpr UInt32 kSaveWindowSelector = Selector("SAVE");

// The host's side of the boundary: a fault of the simulator itself must not pass into the add-on. A fault that
// a test set for the service (`fault`) does pass: it stands for the host raising.
template <class Body>
GSErr ServiceBoundary(Service service, Body&& body)
{
    // Stands outside the try, so whatever it throws reaches the add-on instead of becoming a
    // `host_error`. It also runs when there is no current host.
    GSHost::NoteHostCall(NameOf(service));
    HostState* host = HostState::Current();
    if (host == nullptr)
        return APIERR_GENERAL;
    try {
        // The body's result goes to the add-on unchanged. Only an exception leads to the general
        // error at the end.
        return body(*host);
    } catch (const std::exception& error) {
        host->Emit({{"ev", "host_error"}, {"service", NameOf(service)}, {"what", TextValue(error.what())}});
    } catch (...) {
        host->Emit({{"ev", "host_error"}, {"service", NameOf(service)}, {"what", "unknown"}});
    }
    return APIERR_GENERAL;
}

// The add-on must hand back the context it was given in InitializeAddon, and none once FreeData has returned;
// anything else is its defect.
void CheckContext(HostState& host, Service service, HostContext context)
{
    // Reports only: the service carries on with the call, so a wrong context does not change its
    // result.
    if (context != host.ExpectedContext())
        host.Emit({{"ev", "bad_context"}, {"service", NameOf(service)}});
}

// 'GMIT' as its four characters.
Json SelectorText(UInt32 selector)
{
    // Highest byte first: 0x474D4954 gives "GMIT". The array has no terminator, which is why the
    // view is built with an explicit length.
    const char text[4] = {char(selector >> 24), char(selector >> 16), char(selector >> 8), char(selector)};
    return TextValue(std::string_view(text, 4));
}

void EmitBadSelector(HostState& host, Service service, UInt32 selector)
{
    host.Emit({{"ev", "bad_selector"}, {"service", NameOf(service)}, {"selector", SelectorText(selector)}});
}

// What a host shows for a menu item: string index + 1 of the menu's STRS resource up to its menu codes.
GS::UniString ItemTextOf(HostState& host, Int16 resId, Int32 itemIndex)
{
    GS::UniString stored;
    // Resource strings count from 1 and items from 0, so item 0 reads string 1. An add-on that is
    // not loaded, or a string that is not found, gives an empty text.
    if (!host.addOn.IsLoaded() ||
        !RSGetIndString_ParamAdapter(&stored, resId, itemIndex + 1, static_cast<GSResModule>(host.addOn.Handle())))
        return GS::UniString();
    GS::UIndex end = 0;
    // The first '^' begins the codes: "Open^E3" is cut to "Open". Without one the whole string is
    // kept.
    while (end < stored.GetLength() && stored[end] != u'^')
        ++end;
    return GS::UniString(stored.ToUStr(), end);
}

GSErr RegisterMenu(const MenuRecord* record)
{
    // This call carries no context, so there is none to check. A null record is reported with a
    // null "res", and the configured result is returned all the same.
    return ServiceBoundary(Service::RegisterMenu, [&](HostState& host) {
        const GSErr result = host.SettingOf(Service::RegisterMenu).result;
        host.Emit({{"ev", "menu_registered"}, {"res", record != nullptr ? Json(record->resId) : Json()}, {"result", result}});
        return result;
    });
}

GSErr InstallMenuHandler(HostContext context, Int16 resId, MenuCommandHandlerProc* handler)
{
    return ServiceBoundary(Service::InstallMenuHandler, [&](HostState& host) {
        CheckContext(host, Service::InstallMenuHandler, context);
        const GSErr result = host.SettingOf(Service::InstallMenuHandler).result;
        // Stored only if the configured result is success, so a test that makes the call fail also
        // leaves the menu without this handler. Installing again for the same resource replaces
        // the earlier handler.
        if (result == NoError && handler != nullptr) {
            std::lock_guard lock(host.registryLock);
            host.menuHandlers[resId] = handler;
        }
        host.Emit({{"ev", "handler_installed"}, {"res", resId}, {"result", result}});
        return result;
    });
}

GSErr ReadMenuItemText(HostContext context, UInt32 selector, const MenuItemRecord* item, void*, GS::UniString* text,
                       void*, void*)
{
    return ServiceBoundary(Service::ReadMenuItemText, [&](HostState& host) {
        CheckContext(host, Service::ReadMenuItemText, context);
        const ServiceSetting setting = host.SettingOf(Service::ReadMenuItemText);
        GSErr result = setting.result;
        // The order of the cases matters. A wrong selector or a missing pointer gives the general
        // error whatever the test configured; next comes a text set by the test; the add-on's own
        // resource is read only when neither applies and the result is success.
        if (selector != kMenuItemTextSelector) {
            EmitBadSelector(host, Service::ReadMenuItemText, selector);
            result = APIERR_GENERAL;
        } else if (item == nullptr || text == nullptr) {
            result = APIERR_GENERAL;
        } else if (setting.text.has_value()) {
            // What a test sets is written even with a failing result: it stands for what the host left.
            *text = GS::UniString(setting.text->c_str(), GS::UIndex(setting.text->size()));
        } else if (result == NoError) {
            *text = ItemTextOf(host, item->resId, item->itemIndex);
        }
        // Emitted on every path with the final result, so a wrong selector yields `bad_selector`
        // and then this event.
        host.Emit({{"ev", "menu_text_read"},
                   {"res", item != nullptr ? Json(item->resId) : Json()},
                   {"index", item != nullptr ? Json(item->itemIndex) : Json()},
                   {"result", result}});
        return result;
    });
}

void KeepAddonLoaded(HostContext context, UInt8 keep)
{
    // The slot returns nothing, so the boundary's result is dropped and a fault shows only as an
    // event. The value is reported but not stored.
    ServiceBoundary(Service::KeepAddonLoaded, [&](HostState& host) {
        CheckContext(host, Service::KeepAddonLoaded, context);
        host.Emit({{"ev", "keep_loaded"}, {"value", keep}});
        return NoError;
    });
}

GSErr RegisterPaletteControl(HostContext context, const PaletteControlRecord* record)
{
    return ServiceBoundary(Service::RegisterPaletteControl, [&](HostState& host) {
        CheckContext(host, Service::RegisterPaletteControl, context);
        // Decided before the configured result is read, so a test's setting cannot turn a null
        // record into a success.
        if (record == nullptr) {
            host.Emit({{"ev", "palette_registered"}, {"guid", nullptr}, {"ref", nullptr}, {"flags", nullptr},
                       {"result", APIERR_GENERAL}});
            return APIERR_GENERAL;
        }
        const GSErr result = host.SettingOf(Service::RegisterPaletteControl).result;
        // The GUID's UTF-8 text is the key in `palettes` and also what the event shows, so both
        // have the same spelling.
        const std::string guid = Utf8Of(record->guid.ToUniString());
        // A record without a control procedure is reported with the configured result but not
        // kept. A second registration of the same GUID replaces the first.
        if (result == NoError && record->control != nullptr) {
            std::lock_guard lock(host.registryLock);
            host.palettes[guid] = PaletteRegistration{record->control, record->referenceId, record->flags};
        }
        host.Emit({{"ev", "palette_registered"}, {"guid", TextValue(guid)}, {"ref", record->referenceId},
                   {"flags", record->flags}, {"result", result}});
        return result;
    });
}

GSErr SubscribeHostEvent(HostContext context, UInt32 eventMask, HostEventHandlerProc* handler)
{
    return ServiceBoundary(Service::SubscribeHostEvent, [&](HostState& host) {
        CheckContext(host, Service::SubscribeHostEvent, context);
        const GSErr result = host.SettingOf(Service::SubscribeHostEvent).result;
        if (result == NoError && handler != nullptr) {
            std::lock_guard lock(host.registryLock);
            auto& subscriptions = host.subscriptions;
            // A handler has at most one entry, found by its address. Subscribing again replaces
            // the mask and does not add to it: mask 1 followed by mask 4 leaves 4, not 5.
            auto known = std::find_if(subscriptions.begin(), subscriptions.end(),
                                      [&](const EventSubscription& entry) { return entry.handler == handler; });
            if (known != subscriptions.end())
                known->mask = eventMask;
            else
                subscriptions.push_back({handler, eventMask});
        }
        // Reported even when the configured result is a failure and nothing was stored; the event
        // does not carry the result.
        host.Emit({{"ev", "subscribed"}, {"mask", eventMask}});
        return result;
    });
}

GSErr WriteReport(HostContext context, const GS::UniString* format, UInt8 flag, std::va_list values)
{
    return ServiceBoundary(Service::WriteReport, [&](HostState& host) {
        CheckContext(host, Service::WriteReport, context);
        // Reads the values once, and the caller's list must match the format. A null format leaves
        // them unread and reports an empty text.
        const std::string text = format != nullptr ? FormatReport(Utf8Of(*format), values) : std::string();
        host.Emit({{"ev", "report"}, {"flag", flag}, {"text", TextValue(text)}});
        return host.SettingOf(Service::WriteReport).result;
    });
}

GSErr QueryCurrentWindow(HostContext context, UInt32 selector, WindowInfoRecord* windowInfo, void*, void*)
{
    return ServiceBoundary(Service::QueryCurrentWindow, [&](HostState& host) {
        CheckContext(host, Service::QueryCurrentWindow, context);
        // Comes before the selector check, so a call with a wrong selector is recorded as `gwin`
        // followed by `bad_selector`.
        host.Emit({{"ev", "gwin"}});
        if (selector != kCurrentWindowSelector) {
            EmitBadSelector(host, Service::QueryCurrentWindow, selector);
            return APIERR_GENERAL;
        }
        Int32 windowType;
        {
            // The value is copied under the lock, which is released before the add-on's record is
            // written.
            std::lock_guard lock(host.registryLock);
            windowType = host.windowType;
        }
        // Filled in whatever result is configured, so a failing call can still leave a window type
        // behind. A null record is simply skipped.
        if (windowInfo != nullptr)
            windowInfo->windowType = windowType;
        return host.SettingOf(Service::QueryCurrentWindow).result;
    });
}

struct FileCloser {
    // Does not test for `INVALID_HANDLE_VALUE`, so an owner must let go of a failed open itself,
    // as `WriteWholeFile` does.
    void operator()(HANDLE file) const { CloseHandle(file); }
};
using FileHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, FileCloser>;

// False when the file cannot be written (a folder or a locked file in its place): the host's save fails.
bool WriteWholeFile(const std::wstring& path, const void* bytes, std::size_t count)
{
    // Opened without sharing, and an existing file is emptied at once. A write that fails later
    // therefore leaves a partial file, not the old content.
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        return false;
    }
    const auto* cursor = static_cast<const char*>(bytes);
    while (count > 0) {
        DWORD written = 0;
        // `WriteFile` takes a 32-bit count, so large data goes out in pieces of at most 16 MiB: 40
        // MiB becomes 16, 16 and 8. With a count of zero the loop is skipped and the file stays
        // empty.
        const DWORD chunk = DWORD(std::min<std::size_t>(count, 1u << 24));
        // A success that wrote nothing counts as failure too, since the loop would otherwise make
        // no progress.
        if (!WriteFile(file.get(), cursor, chunk, &written, nullptr) || written == 0)
            return false;
        cursor += written;
        count -= written;
    }
    return true;
}

// What the save setting says, at the host location's path.
// False when the picture could not be written.
bool WritePicture(const SaveSetting& setting, const std::wstring& path)
{
    switch (setting.write) {
        case SaveWrite::Nothing: return true;
        case SaveWrite::Bytes: return WriteWholeFile(path, setting.bytes.data(), setting.bytes.size());
        case SaveWrite::File: {
            std::string copy;
            // A source that cannot be read is a fault of the simulation's setup. The exception
            // goes up to `ServiceBoundary`, which emits a `host_error`; a destination that cannot
            // be written only returns false.
            if (!ReadWholeFile(setting.file, copy))
                throw std::runtime_error("cannot open the file to copy: error " + std::to_string(GetLastError()));
            return WriteWholeFile(path, copy.data(), copy.size());
        }
        case SaveWrite::Picture: {
            const std::vector<std::uint8_t> png =
                EncodePng(DrawFloorPlan(setting.pictureWidth, setting.pictureHeight));
            return WriteWholeFile(path, png.data(), png.size());
        }
    }
    return true;
}

Json PictureFields(const PictureRecord* picture)
{
    // A null record becomes a JSON null, which keeps it apart from a record whose fields are all
    // zero.
    if (picture == nullptr)
        return Json();
    return {{"first", picture->first}, {"flag1", picture->flag1}, {"view2D", picture->view2D},
            {"flag3", picture->flag3}, {"flag4", picture->flag4}};
}

GSErr SaveCurrentWindow(HostContext context, UInt32 selector, const FileSaveRecord* fileSave,
                        const PictureRecord* picture, void*)
{
    return ServiceBoundary(Service::SaveCurrentWindow, [&](HostState& host) {
        CheckContext(host, Service::SaveCurrentWindow, context);
        // Checked before anything else is reported, so a wrong selector yields no `save_called`.
        if (selector != kSaveWindowSelector) {
            EmitBadSelector(host, Service::SaveCurrentWindow, selector);
            return APIERR_GENERAL;
        }
        const bool hasPath = fileSave != nullptr && fileSave->file != nullptr;
        const GS::UniString path = hasPath ? fileSave->file->ToPath() : GS::UniString();
        // Emitted before the parameters are judged, so a rejected call still shows what the add-on
        // passed, with null for what was missing.
        host.Emit({{"ev", "save_called"},
                   {"file_type", fileSave != nullptr ? Json(fileSave->fileType) : Json()},
                   {"path", hasPath ? TextValue(Utf8Of(path)) : Json()},
                   {"picture", PictureFields(picture)}});
        // A bad parameter, and nothing is written: no place to save to, no picture record, or a file type other
        // than this version's PNG type (another version's is not a PNG to this host).
        if (!hasPath || picture == nullptr || fileSave->fileType != kPngFileType)
            return APIERR_GENERAL;
        SaveSetting setting;
        {
            // Works on a copy, so that drawing and writing the file, which may take long, run
            // without the lock.
            std::lock_guard lock(host.registryLock);
            setting = host.saveSetting;
        }
        // The interval covers producing the picture as well as writing it. If `WritePicture`
        // throws, no `save_written` follows.
        const std::int64_t started = MonotonicMicroseconds();
        const bool written =
            WritePicture(setting, std::wstring(reinterpret_cast<const wchar_t*>(path.ToUStr()), path.GetLength()));
        if (host.StampsTimes())
            host.Emit({{"ev", "save_written"}, {"started_us", started}, {"ended_us", MonotonicMicroseconds()}});
        // A failed write overrides the configured result. The other way round, a configured
        // failure is returned after the file has been written, so the add-on can find a picture
        // despite the error.
        if (!written)
            return APIERR_GENERAL;
        return host.SettingOf(Service::SaveCurrentWindow).result;
    });
}

// Each implementation has exactly its slot's signature.
static_assert(std::is_same_v<decltype(RegisterMenu), RegisterMenuProc>);
// `ImplementationOf` casts the functions to `void*`, which hides a wrong signature from the
// compiler; these checks catch it at build time.
static_assert(std::is_same_v<decltype(InstallMenuHandler), InstallMenuHandlerProc>);
static_assert(std::is_same_v<decltype(ReadMenuItemText), ReadMenuItemTextProc>);
static_assert(std::is_same_v<decltype(KeepAddonLoaded), KeepAddonLoadedProc>);
static_assert(std::is_same_v<decltype(RegisterPaletteControl), RegisterPaletteControlProc>);
static_assert(std::is_same_v<decltype(SubscribeHostEvent), SubscribeHostEventProc>);
static_assert(std::is_same_v<decltype(QueryCurrentWindow), QueryCurrentWindowProc>);
static_assert(std::is_same_v<decltype(SaveCurrentWindow), SaveCurrentWindowProc>);
// va_list carries attributes that is_same does not see through; a pointer initialisation checks the type.
[[maybe_unused]] constexpr WriteReportProc* kWriteReportChecked = &WriteReport;

}  // namespace

std::optional<Service> ServiceNamed(std::string_view name)
{
    // An exact, case-sensitive match, whose index is the enumerator's value. An unknown name gives
    // an empty optional, so the caller must handle it.
    for (std::size_t i = 0; i < kServiceCount; ++i) {
        if (name == kServiceNames[i])
            return Service(i);
    }
    return std::nullopt;
}

// Indexes without a range check, so the argument must be one of the real enumerators.
const char* NameOf(Service service) { return kServiceNames[std::size_t(service)]; }

std::size_t SlotOf(const ServiceLayout& layout, Service service)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a service is added. The 0 at the end is reached only by a value outside the
    // enumeration.
    switch (service) {
        case Service::RegisterMenu: return layout.registerMenu;
        case Service::InstallMenuHandler: return layout.installMenuHandler;
        case Service::ReadMenuItemText: return layout.readMenuItemText;
        case Service::KeepAddonLoaded: return layout.keepAddonLoaded;
        case Service::RegisterPaletteControl: return layout.registerPaletteControl;
        case Service::SubscribeHostEvent: return layout.subscribeHostEvent;
        case Service::WriteReport: return layout.writeReport;
        case Service::QueryCurrentWindow: return layout.queryCurrentWindow;
        case Service::SaveCurrentWindow: return layout.saveCurrentWindow;
    }
    return 0;
}

void* ImplementationOf(Service service)
{
    // The addresses lose their type here. Whoever calls through one must use the signature that
    // the assertions above tie to that service.
    switch (service) {
        case Service::RegisterMenu: return reinterpret_cast<void*>(&RegisterMenu);
        case Service::InstallMenuHandler: return reinterpret_cast<void*>(&InstallMenuHandler);
        case Service::ReadMenuItemText: return reinterpret_cast<void*>(&ReadMenuItemText);
        case Service::KeepAddonLoaded: return reinterpret_cast<void*>(&KeepAddonLoaded);
        case Service::RegisterPaletteControl: return reinterpret_cast<void*>(&RegisterPaletteControl);
        case Service::SubscribeHostEvent: return reinterpret_cast<void*>(&SubscribeHostEvent);
        case Service::WriteReport: return reinterpret_cast<void*>(&WriteReport);
        case Service::QueryCurrentWindow: return reinterpret_cast<void*>(&QueryCurrentWindow);
        case Service::SaveCurrentWindow: return reinterpret_cast<void*>(&SaveCurrentWindow);
    }
    return nullptr;
}

}  // namespace HostSim
