#include "relay/TextCodecs.hpp"

#include <array>

namespace QuorRender {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr std::int8_t kNotInAlphabet = -1;

// Writes the encoding of `count` bytes into `out`, which has room for 4 * ((count + 2) / 3) characters.
void EncodeInto(const unsigned char* in, std::size_t count, char* out)
{
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const std::uint32_t group = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        *out++ = kAlphabet[group >> 18];
        *out++ = kAlphabet[(group >> 12) & 0x3F];
        *out++ = kAlphabet[(group >> 6) & 0x3F];
        *out++ = kAlphabet[group & 0x3F];
    }
    const std::size_t left = count - i;
    if (left == 1) {
        *out++ = kAlphabet[in[i] >> 2];
        *out++ = kAlphabet[(in[i] & 0x03) << 4];
        *out++ = kPad;
        *out++ = kPad;
    } else if (left == 2) {
        *out++ = kAlphabet[in[i] >> 2];
        *out++ = kAlphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)];
        *out++ = kAlphabet[(in[i + 1] & 0x0F) << 2];
        *out++ = kPad;
    }
}

std::string Encode(const unsigned char* in, std::size_t count)
{
    std::string out(4 * ((count + 2) / 3), '\0');
    EncodeInto(in, count, out.data());
    return out;
}

// Value of each byte in the alphabet, or kNotInAlphabet; built once, kept until exit.
const std::array<std::int8_t, 256>& DecodeTable()
{
    static const std::array<std::int8_t, 256> table = [] {
        std::array<std::int8_t, 256> values;
        values.fill(kNotInAlphabet);
        for (int value = 0; value < 64; ++value)
            values[static_cast<unsigned char>(kAlphabet[value])] = std::int8_t(value);
        return values;
    }();
    return table;
}

}  // namespace

std::string Base64Encode(std::string_view bytes)
{
    return Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Base64Encode(const std::vector<std::uint8_t>& bytes)
{
    return Encode(bytes.data(), bytes.size());
}

std::string Base64Decode(std::string_view text)
{
    const auto& table = DecodeTable();
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t accumulator = 0;
    int pendingBits = -8;
    for (const char c : text) {
        if (c == kPad)
            break;
        const std::int8_t value = table[static_cast<unsigned char>(c)];
        if (value == kNotInAlphabet)
            continue;
        accumulator = (accumulator << 6) | std::uint32_t(value);
        pendingBits += 6;
        if (pendingBits >= 0) {
            out.push_back(char((accumulator >> pendingBits) & 0xFF));
            pendingBits -= 8;
        }
    }
    return out;
}

}  // namespace QuorRender
