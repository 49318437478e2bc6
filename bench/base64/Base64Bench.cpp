// Throughput of Base64Encode and Base64Decode. Each argument is a file of raw bytes; without files,
// 1 MB and 32 MB of random bytes are made here. Prints one line per input:
//   input=NAME bytes=N encode_MBps=X decode_MBps=Y
// where MB is 2^20 bytes of raw data in both directions, and each figure is the best of several runs.
// --reuse-memory (glibc only) keeps freed blocks in the heap, so that each call's output lands in memory
// that is already mapped: it separates the codec's own speed from the system's cost of fresh pages.
#include "relay/TextCodecs.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <random>
#include <string>
#include <vector>

using namespace QuorRender;

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;
// Enough work per input for a stable best time, without making the 32 MB case slow.
constexpr double kBytesPerInput = 512.0 * kMegabyte;
constexpr int kMinRuns = 3;

struct Input {
    std::string name;
    std::string bytes;
};

std::string RandomBytes(std::size_t count)
{
    std::mt19937_64 random(count);
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = char(random());
    return bytes;
}

template <typename Work>
double BestSeconds(int runs, Work&& work)
{
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() < best)
            best = took.count();
    }
    return best;
}

bool Measure(const Input& input)
{
    const int runs = std::max(kMinRuns, int(kBytesPerInput / double(std::max<std::size_t>(input.bytes.size(), 1))));
    std::string text;
    std::size_t sink = 0;
    const double encodeSeconds = BestSeconds(runs, [&] {
        text = Base64Encode(std::string_view(input.bytes));
        sink += text.size();
    });
    std::string decoded;
    const double decodeSeconds = BestSeconds(runs, [&] {
        decoded = Base64Decode(text);
        sink += decoded.size();
    });
    if (decoded != input.bytes) {
        std::fprintf(stderr, "%s: decoding did not give the input back\n", input.name.c_str());
        return false;
    }
    const double megabytes = double(input.bytes.size()) / kMegabyte;
    std::printf("input=%s bytes=%zu encode_MBps=%.1f decode_MBps=%.1f runs=%d check=%zu\n", input.name.c_str(),
                input.bytes.size(), megabytes / encodeSeconds, megabytes / decodeSeconds, runs, sink % 10);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<Input> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--reuse-memory") {
#if defined(__GLIBC__)
            mallopt(M_MMAP_MAX, 0);
            mallopt(M_TRIM_THRESHOLD, INT_MAX);
            continue;
#else
            std::fprintf(stderr, "--reuse-memory needs glibc\n");
            return 2;
#endif
        }
        std::ifstream file(argv[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        inputs.push_back({argv[i], std::string(std::istreambuf_iterator<char>(file), {})});
    }
    if (inputs.empty()) {
        inputs.push_back({"random-1MB", RandomBytes(1 << 20)});
        inputs.push_back({"random-32MB", RandomBytes(32 << 20)});
    }
    bool ok = true;
    for (const Input& input : inputs)
        ok = Measure(input) && ok;
    return ok ? 0 : 1;
}
