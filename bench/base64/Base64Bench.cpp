// Throughput of Base64Encode and Base64Decode beside memcpy of the same bytes, and the time of reading a file and
// encoding it (the bare core of the view capture). One JSON object per line on standard output:
//   base64_bench [--sizes 1,64]          {"bytes": N, "figure": NAME, "MBps": X} for each size and figure
//   base64_bench --read-encode RUNS FILE {"read_encode_ms": X, ...} (and, under Windows, "read_encode_utf16_ms")
// MB is 2^20 bytes of raw data in both directions; every figure is the median of many runs. "fresh" figures give
// each call a new output, as the add-on does (one fresh output per capture or response); "reused" ones write into
// memory that earlier runs have already touched, which takes the cost of the system's first touch of new pages out.
#include "relay/Base64Paths.hpp"
#include "relay/TextCodecs.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace QuorRender;

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;
// Enough work per figure for a stable median, without making the large sizes slow.
constexpr double kBytesPerFigure = 512.0 * kMegabyte;
constexpr int kMinRuns = 7;

std::string RandomBytes(std::size_t count)
{
    std::mt19937_64 random(count);
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i + 8 <= count; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    for (std::size_t i = count / 8 * 8; i < count; ++i)
        bytes[i] = char(random());
    return bytes;
}

template <typename Work>
double MedianSeconds(int runs, Work&& work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[std::size_t(runs / 2)];
}

std::size_t sink = 0;

void Print(std::size_t bytes, const std::string& figure, double seconds)
{
    std::printf("{\"bytes\": %zu, \"figure\": \"%s\", \"MBps\": %.1f}\n", bytes, figure.c_str(),
                double(bytes) / kMegabyte / seconds);
}

bool MeasureSize(std::size_t size)
{
    const int runs = std::max(kMinRuns, int(kBytesPerFigure / double(size)));
    const std::string bytes = RandomBytes(size);
    const std::vector<std::uint8_t> vector(bytes.begin(), bytes.end());
    const std::string text = Base64Encode(std::string_view(bytes));

    Print(size, "memcpy fresh", MedianSeconds(runs, [&] {
              std::unique_ptr<char[]> copy(new char[size]);
              std::memcpy(copy.get(), bytes.data(), size);
              sink += std::size_t(copy[size / 2]);
          }));
    std::unique_ptr<char[]> reusedCopy(new char[size]);
    Print(size, "memcpy reused", MedianSeconds(runs, [&] {
              std::memcpy(reusedCopy.get(), bytes.data(), size);
              sink += std::size_t(reusedCopy[size / 2]);
          }));
    Print(size, "Base64Encode byte string", MedianSeconds(runs, [&] { sink += Base64Encode(std::string_view(bytes)).size(); }));
    Print(size, "Base64Encode byte vector", MedianSeconds(runs, [&] { sink += Base64Encode(vector).size(); }));
    std::string reused;
    reused.reserve(text.size());
    Print(size, "Base64Encode reused", MedianSeconds(runs, [&] {
              reused.clear();
              AppendBase64(reused, vector);
              sink += reused.size();
          }));
    std::string decoded;
    Print(size, "Base64Decode", MedianSeconds(runs, [&] {
              decoded = Base64Decode(text);
              sink += decoded.size();
          }));
    std::string reusedDecoded;
    reusedDecoded.reserve(text.size() / 4 * 3 + 3);
    Print(size, "Base64Decode reused", MedianSeconds(runs, [&] {
              Base64Paths::DecodeInto(Base64Paths::Widest(), text, reusedDecoded);
              sink += reusedDecoded.size();
          }));
    if (decoded != bytes || reused != text || reusedDecoded != bytes) {
        std::fprintf(stderr, "%zu bytes: the codec did not give its input back\n", size);
        return false;
    }
    for (const Base64Paths::Path path : {Base64Paths::Path::Portable, Base64Paths::Path::Ssse3}) {
        if (!Base64Paths::Supported(path) || path == Base64Paths::Widest())
            continue;
        const std::string name = Base64Paths::Name(path);
        Print(size, "Base64Encode " + name, MedianSeconds(runs, [&] { sink += Base64Paths::Encode(path, bytes).size(); }));
        Print(size, "Base64Decode " + name, MedianSeconds(runs, [&] { sink += Base64Paths::Decode(path, text).size(); }));
    }
    return true;
}

std::vector<std::uint8_t> ReadWhole(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
    }
    std::fseek(file, 0, SEEK_END);
    std::vector<std::uint8_t> bytes(std::size_t(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
}

// Read whole into a vector sized from the file, then encode: what a capture must do at the least. Under Windows
// also with the text then made UTF-16 in fresh memory, as the host's string type does for the script it takes
// (a count, then the conversion, with MultiByteToWideChar).
int ReadAndEncode(int runs, const char* path)
{
    std::size_t length = 0;
    const double seconds = MedianSeconds(runs, [&] { length = Base64Encode(ReadWhole(path)).size(); });
    std::printf("{\"read_encode_ms\": %.3f, \"text_length\": %zu", seconds * 1e3, length);
#ifdef _WIN32
    const double widened = MedianSeconds(runs, [&] {
        const std::string text = Base64Encode(ReadWhole(path));
        const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
        std::unique_ptr<wchar_t[]> wide(new wchar_t[std::size_t(units) + 1]);
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.get(), units);
        sink += std::size_t(wide[std::size_t(units) / 2]);
    });
    std::printf(", \"read_encode_utf16_ms\": %.3f", widened * 1e3);
#endif
    std::printf("}\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::size_t> sizes = {std::size_t(1) << 20, std::size_t(64) << 20};
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--read-encode" && i + 2 < argc)
            return ReadAndEncode(std::max(1, std::atoi(argv[i + 1])), argv[i + 2]);
        if (argument == "--sizes" && i + 1 < argc) {
            sizes.clear();
            for (const char* at = argv[++i]; *at != '\0';) {
                char* end = nullptr;
                sizes.push_back(std::size_t(std::strtoul(at, &end, 10)) << 20);
                at = *end == ',' ? end + 1 : end;
            }
            continue;
        }
        std::fprintf(stderr, "usage: base64_bench [--sizes MB,MB] | --read-encode RUNS FILE\n");
        return 2;
    }
    std::printf("{\"path\": \"%s\"}\n", Base64Paths::Name(Base64Paths::Widest()));
    bool ok = true;
    for (const std::size_t size : sizes)
        ok = MeasureSize(size) && ok;
    std::fprintf(stderr, "check %zu\n", sink % 10);
    return ok ? 0 : 1;
}
