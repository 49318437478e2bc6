// Windows of other processes than the simulator, on its desktop: what a test opens to see that the add-on takes
// only windows of its own process for its palettes. Each is shown by a process of hostsim_window.exe (beside the
// simulator's program), which ends with the simulator. Owned by the user-interface thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace HostSim {

class ForeignWindows {
public:
    ForeignWindows() = default;
    ~ForeignWindows();
    ForeignWindows(const ForeignWindows&) = delete;
    ForeignWindows& operator=(const ForeignWindows&) = delete;

    // Opens a window titled `title` at `frame` on top of the others, and waits until it is there. Raises
    // std::runtime_error when it cannot.
    HWND Open(const std::wstring& title, const RECT& frame);
    // In the order they were opened.
    const std::vector<HWND>& Windows() const { return windows; }

private:
    std::vector<HANDLE> processes;
    std::vector<HWND> windows;
};

}  // namespace HostSim
