// Throughput of Base64Encode and Base64Decode beside memcpy of the same output, timed in rounds, so that
// bench/base64/run.py can time its peers (coreutils, Python, this program built another way) in the same rounds,
// interleaved with these figures; and the time of reading a file and encoding it (the bare core of the view
// capture). One JSON object per line on standard output:
//   base64_bench                         reads commands on standard input, one a line:
//     size MB                            takes MB MB (2^20 bytes) of random bytes and their Base64, checks that
//                                        every codec gives them, and answers {"path": ..., "calls": N}
//     round                              times every figure once at that size, each as N calls in a row:
//                                        {"seconds": {FIGURE: seconds a call, ...}}
//   base64_bench --read-encode RUNS FILE {"read_encode_ms": X, ...} (and, under Windows, "read_encode_utf16_ms")
// "fresh" figures give each call a new output, as the add-on does (one fresh output per capture or response);
// "reused" ones write into memory that earlier calls have touched, which takes the cost of the system's first
// touch of new pages out. memcpy copies the output's size (the text's for encoding, the bytes' for decoding)
// into memory allocated the same way: a new std::string, or the same reused one.
#include "relay/Base64Paths.hpp"
#include "relay/TextCodecs.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#ifdef QUOR_BASE64_BEFORE
// The codec as it stood before it wrote its output unfilled and had its AVX-512 path: the commit named in
// bench/base64/before-commit, built under this namespace. It was measured at 0.63 and 0.86 of the best SIMD Base64
// library's speed (encode, decode; 1 MB, fresh output), so ours against it says where ours stands against that
// library, which is not on this machine.
namespace QuorBefore {
std::string Base64Encode(std::string_view bytes);
std::string Base64Encode(const std::vector<std::uint8_t>& bytes);
void AppendBase64(std::string& text, const std::vector<std::uint8_t>& bytes);
std::string Base64Decode(std::string_view text);
namespace Base64Paths {
enum class Path { Portable, Ssse3, Avx2 };
Path Widest();
const char* Name(Path path);
void DecodeInto(Path path, std::string_view text, std::string& out);
}  // namespace Base64Paths
}  // namespace QuorBefore
#endif

using namespace QuorRender;

namespace {

constexpr std::size_t kMegabyte = std::size_t(1) << 20;
// A round times each figure over at least this much data, so that a figure at 1 MB is not one short call.
constexpr std::size_t kBytesPerFigure = 8 * kMegabyte;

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
double Seconds(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t sink = 0;

// The inputs of one size, the outputs that reused figures write into, and every figure.
class Figures {
public:
    explicit Figures(std::size_t size)
        : bytes_(RandomBytes(size)), vector_(bytes_.begin(), bytes_.end()),
          text_(Base64Encode(std::string_view(bytes_))), calls_(std::max<std::size_t>(1, kBytesPerFigure / size))
    {
        reusedText_.reserve(text_.size());
        reusedBytes_.reserve(bytes_.size() + 3);
        // The memcpy figures copy what the codec figures give: the text for encoding, the bytes for decoding.
        Add("memcpy fresh text", text_, [this] { Keep(std::string(text_)); });
        Add("memcpy fresh bytes", bytes_, [this] { Keep(std::string(bytes_)); });
        Add("memcpy reused text", text_, [this] { Keep(reusedText_.assign(text_)); });
        Add("memcpy reused bytes", bytes_, [this] { Keep(reusedBytes_.assign(bytes_)); });
        Add("Base64Encode byte string", text_, [this] { Keep(Base64Encode(std::string_view(bytes_))); });
        Add("Base64Encode byte vector", text_, [this] { Keep(Base64Encode(vector_)); });
        Add("Base64Decode", bytes_, [this] { Keep(Base64Decode(text_)); });
        Add("Base64Encode reused", text_, [this] {
            reusedText_.clear();
            AppendBase64(reusedText_, vector_);
            Keep(reusedText_);
        });
        Add("Base64Decode reused", bytes_, [this] {
            Base64Paths::DecodeInto(Base64Paths::Widest(), text_, reusedBytes_);
            Keep(reusedBytes_);
        });
#ifdef QUOR_BASE64_BEFORE
        Add("before Base64Encode byte string", text_,
            [this] { Keep(QuorBefore::Base64Encode(std::string_view(bytes_))); });
        Add("before Base64Encode byte vector", text_, [this] { Keep(QuorBefore::Base64Encode(vector_)); });
        Add("before Base64Decode", bytes_, [this] { Keep(QuorBefore::Base64Decode(text_)); });
        Add("before Base64Encode reused", text_, [this] {
            reusedText_.clear();
            QuorBefore::AppendBase64(reusedText_, vector_);
            Keep(reusedText_);
        });
        Add("before Base64Decode reused", bytes_, [this] {
            QuorBefore::Base64Paths::DecodeInto(QuorBefore::Base64Paths::Widest(), text_, reusedBytes_);
            Keep(reusedBytes_);
        });
#endif
        using Base64Paths::Path;
        for (const Path path : {Path::Portable, Path::Ssse3, Path::Avx2, Path::Avx512Vbmi}) {
            if (!Base64Paths::Supported(path))
                continue;
            const std::string name = Base64Paths::Name(path);
            Add(name + " encode reused", text_, [this, path] {
                Base64Paths::EncodeInto(path, bytes_, reusedText_);
                Keep(reusedText_);
            });
            Add(name + " decode reused", bytes_, [this, path] {
                Base64Paths::DecodeInto(path, text_, reusedBytes_);
                Keep(reusedBytes_);
            });
        }
    }

    // Each figure once, checking that it gives what it should.
    bool Check()
    {
        for (const Figure& figure : figures_) {
            expected_ = &figure.gives;
            matched_ = true;
            figure.work();
            if (!matched_) {
                std::fprintf(stderr, "%zu bytes: %s did not give what it should\n", bytes_.size(), figure.name.c_str());
                return false;
            }
        }
        expected_ = nullptr;
        return true;
    }

    void PrintRound()
    {
        std::string line = "{\"seconds\": {";
        for (const Figure& figure : figures_) {
            const double seconds = Seconds([&] {
                for (std::size_t call = 0; call < calls_; ++call)
                    figure.work();
            });
            char entry[160];
            std::snprintf(entry, sizeof entry, "%s\"%s\": %.9f", line.back() == '{' ? "" : ", ", figure.name.c_str(),
                          seconds / double(calls_));
            line += entry;
        }
        std::printf("%s}}\n", line.c_str());
    }

    std::size_t Calls() const { return calls_; }

private:
    struct Figure {
        std::string name;
        const std::string& gives;
        std::function<void()> work;
    };

    void Add(std::string name, const std::string& gives, std::function<void()> work)
    {
        figures_.push_back({std::move(name), gives, std::move(work)});
    }

    void Keep(const std::string& output)
    {
        if (expected_ != nullptr && output != *expected_)
            matched_ = false;
        sink += output.size() + std::size_t(output.empty() ? 0 : output[output.size() / 2]);
    }

    const std::string bytes_;
    const std::vector<std::uint8_t> vector_;
    const std::string text_;
    const std::size_t calls_;
    std::string reusedText_, reusedBytes_;
    std::vector<Figure> figures_;
    const std::string* expected_ = nullptr;
    bool matched_ = true;
};

int Serve()
{
    std::unique_ptr<Figures> figures;
    for (std::string command; std::getline(std::cin, command);) {
        if (command.starts_with("size ")) {
            figures.reset();
            figures = std::make_unique<Figures>(std::size_t(std::atoi(command.c_str() + 5)) * kMegabyte);
            if (!figures->Check())
                return 1;
            std::printf("{\"path\": \"%s\", \"calls\": %zu", Base64Paths::Name(Base64Paths::Widest()),
                        figures->Calls());
#ifdef QUOR_BASE64_BEFORE
            std::printf(", \"before_path\": \"%s\"", QuorBefore::Base64Paths::Name(QuorBefore::Base64Paths::Widest()));
#endif
            std::printf("}\n");
        } else if (command == "round" && figures) {
            figures->PrintRound();
        } else {
            std::fprintf(stderr, "unknown command: %s\n", command.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    std::fprintf(stderr, "check %zu\n", sink % 10);
    return 0;
}

template <typename Work>
double MedianSeconds(int runs, Work&& work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run)
        times.push_back(Seconds(work));
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[std::size_t(runs / 2)];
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
    if (argc == 4 && std::string_view(argv[1]) == "--read-encode")
        return ReadAndEncode(std::max(1, std::atoi(argv[2])), argv[3]);
    if (argc == 1)
        return Serve();
    std::fprintf(stderr, "usage: base64_bench (commands on standard input) | --read-encode RUNS FILE\n");
    return 2;
}
