#include "palettes/ViewCapture.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "Archicad/HostBoundary.hpp"
#include "Archicad/HostServices.hpp"
#include "Archicad/HostText.hpp"
#include "BuildConstants.hpp"
#include "InputOutput/Location.hpp"
#include "Windows/Files.hpp"
#include "Windows/ProductFolder.hpp"
#include "palettes/PageScripting.hpp"
#include "palettes/RenderPageScripts.hpp"
#include "relay/ApiKeyStore.hpp"

namespace QuorRender {
namespace {

namespace fs = std::filesystem;

// Whole groups of three bytes, so that no piece leaves bytes of a group for the next; small enough to stay in the
// nearer caches between the read and the encoding.
constexpr std::size_t kCapturePieceBytes = 3 * 128 * 1024;

// The codes hold two signed 32-bit numbers at most.
template <class... Values>
std::string FormatCode(const char* format, Values... values)
{
    char text[128] = {};
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::optional<fs::path> CurrentViewFile()
{
    try {
        return TempFolder() / kCurrentViewFileName;
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

// A host function or service of the capture that raised, named for the report line.
class HostCallFailed : public std::runtime_error {
public:
    HostCallFailed(const char* call, const char* what) : std::runtime_error(std::string(call) + ": " + what) {}
};

// Runs one host call of the capture; whatever it raises comes out as HostCallFailed naming `call`.
template <class Call>
decltype(auto) CallHost(const char* call, Call&& run)
{
    try {
        return run();
    } catch (const std::exception& error) {
        throw HostCallFailed(call, error.what());
    } catch (...) {
        throw HostCallFailed(call, "unknown error");
    }
}

template <class... Values>
void Report(std::uint8_t flag, const char* format, Values... values)
{
    CallHost("WriteReport", [&] { return Host::WriteReport(flag, format, values...); });
}

bool ExportWithHost(std::wstring& path, std::string& error)
{
    AddOn::WindowInfoRecord windowInfo{};
    const GSErr queried = CallHost("QueryCurrentWindow", [&] { return Host::QueryCurrentWindow(windowInfo); });
    if (queried != AddOn::NoError) {
        error = FormatCode(kWindowQueryFailedCode, int(queried));
        Report(Host::kReportFailure, kWindowQueryFailedReport, int(queried));
        return false;
    }
    const GS::Int32 windowType = windowInfo.windowType;

    const std::optional<fs::path> file = CurrentViewFile();
    if (!file) {
        error = kTempDirectoryFailedCode;
        return false;
    }
    path = file->wstring();
    std::error_code ignored;
    fs::remove(*file, ignored);

    const IO::Location location = CallHost("IO::Location", [&] {
        return IO::Location(GS::UniString(reinterpret_cast<const char16_t*>(path.c_str())));
    });
    AddOn::FileSaveRecord fileSave{};
    fileSave.fileType = Build::kPngFileType;
    fileSave.file = &location;
    AddOn::PictureRecord picture{};
    picture.first = kPictureKind;
    picture.view2D = windowType == k3DWindowType ? 0 : 1;
    picture.flag3 = picture.view2D;

    Report(Host::kReportInformation, kExportingReport, int(windowType), int(picture.view2D));
    const GSErr saved = CallHost("SaveCurrentWindow", [&] { return Host::SaveCurrentWindow(fileSave, picture); });
    if (saved != AddOn::NoError) {
        error = FormatCode(kExportFailedCode, int(saved), int(windowType));
        Report(Host::kReportFailure, kExportFailedReport, int(saved), int(windowType));
        return false;
    }
    if (!EntryExists(*file)) {
        error = kPngFileNotFoundCode;
        return false;
    }
    return true;
}

}  // namespace

void RefreshCurrentView(BrowserPalette& palette)
{
    if (AskForKeyIfNone(palette))
        return;
    RunPageScript(palette, FixedScript(kExportStartedScript));
    std::wstring path;
    std::string error;
    if (!ExportCurrentView(path, error)) {
        SendExportError(palette, error);
        return;
    }
    GS::UniString script;
    if (!ReadPngAsImageScript(path, script, error)) {
        SendExportError(palette, error);
        return;
    }
    RunPageScript(palette, script);
}

void RunOwedCapture(BrowserPalette& palette)
{
    palette.refreshPending = false;
    RefreshCurrentView(palette);
}

bool AskForKeyIfNone(BrowserPalette& palette)
{
    if (!ReadApiKey().IsEmpty())
        return false;
    palette.refreshPending = true;
    RunPageScript(palette, FixedScript(kKeyDialogScript));
    return true;
}

bool ExportCurrentView(std::wstring& path, std::string& error)
{
    try {
        return ExportWithHost(path, error);
    } catch (const HostCallFailed& failed) {
        error = kHostErrorCode;
        // The page gets its error script even when the report cannot be written; the log keeps that line.
        Host::GuardHostCall("WriteReport", false, [&] {
            Host::WriteReport(Host::kReportFailure, kHostErrorReport, failed.what());
            return true;
        });
        return false;
    }
}

bool ReadPngAsImageScript(const std::wstring& path, GS::UniString& script, std::string& error)
{
    // The file's bytes go straight into the encoder, a piece at a time, so that no whole copy of them is made;
    // the narrow script is gone before the page runs the host text.
    std::string narrow;
    {
        const auto piece = std::make_unique_for_overwrite<char[]>(kCapturePieceBytes);
        std::optional<ImageScriptWriter> writer;
        bool empty = true;
        if (!ReadFileInPieces(
                path, std::span(piece.get(), kCapturePieceBytes), [&](std::uint64_t size) { writer.emplace(size); },
                [&](std::string_view bytes) {
                    writer->Append(bytes);
                    empty = false;
                })) {
            error = kPngFileOpenFailedCode;
            return false;
        }
        if (empty) {
            error = kPngFileIsEmptyCode;
            return false;
        }
        narrow = writer->Finish();
    }
    script = NulFreeTextToHostText(narrow);
    return true;
}

void SendExportError(BrowserPalette& palette, const std::string& error)
{
    RunPageScript(palette, NarrowToHostText(ExportErrorScript(error)));
}

}  // namespace QuorRender
