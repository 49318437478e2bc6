// The palette's Win32 window: its class, its procedure, its items as child windows.
#include <climits>
#include <exception>

#include "PanelImpl.hpp"

namespace DG {
namespace {

constexpr const wchar_t* kPaletteClass = L"QuorHostPalette";
constexpr const wchar_t* kBrowserClass = L"QuorHostBrowser";
// A floating palette with a caption and a close box; the add-on adds the frame it wants.
constexpr DWORD kPaletteStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kItemStyle = WS_CHILD | WS_VISIBLE;

HMODULE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

std::wstring WideOf(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), needed);
    return wide;
}

GS::Int16 Clamped16(int value) { return GS::Int16(value < SHRT_MIN ? SHRT_MIN : value > SHRT_MAX ? SHRT_MAX : value); }

// Whatever size the window got (from the user, the host or SetWindowPos by anyone), observers hear of the
// change since the size they last heard of, from the end of the palette's construction to the start of its
// destruction (BeginEventProcessing, EndEventProcessing); a change before is told at its end.
void ClientSized(PanelImpl& panel, int width, int height)
{
    if (!panel.eventProcessing)
        return;
    const int dx = width - panel.clientWidth;
    const int dy = height - panel.clientHeight;
    if (dx == 0 && dy == 0)
        return;
    panel.clientWidth = width;
    panel.clientHeight = height;
    const PanelResizeEvent event(panel.owner, Clamped16(dx), Clamped16(dy));
    NotifyObservers(panel, "PanelResizing", [&](PanelObserver& observer) { observer.PanelResizing(event); });
    NotifyObservers(panel, "PanelResized", [&](PanelObserver& observer) { observer.PanelResized(event); });
    NotifyObservers(panel, "PanelResizeExited", [&](PanelObserver& observer) { observer.PanelResizeExited(event); });
}

LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* panel = reinterpret_cast<PanelImpl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_NCCREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            break;
        }
        case WM_SIZE:
            if (panel != nullptr && panel->window == window && wParam != SIZE_MINIMIZED)
                ClientSized(*panel, LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_CLOSE:
            // The palette object owns its window: closing never destroys it.
            if (panel != nullptr)
                CloseRequested(*panel);
            return 0;
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Wine's user32 swallows an exception thrown out of a window procedure without a trace: nothing may leave.
LRESULT CALLBACK PaletteWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        return HandleMessage(window, message, wParam, lParam);
    } catch (const std::exception& error) {
        ReportEscaped("palette window procedure", error.what());
    } catch (...) {
        ReportEscaped("palette window procedure", nullptr);
    }
    return 0;
}

LRESULT CALLBACK BrowserWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        if (message == WM_ERASEBKGND) {
            RECT area;
            GetClientRect(window, &area);
            FillRect(reinterpret_cast<HDC>(wParam), &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            return 1;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    } catch (...) {
        ReportEscaped("browser window procedure", nullptr);
    }
    return 0;
}

void RegisterClasses()
{
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSEXW palette{};
    palette.cbSize = sizeof palette;
    palette.lpfnWndProc = &PaletteWindowProc;
    palette.hInstance = ThisModule();
    palette.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    palette.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    palette.lpszClassName = kPaletteClass;
    WNDCLASSEXW browser = palette;
    browser.lpfnWndProc = &BrowserWindowProc;
    browser.lpszClassName = kBrowserClass;
    if (RegisterClassExW(&palette) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw GS::Exception("the palette window class cannot be registered");
    if (RegisterClassExW(&browser) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw GS::Exception("the browser window class cannot be registered");
    registered = true;
}

}  // namespace

void CreatePaletteWindow(PanelImpl& panel, HMODULE)
{
    RegisterClasses();
    RECT frame{0, 0, panel.dialog.width, panel.dialog.height};
    AdjustWindowRectEx(&frame, kPaletteStyle, FALSE, 0);
    panel.wideTitle = WideOf(panel.dialog.title);
    // The size the items are made for, and so the one observers start from. Windows keeps a new window within
    // the screen: on a small one the window comes out smaller, a change told when construction ends.
    panel.clientWidth = panel.dialog.width;
    panel.clientHeight = panel.dialog.height;
    HWND window = CreateWindowExW(0, kPaletteClass, panel.wideTitle.c_str(), kPaletteStyle, CW_USEDEFAULT,
                                  CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                  ThisModule(), &panel);
    if (window == nullptr) {
        const std::string what = "the palette window cannot be created (error " + std::to_string(GetLastError()) + ")";
        throw GS::Exception(what.c_str());
    }
    panel.window = window;
    for (const DialogItemResource& item : panel.dialog.items) {
        const wchar_t* itemClass = item.type == kBrowserItemType ? kBrowserClass : L"STATIC";
        HWND child = CreateWindowExW(0, itemClass, L"", kItemStyle, item.x, item.y, item.width, item.height, window,
                                     reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.number)), ThisModule(), nullptr);
        panel.itemWindows.push_back(child);
    }
}

void ReportClientSize(PanelImpl& panel)
{
    RECT client;
    if (panel.window != nullptr && GetClientRect(panel.window, &client))
        ClientSized(panel, client.right, client.bottom);
}

void DestroyPaletteWindow(PanelImpl& panel)
{
    if (panel.window != nullptr) {
        SetWindowLongPtrW(panel.window, GWLP_USERDATA, 0);
        DestroyWindow(panel.window);
    }
    panel.window = nullptr;
    panel.itemWindows.clear();
}

bool CloseRequested(PanelImpl& panel)
{
    const GS::UInt64 serial = panel.serial;
    bool accepted = false;
    const PanelCloseRequestEvent event(panel.owner);
    NotifyObservers(panel, "PanelCloseRequested", [&](PanelObserver& observer) {
        bool taken = false;
        observer.PanelCloseRequested(event, &taken);
        accepted = accepted || taken;
    });
    if (!accepted && IsLive(&panel, serial) && panel.window != nullptr)
        ShowWindow(panel.window, SW_HIDE);
    return accepted;
}

}  // namespace DG
