// The URL encoding of a local page's path over any bytes: only letters, digits and - . _ ~ / : stand
// unencoded, every escape is % and two upper-case hex digits, and percent-decoding gives the bytes back
// (with each backslash of a path turned into a slash behind "file:///").
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.hpp"
#include "palettes/FileUrl.hpp"

namespace {

constexpr std::string_view kKept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/:";
constexpr std::string_view kUpperHex = "0123456789ABCDEF";

// The bytes behind an encoded text; every character must be a kept one or a complete upper-case escape.
std::string PercentDecode(std::string_view encoded)
{
    std::string bytes;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            FUZZ_CHECK(kKept.find(encoded[i]) != std::string_view::npos);
            bytes += encoded[i];
            continue;
        }
        FUZZ_CHECK(i + 2 < encoded.size());
        const std::size_t high = kUpperHex.find(encoded[i + 1]);
        const std::size_t low = kUpperHex.find(encoded[i + 2]);
        FUZZ_CHECK(high != std::string_view::npos && low != std::string_view::npos);
        const char byte = char(high * 16 + low);
        // A byte that could have stood for itself is never escaped.
        FUZZ_CHECK(kKept.find(byte) == std::string_view::npos);
        bytes += byte;
        i += 2;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(PercentDecode(QuorRender::PercentEncodeUrlBytes(bytes)) == bytes);

    const std::string url = QuorRender::FileUrlFromUtf8Path(bytes);
    if (bytes.empty()) {
        FUZZ_CHECK(url.empty());
        return 0;
    }
    FUZZ_CHECK(url.rfind(QuorRender::kFileUrlPrefix, 0) == 0);
    std::string slashed(bytes);
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    FUZZ_CHECK(PercentDecode(std::string_view(url).substr(QuorRender::kFileUrlPrefix.size())) == slashed);
    return 0;
}
