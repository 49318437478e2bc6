/*
 * Forwards the add-on's calls to the host through function pointers read from a private copy of
 * the host's service table. SetServiceTable has to run first: until then Slot answers null and the
 * wrappers report a missing service or do nothing. SetHostContext supplies the context that every
 * wrapper except RegisterMenu passes as its first argument. The table, its presence flag and the
 * context are plain globals without a lock, so calls must stay on one thread.
 */
#include "Archicad/HostServices.hpp"

#include <array>
#include <cstring>

namespace QuorRender::Host {
namespace {

const AddOn::ServiceLayout& layout = AddOn::kServiceLayout;

// A byte copy, so the wrappers do not depend on the host keeping its own table alive after
// SetServiceTable returns.
std::array<unsigned char, AddOn::kServiceLayout.tableBytes> serviceTable{};
bool serviceTablePresent = false;
// What every palette registration passes to the host.
constexpr std::int32_t kPaletteControlFlags = 1015;
// Null until GuardedInitializeAddon stores the host's value, and null again after GuardedFreeData.
AddOn::HostContext hostContext = nullptr;

// The function pointer in the table slot at `offset`, or null when the slot is empty.
template <class Proc>
Proc* Slot(std::size_t offset)
{
    // Slots are read as eight bytes; a build with another pointer size stops here.
    static_assert(sizeof(Proc*) == 8);
    Proc* proc = nullptr;
    // The table is raw bytes, so the pointer is copied out instead of read through a cast, which
    // would break the aliasing and alignment rules.
    std::memcpy(&proc, serviceTable.data() + offset, sizeof proc);
    return serviceTablePresent ? proc : nullptr;
}

}  // namespace

GSErr SetServiceTable(const void* table)
{
    if (table == nullptr)
        return AddOn::APIERR_GENERAL;
    // Reads the full tableBytes of this build's layout, so the host's table must be at least that
    // long. A second call replaces the earlier copy.
    std::memcpy(serviceTable.data(), table, serviceTable.size());
    serviceTablePresent = true;
    return AddOn::NoError;
}

bool HasServiceTable() { return serviceTablePresent; }

void SetHostContext(AddOn::HostContext context) { hostContext = context; }

GSErr RegisterMenu(std::int16_t resId)
{
    auto* service = Slot<AddOn::RegisterMenuProc>(layout.registerMenu);
    if (service == nullptr)
        return AddOn::APIERR_MISSINGSERVICE;
    // Braces initialise the whole record, so a field not set below does not reach the host as
    // stack garbage.
    AddOn::MenuRecord record{};
    record.resId = resId;
    return service(&record);
}

GSErr InstallMenuHandler(std::int16_t resId, AddOn::MenuCommandHandlerProc* handler)
{
    auto* service = Slot<AddOn::InstallMenuHandlerProc>(layout.installMenuHandler);
    return service != nullptr ? service(hostContext, resId, handler) : AddOn::APIERR_MISSINGSERVICE;
}

GSErr ReadMenuItemText(std::int16_t resId, std::int32_t itemIndex, GS::UniString& text)
{
    auto* service = Slot<AddOn::ReadMenuItemTextProc>(layout.readMenuItemText);
    if (service == nullptr)
        return AddOn::APIERR_MISSINGSERVICE;
    AddOn::MenuItemRecord item{};
    item.resId = resId;
    item.itemIndex = itemIndex;
    return service(hostContext, AddOn::Selector("GMIT"), &item, nullptr, &text, nullptr, nullptr);
}

void KeepAddonLoaded(bool keep)
{
    if (auto* service = Slot<AddOn::KeepAddonLoadedProc>(layout.keepAddonLoaded))
        service(hostContext, keep ? 1 : 0);
}

GSErr RegisterPaletteControl(std::int32_t referenceId, AddOn::PaletteControlProc* control, const GS::Guid& guid)
{
    auto* service = Slot<AddOn::RegisterPaletteControlProc>(layout.registerPaletteControl);
    if (service == nullptr)
        return AddOn::APIERR_MISSINGSERVICE;
    AddOn::PaletteControlRecord record{};
    record.referenceId = referenceId;
    record.control = control;
    record.flags = kPaletteControlFlags;
    record.guid = guid;
    return service(hostContext, &record);
}

GSErr SubscribeHostEvent(std::uint32_t eventMask, AddOn::HostEventHandlerProc* handler)
{
    auto* service = Slot<AddOn::SubscribeHostEventProc>(layout.subscribeHostEvent);
    return service != nullptr ? service(hostContext, eventMask, handler) : AddOn::APIERR_MISSINGSERVICE;
}

GSErr WriteReport(std::uint8_t flag, const char* format, ...)
{
    auto* service = Slot<AddOn::WriteReportProc>(layout.writeReport);
    if (service == nullptr)
        return AddOn::NoError;
    // Only the format is converted here; the values travel on as a va_list and the host does the
    // formatting. The converted string must live until the service returns.
    const GS::UniString hostFormat(format, GS::CC_Default);
    std::va_list values;
    va_start(values, format);
    const GSErr result = service(hostContext, &hostFormat, flag, values);
    va_end(values);
    return result;
}

GSErr QueryCurrentWindow(AddOn::WindowInfoRecord& windowInfo)
{
    auto* service = Slot<AddOn::QueryCurrentWindowProc>(layout.queryCurrentWindow);
    return service != nullptr ? service(hostContext, AddOn::Selector("GWIN"), &windowInfo, nullptr, nullptr)
                              : AddOn::APIERR_MISSINGSERVICE;
}

GSErr SaveCurrentWindow(const AddOn::FileSaveRecord& fileSave, const AddOn::PictureRecord& picture)
{
    auto* service = Slot<AddOn::SaveCurrentWindowProc>(layout.saveCurrentWindow);
    return service != nullptr ? service(hostContext, AddOn::Selector("SAVE"), &fileSave, &picture, nullptr)
                              : AddOn::APIERR_MISSINGSERVICE;
}

}  // namespace QuorRender::Host
