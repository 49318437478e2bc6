// hostsim.exe [--version N] [--page-link PORT [page link limits]] [--desktop WxH|none] ADDON.apx: the host
// simulator over its line protocol on standard input and output. It plays the host version its modules were
// built for; another --version is played by that version's own simulator, or refused where there is none.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "AddOn/AddOnInterface.hpp"
#include "DG/DGHost.hpp"
#include "HostSim/CommandLoop.hpp"
#include "HostSim/EventSink.hpp"
#include "HostSim/PageLink.hpp"
#include "HostSim/Simulator.hpp"

namespace {

constexpr const char* kUsage =
    "usage: hostsim.exe [--version N] ADDON.apx   (N: this simulator's own version)\n"
    "       hostsim.exe [--version N] --page-link PORT [--page-link-connections N] [--page-link-timeout-ms MS]\n"
    "                   [--page-link-ops-bytes BYTES] ADDON.apx   (PORT 0: any free port)\n"
    "       either with --desktop WxH (its own desktop's size, 1920x1080 if not given) or\n"
    "       --desktop none (no desktop of its own: the X display's screens)\n";

constexpr const wchar_t* kNoDesktop = L"none";
constexpr unsigned long long kLargestDesktopSide = 16384;

struct Arguments {
    int hostMajor = HOST_MAJOR_VERSION;
    std::wstring addOnPath;
    int pageLinkPort = -1;  // none
    HostSim::PageLink::Limits pageLinkLimits;
    // Its desktop's size as Wine reads it ("1920x1080"), or kNoDesktop.
    std::wstring desktop = L"1920x1080";
};

// A whole number from 1 to `most`.
template <typename Number>
bool ParseCount(const wchar_t* text, unsigned long long most, Number& value)
{
    wchar_t* end = nullptr;
    const unsigned long long parsed = std::wcstoull(text, &end, 10);
    value = Number(parsed);
    return *text >= L'0' && *text <= L'9' && end != nullptr && *end == L'\0' && parsed >= 1 && parsed <= most;
}

// WxH, each side from 1 to kLargestDesktopSide, or kNoDesktop.
bool IsDesktopArgument(const std::wstring& value)
{
    const std::size_t separator = value.find(L'x');
    unsigned width = 0;
    unsigned height = 0;
    return value == kNoDesktop ||
           (separator != std::wstring::npos &&
            ParseCount(value.substr(0, separator).c_str(), kLargestDesktopSide, width) &&
            ParseCount(value.substr(separator + 1).c_str(), kLargestDesktopSide, height));
}

// From the wide command line: narrow arguments would go through the ANSI code page and lose non-ASCII paths.
bool ParseArguments(Arguments& arguments)
{
    int count = 0;
    LPWSTR* values = CommandLineToArgvW(GetCommandLineW(), &count);
    if (values == nullptr)
        return false;
    bool ok = true;
    for (int i = 1; i < count && ok; ++i) {
        const std::wstring value = values[i];
        if (value == L"--version" && i + 1 < count) {
            wchar_t* end = nullptr;
            const long major = std::wcstol(values[++i], &end, 10);
            ok = end != nullptr && *end == L'\0' && AddOn::LayoutFor(int(major)).tableBytes != 0;
            arguments.hostMajor = int(major);
        } else if (value == L"--page-link" && i + 1 < count) {
            wchar_t* end = nullptr;
            const long port = std::wcstol(values[++i], &end, 10);
            ok = end != nullptr && *end == L'\0' && port >= 0 && port <= 65535;
            arguments.pageLinkPort = int(port);
        } else if (value == L"--page-link-connections" && i + 1 < count) {
            ok = ParseCount(values[++i], 4096, arguments.pageLinkLimits.connections);
        } else if (value == L"--page-link-timeout-ms" && i + 1 < count) {
            std::chrono::milliseconds::rep milliseconds = 0;
            ok = ParseCount(values[++i], 3600000, milliseconds);
            arguments.pageLinkLimits.timeout = std::chrono::milliseconds(milliseconds);
        } else if (value == L"--page-link-ops-bytes" && i + 1 < count) {
            ok = ParseCount(values[++i], 1ull << 40, arguments.pageLinkLimits.opsBytes);
        } else if (value == L"--desktop" && i + 1 < count) {
            arguments.desktop = values[++i];
            ok = IsDesktopArgument(arguments.desktop);
        } else if (arguments.addOnPath.empty() && !value.empty() && value.rfind(L"--", 0) != 0) {
            arguments.addOnPath = value;
        } else {
            ok = false;
        }
    }
    LocalFree(values);
    return ok && !arguments.addOnPath.empty();
}

constexpr const wchar_t* kDesktopSizes = L"Software\\Wine\\Explorer\\Desktops";

// Unique beyond the process id, which Wine hands out again soon: a desktop of the same name may still be going
// away with the explorer that drew it.
const std::wstring& PrivateDesktopName()
{
    static const std::wstring name = [] {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        return L"hostsim-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter.QuadPart);
    }();
    return name;
}

// Every simulator gets a desktop of its own. Tests run several at once on one X display, and under Wine the
// window that takes the X focus takes the foreground from every other process's window: in a desktop of its own
// (Wine makes it a virtual desktop of the size registered for its name) a simulator keeps its foreground.
//
// Wine keeps the monitors of one Wine server in one place: the last desktop made sets them for every process
// of the server. Simulators on desktops of different sizes therefore run in different Wine prefixes (or one
// after the other).
void UsePrivateDesktop(const std::wstring& size)
{
    const std::wstring& name = PrivateDesktopName();
    const auto bytes = DWORD((size.size() + 1) * sizeof(wchar_t));
    if (RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopSizes, name.c_str(), REG_SZ, size.c_str(), bytes) != ERROR_SUCCESS)
        return;
    if (HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr))
        SetThreadDesktop(desktop);
}

void ForgetPrivateDesktop() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktopSizes, PrivateDesktopName().c_str()); }

// The simulator of another version: in its build tree beside this one's (BUILD/ACnn/bin/hostsim.exe).
std::filesystem::path SimulatorOfVersion(int hostMajor)
{
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), DWORD(self.size())));
    return std::filesystem::path(self).parent_path().parent_path().parent_path() /
           (L"AC" + std::to_wstring(hostMajor)) / L"bin" / L"hostsim.exe";
}

// This program's arguments as the command line gave them, after its own name.
const wchar_t* ArgumentsAfterProgramName()
{
    const wchar_t* line = GetCommandLineW();
    if (*line == L'"') {
        line = std::wcschr(line + 1, L'"');
        return line != nullptr ? line + 1 : L"";
    }
    while (*line != L'\0' && *line != L' ' && *line != L'\t')
        ++line;
    return line;
}

// Another version's add-ons must meet that version's modules, not this one's: its own simulator plays it, on this
// process's standard streams, and its exit code is this one's. Nothing when that simulator cannot be run.
std::optional<DWORD> PlayedByItsOwnSimulator(int hostMajor)
{
    const std::filesystem::path simulator = SimulatorOfVersion(hostMajor);
    std::wstring commandLine = L"\"" + simulator.wstring() + L"\"" + ArgumentsAfterProgramName();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE stream : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        SetHandleInformation(stream, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(simulator.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return std::nullopt;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    return exitCode;
}

}  // namespace

int main()
{
    Arguments arguments;
    if (!ParseArguments(arguments)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (arguments.hostMajor != HOST_MAJOR_VERSION) {
        if (const std::optional<DWORD> exitCode = PlayedByItsOwnSimulator(arguments.hostMajor))
            return int(*exitCode);
        std::fprintf(stderr, "hostsim: this simulator plays Archicad %d, and there is no simulator of Archicad %d "
                             "beside it (%ls): refused\n", HOST_MAJOR_VERSION, arguments.hostMajor,
                     SimulatorOfVersion(arguments.hostMajor).c_str());
        return 2;
    }
    // msvcrt would turn "\n" into "\r\n" in text mode.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);

    const bool ownDesktop = arguments.desktop != kNoDesktop;
    if (ownDesktop)
        UsePrivateDesktop(arguments.desktop);
    HostSim::LineSink sink(stdout);
    HostSim::Simulator simulator(sink, arguments.addOnPath);
    std::unique_ptr<HostSim::PageLink> pageLink;
    if (arguments.pageLinkPort >= 0) {
        try {
            pageLink = std::make_unique<HostSim::PageLink>(simulator.State(), simulator.PaletteObserver(),
                                                           static_cast<unsigned short>(arguments.pageLinkPort),
                                                           arguments.pageLinkLimits);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "hostsim: page link: %s\n", error.what());
            return 1;
        }
        DGHost::SetObserver(&pageLink->Observer());
        pageLink->Start();
    }
    HostSim::RunCommandLoop(simulator);
    sink.Close();
    if (ownDesktop)
        ForgetPrivateDesktop();
    // Ended here rather than by unloading the add-on first: threads the add-on started stop before its DLL
    // detach runs, as when a host quits; what the add-on does then goes to the closed sink.
    ExitProcess(UINT(simulator.ExitCode()));
}
