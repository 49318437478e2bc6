// The add-on's side of the host interface: the copied service table, the host context and one
// wrapper per service. Everything here runs on the host's user-interface thread.
#pragma once

#include <cstdint>

#include "AddOn/AddOnInterface.hpp"

namespace QuorRender::Host {

// WriteReport's flag.
inline constexpr std::uint8_t kReportInformation = 0;
inline constexpr std::uint8_t kReportFailure = 1;

// Copies the version's table bytes and marks the table present; a null table leaves it absent.
GSErr SetServiceTable(const void* table);
bool HasServiceTable();

void SetHostContext(AddOn::HostContext context);

// Each wrapper answers AddOn::APIERR_MISSINGSERVICE when the service's slot is empty.
GSErr RegisterMenu(std::int16_t resId);
GSErr InstallMenuHandler(std::int16_t resId, AddOn::MenuCommandHandlerProc* handler);
GSErr ReadMenuItemText(std::int16_t resId, std::int32_t itemIndex, GS::UniString& text);
// Does nothing when the slot is empty.
void KeepAddonLoaded(bool keep);
GSErr RegisterPaletteControl(std::int32_t referenceId, AddOn::PaletteControlProc* control, const GS::Guid& guid);
GSErr SubscribeHostEvent(std::uint32_t eventMask, AddOn::HostEventHandlerProc* handler);
// printf-like ASCII format; %s values are UTF-8. Answers 0 when the slot is empty.
GSErr WriteReport(std::uint8_t flag, const char* format, ...);
GSErr QueryCurrentWindow(AddOn::WindowInfoRecord& windowInfo);
GSErr SaveCurrentWindow(const AddOn::FileSaveRecord& fileSave, const AddOn::PictureRecord& picture);

}  // namespace QuorRender::Host
