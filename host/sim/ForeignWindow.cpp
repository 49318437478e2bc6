// hostsim_window.exe PARENT X Y W H TITLE: a top-level window of another process than the simulator, on the
// desktop it is started on, with that title and place, on top of the others. It writes its window's handle
// (decimal) and a line feed to standard output once the window is there, and ends with process PARENT.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr const wchar_t* kClass = L"QuorForeignWindow";
// A caption and a frame, as any application's window.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr int kArguments = 7;

}  // namespace

int main()
{
    int count = 0;
    LPWSTR* values = CommandLineToArgvW(GetCommandLineW(), &count);
    if (values == nullptr || count != kArguments)
        return 2;
    const DWORD parentId = std::wcstoul(values[1], nullptr, 10);
    const int x = int(std::wcstol(values[2], nullptr, 10));
    const int y = int(std::wcstol(values[3], nullptr, 10));
    const int width = int(std::wcstol(values[4], nullptr, 10));
    const int height = int(std::wcstol(values[5], nullptr, 10));
    const std::wstring title = values[6];
    LocalFree(values);

    HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, parentId);
    if (parent == nullptr)
        return 1;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClass;
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, kClass, title.c_str(), kStyle, x, y, width, height, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    if (window == nullptr)
        return 1;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    std::fflush(stdout);
    for (;;) {
        if (MsgWaitForMultipleObjects(1, &parent, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0)
            return 0;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}
