// Measures one diagnostic log line as the add-on writes it: the path computed afresh, the size
// queried, the file opened, written, flushed and closed. Usage: log_bench [LINES] (default 1000).
// The log goes to a fresh folder under the temporary folder, removed afterwards.
#include "Log/AddonLog.hpp"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

double MicrosecondsPerLine(int lines, const std::function<void(int)>& writeLine)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < lines; ++i)
        writeLine(i);
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / lines;
}

}  // namespace

int main(int argc, char** argv)
{
    const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const fs::path root = fs::temp_directory_path() / ("quor-log-bench-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(root);
    SetEnvironmentVariableW(L"APPDATA", root.wstring().c_str());

    const std::string menuText = "Render^ES^EE^EI^ED^EW^E3^EL^32600";
    // The first line creates the folder and the file; it is not part of the figure.
    QuorRender::WriteLogLine("FreeData");
    const double plain = MicrosecondsPerLine(lines, [](int) { QuorRender::WriteLogLine("menu click resource=32502 index=1"); });
    const double formatted = MicrosecondsPerLine(lines, [&](int i) {
        QuorRender::LogPrintf("resource=%d string=%d text=%s", 32502 + 2 * (i % 2), 2, menuText.c_str());
    });
    const std::uintmax_t bytes = fs::file_size(QuorRender::LogFilePath());

    // The least a line can cost that is written the same way: the file opened, appended to and closed.
    const std::wstring barePath = (root / "bare.log").wstring();
    const std::string bareLine = "2026-12-22 20:00:00.000  menu click resource=32502 index=1\r\n";
    const double bare = MicrosecondsPerLine(lines, [&](int) {
        const HANDLE file = CreateFileW(barePath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, bareLine.data(), DWORD(bareLine.size()), &written, nullptr);
        CloseHandle(file);
    });

    std::printf("log lines: %d per run, log file %ju bytes at the end\n", lines, bytes);
    std::printf("WriteLogLine: %.1f us per line\n", plain);
    std::printf("LogPrintf:    %.1f us per line\n", formatted);
    std::printf("bare append:  %.1f us per line\n", bare);

    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
