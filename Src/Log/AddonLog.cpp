#include "Log/AddonLog.hpp"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "Windows/ProductFolder.hpp"
#include "Windows/WindowsHandle.hpp"

namespace QuorRender {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTimeStampFormat = "%04d-%02d-%02d %02d:%02d:%02d.%03d  ";
constexpr std::size_t kTimeStampBufferBytes = 64;
constexpr std::size_t kFormatBufferBytes = 1024;
constexpr std::string_view kLineEnd = "\r\n";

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

std::string StampedLine(std::string_view text)
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    char stamp[kTimeStampBufferBytes] = {};
    std::snprintf(stamp, sizeof stamp, kTimeStampFormat, now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond, now.wMilliseconds);
    std::string line(stamp);
    line.reserve(line.size() + text.size() + kLineEnd.size());
    line.append(text).append(kLineEnd);
    return line;
}

// The whole line in one write, or nothing: a short write (a full disk) is cut off again, so that no torn line
// is left for the next one to be glued to. Other processes may read and append between our lines.
void AppendLine(const fs::path& log, std::string_view text)
{
    const std::string line = StampedLine(text);
    if (line.size() > MAXDWORD)
        return;
    const UniqueHandle file = OwnHandle(CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER end = {};
    if (!file || !SetFilePointerEx(file.get(), {}, &end, FILE_END))
        return;
    DWORD written = 0;
    if (WriteFile(file.get(), line.data(), DWORD(line.size()), &written, nullptr) && written == line.size())
        return;
    if (SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN))
        SetEndOfFile(file.get());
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
