// What the host shows of itself: its palettes and desktop, its monitors, other processes' windows on it, the
// process's figures, and how the page's texts are recorded.
#include "HostSim/CommandTopics.hpp"

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>

#include "DG/DGHost.hpp"
#include "HostSim/AddOnImports.hpp"
#include "HostSim/CommandFields.hpp"
#include "HostSim/JsonText.hpp"
#include "HostSim/ProcessStats.hpp"
#include "HostSim/TextDigest.hpp"

namespace HostSim {
namespace {

Json StatsCommand(HostState&, const Json&)
{
    const ProcessStats stats = ReadProcessStats();
    return {{"threads", stats.threads},
            {"working_set", stats.workingSet},
            {"peak_working_set", stats.peakWorkingSet},
            {"private_bytes", stats.privateBytes},
            {"data_protection_blobs", DataProtectionBlobsHeld()}};
}

// The style bits as eight hex digits; WS_VISIBLE alone would read 0x10000000.
std::string StyleText(HWND window)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_STYLE)));
    return text;
}

// Joins what the dialog manager records about a palette with what Windows says of its window.
// Without a window both rectangles stay zero, "style" is null, and "zoomed" and "foreground" are
// false.
Json PaletteStateOf(const DGHost::PaletteState& palette, bool digest)
{
    auto* window = static_cast<HWND>(palette.window);
    RECT frame{};
    RECT client{};
    if (window != nullptr) {
        GetWindowRect(window, &frame);
        // A client rectangle starts at 0,0, so its right and bottom are the width and height
        // reported below.
        GetClientRect(window, &client);
    }
    Json state = {{"guid", TextValue(palette.guid)},
                  {"title", TextValue(palette.title)},
                  {"visible", palette.visible},
                  {"docked", palette.docked},
                  {"items_enabled", palette.itemsEnabled},
                  {"rect", Json::array({frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top})},
                  {"style", window != nullptr ? Json(StyleText(window)) : Json()},
                  {"zoomed", window != nullptr && IsZoomed(window)},
                  {"client", SizeOf(client.right, client.bottom)},
                  {"browser", SizeOf(palette.browserWidth, palette.browserHeight)}};
    // Only the kind loaded last appears, and neither key does when it was neither. A URL is
    // reported whole; HTML follows the recording setting.
    if (palette.lastLoad == DGHost::LastLoad::Url)
        state["url"] = TextValue(Utf8Of(palette.loaded));
    else if (palette.lastLoad == DGHost::LastLoad::Html)
        state["html"] = RecordedText(Utf8Of(palette.loaded), digest);
    state["foreground"] = window != nullptr && GetForegroundWindow() == window;
    return state;
}

// From edges to [x, y, width, height]: left 100, top 50, right 900, bottom 650 gives [100, 50,
// 800, 600].
Json RectOf(const RECT& rect)
{
    return Json::array({rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top});
}

// The primary monitor holds the point 0,0; its work area leaves out the taskbar. Null when Windows
// cannot describe the monitor.
Json WorkArea()
{
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is filled in first.
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info))
        return Json();
    return RectOf(info.rcWork);
}

// Called once for each monitor, with the address of the caller's JSON array in `list`. A monitor
// that cannot be read is left out, and TRUE keeps the enumeration going to the next.
BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info))
        reinterpret_cast<Json*>(list)->push_back({{"rect", RectOf(info.rcMonitor)},
                                                  {"work", RectOf(info.rcWork)},
                                                  {"primary", (info.dwFlags & MONITORINFOF_PRIMARY) != 0}});
    return TRUE;
}

Json MonitorsCommand(HostState&, const Json&)
{
    Json monitors = Json::array();
    // The enumeration is over when this returns, so passing the address of a local array is sound.
    EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    return {{"monitors", monitors}};
}

// Titles are cut at 511 characters, as the buffer also holds the terminator. The cast relies on
// wchar_t being 16 bits wide, as it is on Windows.
Json WindowTitle(HWND window)
{
    wchar_t title[512] = {};
    GetWindowTextW(window, title, 512);
    return TextValue(Utf8Of(GS::UniString(reinterpret_cast<const char16_t*>(title))));
}

Json ForeignWindowOf(HWND window)
{
    RECT frame{};
    GetWindowRect(window, &frame);
    return {{"title", WindowTitle(window)}, {"rect", RectOf(frame)}, {"style", StyleText(window)}};
}

Json StateCommand(HostState& host, const Json&)
{
    // Read once, so that every palette in one reply is recorded in the same form.
    const bool digest = host.DigestsTexts();
    Json palettes = Json::array();
    for (const DGHost::PaletteState& palette : DGHost::Palettes())
        palettes.push_back(PaletteStateOf(palette, digest));
    Json state = {{"palettes", palettes}, {"work_area", WorkArea()}};
    // The key is there only while foreign windows exist; a reply without it means none.
    if (!host.foreignWindows.Windows().empty()) {
        Json windows = Json::array();
        for (HWND window : host.foreignWindows.Windows())
            windows.push_back(ForeignWindowOf(window));
        state["foreign_windows"] = windows;
    }
    return state;
}

// Another process opens a window titled "title" at "rect" [x, y, w, h] on this desktop, on top of the others.
Json ForeignWindowCommand(HostState& host, const Json& command)
{
    const std::wstring title = WideOf(StringField(command, "title"));
    const Json* rect = FindField(command, "rect");
    if (title.find(L'"') != std::wstring::npos)
        throw CommandError("\"title\" must not hold a quotation mark");
    if (rect == nullptr || !rect->is_array() || rect->size() != 4)
        throw CommandError("\"rect\" must be [x, y, w, h]");
    // The position may be negative, as on a monitor left of or above the primary one, while each
    // side must be at least 1. The largest right edge is 32767 + 32767 = 65534, well within int.
    const int x = int(IntegerOf((*rect)[0], "rect", -32768, 32767));
    const int y = int(IntegerOf((*rect)[1], "rect", -32768, 32767));
    const int width = int(IntegerOf((*rect)[2], "rect", 1, 32767));
    const int height = int(IntegerOf((*rect)[3], "rect", 1, 32767));
    try {
        // The reply is read back from the opened window, so it shows the title, place and style it
        // really has rather than those asked for.
        return ForeignWindowOf(host.foreignWindows.Open(title, RECT{x, y, x + width, y + height}));
    } catch (const std::runtime_error& error) {
        throw CommandError(error.what());
    }
}

// Sets both recording options each time: a field left out goes back to its default instead of
// keeping its value. After {"scripts": "digest"}, a command with only "times": true records whole
// texts again.
Json RecordCommand(HostState& host, const Json& command)
{
    const std::string scripts = FindField(command, "scripts") != nullptr ? StringField(command, "scripts") : "full";
    if (scripts != "full" && scripts != "digest")
        throw CommandError("\"scripts\" must be \"full\" or \"digest\"");
    const bool times = BoolField(command, "times", false);
    // Taken after the fields are checked, so a refused command changes neither setting, and both
    // change under one lock.
    std::lock_guard lock(host.registryLock);
    host.scriptsRecording = scripts;
    host.stampsTimes = times;
    return Json::object();
}

constexpr NamedCommand kCommands[] = {
    {"state", &StateCommand},
    {"stats", &StatsCommand},
    {"record", &RecordCommand},
    {"monitors", &MonitorsCommand},
    {"foreign_window", &ForeignWindowCommand},
};

}  // namespace

CommandTable StateCommands() { return kCommands; }

}  // namespace HostSim
