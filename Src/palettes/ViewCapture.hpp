// The capture of the current view: the host saves its current window as PNG into the temporary folder,
// the add-on reads it back and hands it to the render page as Base64, or hands it an export error code.
// Everything runs on the host's user-interface thread, inside the call that started it.
#pragma once

#include <string>

#include "GSRoot/UniString.hpp"
#include "palettes/BrowserPalette.hpp"

namespace QuorRender {

inline constexpr const wchar_t* kCurrentViewFileName = L"QuorRender_Archicad_CurrentView.png";

// Export error codes: what the page is told when a capture fails.
inline constexpr const char* kWindowQueryFailedCode = "GET_CURRENT_WINDOW_FAILED_CODE_%d";
inline constexpr const char* kTempDirectoryFailedCode = "TEMP_DIRECTORY_FAILED";
inline constexpr const char* kExportFailedCode = "EXPORT_FAILED_CODE_%d_WINDOW_TYPE_%d";
inline constexpr const char* kPngFileNotFoundCode = "EXPORT_RETURNED_SUCCESS_BUT_PNG_FILE_NOT_FOUND";
inline constexpr const char* kPngFileOpenFailedCode = "PNG_FILE_OPEN_FAILED";
inline constexpr const char* kPngFileIsEmptyCode = "PNG_FILE_IS_EMPTY";
// A host function or service raised during the capture.
inline constexpr const char* kHostErrorCode = "HOST_ERROR";

// Report lines of the capture.
inline constexpr const char* kWindowQueryFailedReport = "Quor Render: GET_CURRENT_WINDOW_FAILED_CODE_%d";
inline constexpr const char* kExportingReport = "Quor Render: exporting window type %d, view2D=%d";
inline constexpr const char* kExportFailedReport = "Quor Render: EXPORT_FAILED_CODE_%d WINDOW_TYPE_%d";
// The host call that raised and what it raised: "SaveCurrentWindow: ...".
inline constexpr const char* kHostErrorReport = "Quor Render: HOST_ERROR %s";

// The host's 3D window, the one window type exported as a 3D view.
inline constexpr GS::Int32 k3DWindowType = 4;
// The picture record's first field.
inline constexpr GS::Int32 kPictureKind = 6;

// With no stored key: owes the capture (refreshPending) and asks the page for a key, and nothing else.
// Otherwise the page sees the export-started script, then exactly one of the picture and error scripts.
void RefreshCurrentView(BrowserPalette& palette);

// The capture owed to the page (refreshPending) is owed when the render palette opens and when a capture finds no
// key; whoever then finds it owed (the opening with the page ready, NotifyReady, the render bridge's key save)
// runs it here: the debt is cleared first, so that RefreshCurrentView can owe it again.
void RunOwedCapture(BrowserPalette& palette);

// With no stored key the capture stays owed and the page is asked for a key: true. False when a key is stored.
bool AskForKeyIfNone(BrowserPalette& palette);

// True when the current-view file exists after the host's save, with `path` set to it; false with `error`
// set to an export error code: HOST_ERROR, with a report line naming the call, when a host call raised.
bool ExportCurrentView(std::wstring& path, std::string& error);

// True with `script` set to the picture script of every byte of the file (the page's receiveArchicadImage with
// their Base64 text); false with `error` set to an export error code. Few whole copies of the picture are alive
// at once.
bool ReadPngAsImageScript(const std::wstring& path, GS::UniString& script, std::string& error);

void SendExportError(BrowserPalette& palette, const std::string& error);

}  // namespace QuorRender
