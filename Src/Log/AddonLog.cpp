#include "Log/AddonLog.hpp"

#include <windows.h>

#include <share.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "Host/ProductFolder.hpp"

namespace QuorRender {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTimeStampFormat = "%04d-%02d-%02d %02d:%02d:%02d.%03d  ";
constexpr std::size_t kTimeStampBufferBytes = 64;
constexpr std::size_t kFormatBufferBytes = 1024;

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using LogFile = std::unique_ptr<std::FILE, FileCloser>;

// A size that cannot be read (a directory of the log's name, a vanished file) rotates too, so that a
// broken entry is moved out of the way of the next line.
void RotateIfTooLarge(const fs::path& log)
{
    std::error_code error;
    if (!fs::exists(log, error))
        return;
    const std::uintmax_t size = fs::file_size(log, error);
    if (!error && size <= kLogSizeLimit)
        return;
    fs::path older = log;
    older += kOldLogSuffix;
    fs::remove(older, error);
    fs::rename(log, older, error);
}

void AppendLine(const fs::path& log, std::string_view text)
{
    // Text mode turns the line feed into CR LF; other processes may read and append between our lines.
    const LogFile file(_wfsopen(log.c_str(), L"at", _SH_DENYNO));
    if (!file)
        return;

    SYSTEMTIME now = {};
    GetLocalTime(&now);
    char stamp[kTimeStampBufferBytes] = {};
    std::snprintf(stamp, sizeof stamp, kTimeStampFormat, now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond, now.wMilliseconds);

    std::fputs(stamp, file.get());
    std::fwrite(text.data(), 1, text.size(), file.get());
    std::fputc('\n', file.get());
    std::fflush(file.get());
}

}  // namespace

fs::path LogFilePath()
{
    const fs::path folder = ProductFolder();
    CreateProductFolder(folder);
    return folder / kLogFileName;
}

void WriteLogLine(std::string_view text) noexcept
{
    // The log is the last resort for diagnostics: whatever goes wrong here costs the line and no more.
    try {
        const fs::path log = LogFilePath();
        RotateIfTooLarge(log);
        AppendLine(log, text);
    } catch (...) {
    }
}

void LogPrintf(const char* format, ...) noexcept
{
    char text[kFormatBufferBytes] = {};
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    WriteLogLine(std::string_view(text, strnlen(text, sizeof text - 1)));
}

}  // namespace QuorRender
