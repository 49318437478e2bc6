// The host services that the simulator puts into the add-on's service table.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "AddOn/AddOnInterface.hpp"

namespace HostSim {

// The services by role, as `service` names them.
enum class Service {
    RegisterMenu,
    InstallMenuHandler,
    ReadMenuItemText,
    KeepAddonLoaded,
    RegisterPaletteControl,
    SubscribeHostEvent,
    WriteReport,
    QueryCurrentWindow,
    SaveCurrentWindow,
};
inline constexpr std::size_t kServiceCount = 9;

std::optional<Service> ServiceNamed(std::string_view name);
const char* NameOf(Service service);

// Byte offset of the service's slot in the table of that layout.
std::size_t SlotOf(const AddOn::ServiceLayout& layout, Service service);

// The simulator's implementation, as the pointer that goes into the table.
void* ImplementationOf(Service service);

}  // namespace HostSim
