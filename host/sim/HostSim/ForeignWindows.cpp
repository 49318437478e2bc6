/*
 * Opens windows that belong to another process by starting a helper program for each. The helper
 * gets its window's place and title on the command line and writes the window's handle to its
 * standard output, which is a pipe back to here. Open blocks until that line has come or the pipe
 * has closed. The process handles are kept, and the destructor ends the helpers with them.
 */
#include "HostSim/ForeignWindows.hpp"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace HostSim {
namespace {

constexpr const wchar_t* kProgram = L"hostsim_window.exe";

std::wstring ProgramBesideThisOne()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            throw std::runtime_error("the simulator's own file name cannot be read");
        // A path that does not fit is cut and the returned length equals the buffer's size, so
        // only a smaller length means the whole path; otherwise the buffer doubles, 260 to 520 and
        // on.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1) + kProgram;
}

// The desktop the simulator's windows are on, so that the other process's window is on it too.
std::wstring ThreadDesktopName()
{
    wchar_t name[256] = {};
    DWORD needed = 0;
    // On failure the name is empty, and Open then passes no desktop, which lets the new process
    // inherit this one's.
    if (!GetUserObjectInformationW(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, name, sizeof name, &needed))
        return std::wstring();
    return name;
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// The line the program writes once its window is there: the window's handle.
std::string ReadLine(HANDLE pipe)
{
    std::string line;
    char c = 0;
    DWORD read = 0;
    // Reading byte by byte stops exactly at the line's end; a closed pipe ends the loop too, with
    // whatever came before it.
    while (ReadFile(pipe, &c, 1, &read, nullptr) && read == 1 && c != '\n')
        line.push_back(c);
    return line;
}

}  // namespace

ForeignWindows::~ForeignWindows()
{
    for (HANDLE process : processes) {
        TerminateProcess(process, 0);
        CloseHandle(process);
    }
}

HWND ForeignWindows::Open(const std::wstring& title, const RECT& frame)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0))
        throw std::runtime_error("no pipe for the other process");
    // The pipe was created with both ends inheritable; the helper is to get only the writing one.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const std::unique_ptr<void, HandleCloser> reading(readEnd);
    std::unique_ptr<void, HandleCloser> writing(writeEnd);

    std::wstring desktop = ThreadDesktopName();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktop.empty() ? nullptr : desktop.data();
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    const std::wstring program = ProgramBesideThisOne();
    // The arguments are this process's id, left, top, width, height and title: a frame from (10,
    // 20) to (110, 70) is passed as 10 20 100 50. CreateProcessW may write to the command line, so
    // it needs a buffer that can be changed.
    std::wstring command = L"\"" + program + L"\"";
    for (const long number : {long(GetCurrentProcessId()), frame.left, frame.top, frame.right - frame.left,
                              frame.bottom - frame.top})
        command += L" " + std::to_wstring(number);
    command += L" \"" + title + L"\"";
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        throw std::runtime_error("hostsim_window.exe does not start (error " + std::to_string(GetLastError()) + ")");
    CloseHandle(process.hThread);
    // Stored before the handle is read, so that a helper which makes no window is still ended by
    // the destructor.
    processes.push_back(process.hProcess);
    // Only the other process holds the writing end now: its end ends the line.
    writing.reset();
    const std::string line = ReadLine(readEnd);
    // Zero stands for every failure alike: no line, text that is no number, or a null handle.
    const unsigned long long handle = line.empty() ? 0 : std::strtoull(line.c_str(), nullptr, 10);
    if (handle == 0)
        throw std::runtime_error("hostsim_window.exe made no window");
    // Window handles mean the same in every process of the desktop, so the number can be used here
    // as it is.
    windows.push_back(reinterpret_cast<HWND>(static_cast<UINT_PTR>(handle)));
    return windows.back();
}

}  // namespace HostSim
