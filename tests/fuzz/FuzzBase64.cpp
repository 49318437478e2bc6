// Base64Decode over any text never fails and agrees with a plain reading of its rule (stop at the first
// pad, skip what is outside the alphabet, drop a trailing group of fewer than 8 bits), and so does every path
// the processor runs; the decode of an encode is the input, and the encode is padded standard-alphabet text of
// the expected length, the same by every path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.hpp"
#include "relay/Base64Paths.hpp"
#include "relay/TextCodecs.hpp"

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string PlainDecode(std::string_view text)
{
    std::string bytes;
    std::uint32_t bits = 0;
    int pending = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        const std::size_t value = kAlphabet.find(c);
        if (value == std::string_view::npos)
            continue;
        bits = (bits << 6 | std::uint32_t(value)) & 0xFFFFFF;
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            bytes += char((bits >> pending) & 0xFF);
        }
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace Paths = QuorRender::Base64Paths;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string decoded = PlainDecode(input);
    FUZZ_CHECK(QuorRender::Base64Decode(input) == decoded);
    // Every path this processor runs, the input also at another place relative to a 64-byte line (where the
    // wide decoders start their blocks), encodes and decodes as the portable one does.
    std::string moved(size % 64, '\0');
    moved.append(input);
    const std::string_view elsewhere = std::string_view(moved).substr(size % 64);
    const std::string portable = Paths::Encode(Paths::Path::Portable, input);
    for (const Paths::Path path :
         {Paths::Path::Portable, Paths::Path::Ssse3, Paths::Path::Avx2, Paths::Path::Avx512Vbmi}) {
        if (!Paths::Supported(path))
            continue;
        FUZZ_CHECK(Paths::Decode(path, input) == decoded);
        FUZZ_CHECK(Paths::Decode(path, elsewhere) == decoded);
        FUZZ_CHECK(Paths::Encode(path, input) == portable);
        FUZZ_CHECK(Paths::Encode(path, elsewhere) == portable);
    }

    const std::string encoded = QuorRender::Base64Encode(input);
    FUZZ_CHECK(encoded == portable);
    FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
    const std::size_t pads = size % 3 == 0 ? 0 : 3 - size % 3;
    const std::string_view body = std::string_view(encoded).substr(0, encoded.size() - pads);
    FUZZ_CHECK(body.find_first_not_of(kAlphabet) == std::string_view::npos);
    FUZZ_CHECK(encoded.substr(body.size()) == std::string(pads, '='));
    FUZZ_CHECK(QuorRender::Base64Decode(encoded) == input);
    return 0;
}
