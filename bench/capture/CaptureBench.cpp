// The capture's peers under Wine, one line of standard input each ("bare FILE", "steps FILE", "addon FILE" or
// "host FILE"), each answering {"ms": X}, so that run.py can time them in turns with the capture in the simulator:
//   bare    the file read whole into memory that is not filled first, then Base64Encode into a new text
//   steps   what a capture must do beyond the host's save, straight, with nothing else: the file read in pieces
//           into one small buffer, each piece's Base64 encoded into the picture script (head, text, tail in one new
//           text), and the script made the host's text from its length
//   addon   the add-on's own code for those steps (ReadPngAsImageScript), here rather than in the simulator
//   host    that last step alone: the host's text made from the picture script of the file (made before the time)
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "GSRoot/UniString.hpp"
#include "palettes/RenderPageScripts.hpp"
#include "Windows/WideText.hpp"
#include "palettes/ViewCapture.hpp"
#include "relay/TextCodecs.hpp"

using namespace QuorRender;

namespace {

// What the timed work made, counted so that the compiler cannot drop the work.
std::size_t sink = 0;

struct FileBytes {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};

// The file opened for reading, and its size; the program ends when it cannot be.
HANDLE OpenForReading(const std::string& path, std::size_t& size)
{
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER length{};
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &length)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    size = std::size_t(length.QuadPart);
    return file;
}

FileBytes ReadWhole(const std::string& path)
{
    FileBytes read;
    const HANDLE file = OpenForReading(path, read.size);
    read.bytes = std::make_unique_for_overwrite<char[]>(read.size);
    DWORD got = 0;
    if (!ReadFile(file, read.bytes.get(), DWORD(read.size), &got, nullptr) || got != read.size) {
        std::fprintf(stderr, "short read of %s\n", path.c_str());
        std::exit(2);
    }
    CloseHandle(file);
    return read;
}

std::string Bare(const std::string& path)
{
    const FileBytes read = ReadWhole(path);
    return Base64Encode(std::string_view(read.bytes.get(), read.size));
}

// The capture's way of reading: pieces of this many bytes (whole groups of three) into one buffer.
constexpr std::size_t kPieceBytes = 3 * 128 * 1024;

std::string PictureScript(const std::string& path)
{
    std::size_t size = 0;
    const HANDLE file = OpenForReading(path, size);
    std::string script;
    script.reserve(kImageScriptHead.size() + Base64EncodedLength(size) + kImageScriptTail.size());
    script += kImageScriptHead;
    const auto piece = std::make_unique_for_overwrite<char[]>(kPieceBytes);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, piece.get(), DWORD(kPieceBytes), &got, nullptr)) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            std::exit(2);
        }
        if (got == 0)
            break;
        // Every read of a piece but the last fills it: whole groups of three.
        AppendBase64(script, std::string_view(piece.get(), got));
    }
    CloseHandle(file);
    script += kImageScriptTail;
    return script;
}

GS::UniString HostText(const std::string& script)
{
    return GS::UniString(script.data(), GS::USize(script.size()), GS::CC_UTF8);
}

}  // namespace

int main()
{
    std::string command, path;
    while (std::cin >> command && std::getline(std::cin >> std::ws, path)) {
        const std::string script = command == "host" ? PictureScript(path) : std::string();
        // What each makes is released after its time is taken, as the capture's is after the page has its script;
        // what it makes on the way is released within.
        std::string text;
        GS::UniString host;
        const auto start = std::chrono::steady_clock::now();
        if (command == "bare") {
            text = Bare(path);
        } else if (command == "steps") {
            host = HostText(PictureScript(path));
        } else if (command == "addon") {
            std::string error;
            if (!ReadPngAsImageScript(Utf8ToWide(path), host, error)) {
                std::fprintf(stderr, "the add-on cannot read %s: %s\n", path.c_str(), error.c_str());
                return 2;
            }
        } else if (command == "host") {
            host = HostText(script);
        } else {
            std::fprintf(stderr, "unknown command: %s\n", command.c_str());
            return 2;
        }
        std::printf("{\"ms\": %.3f}\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        std::fflush(stdout);
        sink += text.size() + host.GetLength();
    }
    std::fprintf(stderr, "check %zu\n", sink % 10);
    return 0;
}
