// PlacePaletteWindow on plain windows of this process: only the first window titled exactly "Quor Render"
// is framed, sized to 80% of its monitor's work area and centred; a maximized one keeps its size.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "palettes/BrowserPalette.hpp"

namespace {

// Each test creates hidden windows, calls PlacePaletteWindow, which finds its window by title, and
// then compares rectangles and style bits. Placed works out the expected rectangle independently
// from the monitor's work area. UniqueWindow destroys the windows at the end of a test, so that
// they cannot be found by the search in the next one.
constexpr DWORD kTestStyle = WS_CAPTION | WS_CLIPCHILDREN;
// None of these bits is in kTestStyle, so finding them on a window shows that the placement added
// them.
constexpr LONG kFrameStyle = WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX;

// Windows destroys a window only from the thread that created it, so a UniqueWindow must end on
// the thread that made it.
struct WindowDestroyer {
    void operator()(HWND window) const { DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

UniqueWindow MakeWindow(const wchar_t* title, int x = 10, int y = 20, int width = 300, int height = 200)
{
    // A class name can be registered only once per module, so the static initializer does it on
    // the first call and later windows reuse the atom.
    static const ATOM windowClass = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = DefWindowProcW;
        description.hInstance = GetModuleHandleW(nullptr);
        description.lpszClassName = L"QuorPlacementTest";
        return RegisterClassExW(&description);
    }();
    // The atom travels in the low word of the class name pointer. The style lacks WS_VISIBLE, so
    // the window stays hidden until something shows it.
    HWND window = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(windowClass)), title, kTestStyle, x, y, width, height, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(window, nullptr);
    return UniqueWindow(window);
}

RECT WindowRect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// On a work area of 1920 by 1040 at the origin this gives 1536 by 832 at (192, 104). The work
// area's own left and top are added because a monitor or a docked taskbar can move them away from
// zero. Both divisions round down, so the placement must round the same way.
RECT Placed(HWND window)
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const int width = monitor.rcWork.right - monitor.rcWork.left;
    const int height = monitor.rcWork.bottom - monitor.rcWork.top;
    const int cx = width * 8 / 10;
    const int cy = height * 8 / 10;
    const int x = monitor.rcWork.left + (width - cx) / 2;
    const int y = monitor.rcWork.top + (height - cy) / 2;
    return RECT{x, y, x + cx, y + cy};
}

void ExpectRect(const RECT& actual, const RECT& expected)
{
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right, expected.right);
    EXPECT_EQ(actual.bottom, expected.bottom);
}

TEST(PlacePaletteWindow, FramesSizesAndCentresTheWindowTitledQuorRender)
{
    const UniqueWindow palette = MakeWindow(L"Quor Render");
    QuorRender::PlacePaletteWindow();

    ExpectRect(WindowRect(palette.get()), Placed(palette.get()));
    const LONG_PTR style = GetWindowLongPtrW(palette.get(), GWL_STYLE);
    EXPECT_EQ(style & kFrameStyle, kFrameStyle);
    // The styles the window had before must survive the added frame.
    EXPECT_EQ(style & kTestStyle, LONG_PTR(kTestStyle));
    EXPECT_TRUE(IsWindowVisible(palette.get()));
}

TEST(PlacePaletteWindow, LeavesWindowsWithOtherTitlesAlone)
{
    const UniqueWindow key = MakeWindow(L"Quor Render - API Key");
    const UniqueWindow lower = MakeWindow(L"quor render");
    const UniqueWindow longer = MakeWindow(L"Quor Render ");
    // All three windows use the default position and size, so one rectangle serves for them all.
    const RECT before = WindowRect(key.get());
    QuorRender::PlacePaletteWindow();

    for (HWND window : {key.get(), lower.get(), longer.get()}) {
        ExpectRect(WindowRect(window), before);
        EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & kFrameStyle, 0);
        EXPECT_FALSE(IsWindowVisible(window));
    }
}

TEST(PlacePaletteWindow, MaximizedWindowKeepsItsSizeAndGetsTheFrame)
{
    const UniqueWindow palette = MakeWindow(L"Quor Render");
    ShowWindow(palette.get(), SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(palette.get()));
    // Taken after maximizing, since this is the rectangle that must survive, not the one the
    // window was created with.
    const RECT maximized = WindowRect(palette.get());
    QuorRender::PlacePaletteWindow();

    ExpectRect(WindowRect(palette.get()), maximized);
    EXPECT_TRUE(IsZoomed(palette.get()));
    EXPECT_EQ(GetWindowLongPtrW(palette.get(), GWL_STYLE) & kFrameStyle, kFrameStyle);
}

TEST(PlacePaletteWindow, OnlyTheFirstMatchingWindowIsPlaced)
{
    // EnumWindows walks from the top of the order; the window created last is the top one.
    const UniqueWindow lower = MakeWindow(L"Quor Render", 30, 40, 200, 100);
    const UniqueWindow upper = MakeWindow(L"Quor Render", 50, 60, 250, 150);
    // Raises the window explicitly, so the expected search order does not rest on creation order
    // alone.
    SetWindowPos(upper.get(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    const RECT lowerBefore = WindowRect(lower.get());
    QuorRender::PlacePaletteWindow();

    ExpectRect(WindowRect(upper.get()), Placed(upper.get()));
    ExpectRect(WindowRect(lower.get()), lowerBefore);
    EXPECT_EQ(GetWindowLongPtrW(lower.get(), GWL_STYLE) & kFrameStyle, 0);
}

}  // namespace
