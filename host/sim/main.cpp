// hostsim.exe [--version N] ADDON.apx: the host simulator over its line protocol on standard input and output.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "AddOn/AddOnInterface.hpp"
#include "HostSim/CommandLoop.hpp"
#include "HostSim/EventSink.hpp"
#include "HostSim/Simulator.hpp"

namespace {

constexpr const char* kUsage = "usage: hostsim.exe [--version N] ADDON.apx   (N: 25 to 29)\n";

struct Arguments {
    int hostMajor = HOST_MAJOR_VERSION;
    std::wstring addOnPath;
};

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
        } else if (arguments.addOnPath.empty() && !value.empty() && value.rfind(L"--", 0) != 0) {
            arguments.addOnPath = value;
        } else {
            ok = false;
        }
    }
    LocalFree(values);
    return ok && !arguments.addOnPath.empty();
}

}  // namespace

int main()
{
    Arguments arguments;
    if (!ParseArguments(arguments)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // msvcrt would turn "\n" into "\r\n" in text mode.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);

    HostSim::LineSink sink(stdout);
    HostSim::Simulator simulator(sink, arguments.hostMajor, arguments.addOnPath);
    HostSim::RunCommandLoop(simulator);
    sink.Close();
    // Ended here rather than by unloading the add-on first: threads the add-on started stop before its DLL
    // detach runs, as when a host quits; what the add-on does then goes to the closed sink.
    ExitProcess(0);
}
