#include "relay/TextCodecs.hpp"

#include <array>
#include <cstring>

namespace QuorRender {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr std::int8_t kNotInAlphabet = -1;

// Two alphabet characters for each 12-bit value, so that a group of three bytes takes two lookups.
struct PairTable {
    std::array<char, 2 * 4096> chars{};
    constexpr PairTable()
    {
        for (std::size_t value = 0; value < 4096; ++value) {
            chars[2 * value] = kAlphabet[value >> 6];
            chars[2 * value + 1] = kAlphabet[value & 0x3F];
        }
    }
};
constexpr PairTable kPairs;

// Writes the encoding of `count` bytes into `out`, which has room for 4 * ((count + 2) / 3) characters.
void EncodeInto(const unsigned char* in, std::size_t count, char* out)
{
    const char* pairs = kPairs.chars.data();
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3, out += 4) {
        const std::uint32_t group = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        std::memcpy(out, pairs + 2 * (group >> 12), 2);
        std::memcpy(out + 2, pairs + 2 * (group & 0xFFF), 2);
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

// For the run of whole groups of four alphabet characters: the value of a character already shifted to
// its place in the group's 24 bits, one table per place. Anything else (pad included) sets bits above 24.
constexpr std::uint32_t kNotInGroup = 0xFF000000u;
struct GroupTables {
    std::array<std::array<std::uint32_t, 256>, 4> shifted;
};

const GroupTables& DecodeGroupTables()
{
    static const GroupTables tables = [] {
        const auto& values = DecodeTable();
        GroupTables built;
        for (int place = 0; place < 4; ++place)
            for (int c = 0; c < 256; ++c)
                built.shifted[place][c] =
                    values[c] == kNotInAlphabet ? kNotInGroup : std::uint32_t(values[c]) << (6 * (3 - place));
        return built;
    }();
    return tables;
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
    const auto& groups = DecodeGroupTables().shifted;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t count = text.size();
    // Every alphabet character gives 6 bits, so this holds the longest output.
    std::string out(count / 4 * 3 + 3, '\0');
    char* next = out.data();
    std::uint32_t accumulator = 0;
    int pendingBits = -8;
    std::size_t i = 0;
    while (i < count) {
        // With no bits pending, a group of four alphabet characters is exactly three bytes: take such
        // groups whole, and leave everything else to the character-by-character rule below.
        if (pendingBits == -8) {
            for (; i + 4 <= count; i += 4, next += 3) {
                const std::uint32_t group = groups[0][in[i]] | groups[1][in[i + 1]] | groups[2][in[i + 2]] |
                                            groups[3][in[i + 3]];
                if (group & kNotInGroup)
                    break;
                next[0] = char(group >> 16);
                next[1] = char(group >> 8);
                next[2] = char(group);
            }
            if (i == count)
                break;
        }
        const unsigned char c = in[i++];
        if (c == kPad)
            break;
        const std::int8_t value = table[c];
        if (value == kNotInAlphabet)
            continue;
        accumulator = (accumulator << 6) | std::uint32_t(value);
        pendingBits += 6;
        if (pendingBits >= 0) {
            *next++ = char((accumulator >> pendingBits) & 0xFF);
            pendingBits -= 8;
        }
    }
    out.resize(std::size_t(next - out.data()));
    return out;
}

}  // namespace QuorRender
