#include "relay/TextCodecs.hpp"

#include <array>
#include <cstring>

#include "relay/Base64Paths.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUOR_BASE64_WIDE 1
#endif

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

// Writes the encoding of `count` bytes into `out`, which has room for Base64EncodedLength(count) characters.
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

// A wide path encodes the longest prefix of whole blocks it can (returning the bytes it took; the output
// holds 4 characters for each 3 of them) and decodes the longest prefix of whole blocks made only of
// alphabet characters (returning the characters it took; the output holds 3 bytes for each 4). Whatever is
// left goes the portable way, so the wide paths change nothing but the speed.
using WideEncoder = std::size_t (*)(const unsigned char* in, std::size_t count, char* out);
using WideDecoder = std::size_t (*)(const unsigned char* in, std::size_t count, char* out, std::size_t room);

#ifdef QUOR_BASE64_WIDE

// Twelve bytes in each 128-bit lane become sixteen 6-bit values, one per byte (the method of W. Mula and
// D. Lemire, "Faster Base64 encoding and decoding using AVX2 instructions").
#define QUOR_ENCODE_LANES(vec, set1, shuffle, and_, or_, mulhi, mullo, subs, cmpgt, add, input, result)        \
    {                                                                                                          \
        const vec shuffled = shuffle(input, kEncodeShuffle);                                                   \
        const vec values = or_(mulhi(and_(shuffled, set1(0x0FC0FC00)), set1(0x04000040)),                      \
                               mullo(and_(shuffled, set1(0x003F03F0)), set1(0x01000010)));                     \
        vec offsetIndex = subs(values, kFiftyOne);                                                             \
        offsetIndex = or_(offsetIndex, and_(cmpgt(kTwentySix, values), kThirteen));                            \
        result = add(shuffle(kEncodeOffsets, offsetIndex), values);                                            \
    }

__attribute__((target("ssse3"))) std::size_t EncodeSsse3(const unsigned char* in, std::size_t count, char* out)
{
    const __m128i kEncodeShuffle = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    const __m128i kEncodeOffsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                                 '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62,
                                                 '/' - 63, 'A', 0, 0);
    const __m128i kFiftyOne = _mm_set1_epi8(51), kTwentySix = _mm_set1_epi8(26), kThirteen = _mm_set1_epi8(13);
    std::size_t i = 0;
    // Each step reads 16 bytes and uses 12.
    for (; i + 16 <= count; i += 12, out += 16) {
        const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i result;
        QUOR_ENCODE_LANES(__m128i, _mm_set1_epi32, _mm_shuffle_epi8, _mm_and_si128, _mm_or_si128, _mm_mulhi_epu16,
                          _mm_mullo_epi16, _mm_subs_epu8, _mm_cmpgt_epi8, _mm_add_epi8, input, result)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
    }
    return i;
}

__attribute__((target("avx2"))) std::size_t EncodeAvx2(const unsigned char* in, std::size_t count, char* out)
{
    const __m256i kEncodeShuffle = _mm256_broadcastsi128_si256(
        _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
    const __m256i kEncodeOffsets = _mm256_broadcastsi128_si256(
        _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                      '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0));
    const __m256i kFiftyOne = _mm256_set1_epi8(51), kTwentySix = _mm256_set1_epi8(26),
                  kThirteen = _mm256_set1_epi8(13);
    std::size_t i = 0;
    // Each step reads bytes i to i + 27 and uses 24: twelve for each lane.
    for (; i + 28 <= count; i += 24, out += 32) {
        const __m256i input = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12)), 1);
        __m256i result;
        QUOR_ENCODE_LANES(__m256i, _mm256_set1_epi32, _mm256_shuffle_epi8, _mm256_and_si256, _mm256_or_si256,
                          _mm256_mulhi_epu16, _mm256_mullo_epi16, _mm256_subs_epu8, _mm256_cmpgt_epi8,
                          _mm256_add_epi8, input, result)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
    }
    return i;
}

#undef QUOR_ENCODE_LANES

// Validation by the two nibbles of each character: a character is in the alphabet exactly when its two table
// entries share no bit. The high nibble then gives the offset from character to value; '/' is the one
// character whose nibble's offset differs from its neighbours', and gets its own.
#define QUOR_DECODE_TABLES(vec, setr16)                                                                          \
    const vec kLowNibbleBits = setr16(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,   \
                                      0x1B, 0x1B, 0x1B, 0x1A);                                                  \
    const vec kHighNibbleBits = setr16(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,  \
                                       0x10, 0x10, 0x10, 0x10);                                                 \
    const vec kOffsets = setr16(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);

__attribute__((target("ssse3"))) std::size_t DecodeSsse3(const unsigned char* in, std::size_t count, char* out,
                                                       std::size_t room)
{
    QUOR_DECODE_TABLES(__m128i, _mm_setr_epi8)
    const __m128i kPack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m128i kNibble = _mm_set1_epi8(0x0F), kSlash = _mm_set1_epi8('/');
    std::size_t i = 0;
    // Each step writes 16 bytes, of which 12 are the output.
    for (std::size_t written = 0; i + 16 <= count && written + 16 <= room; i += 16, written += 12, out += 12) {
        const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i high = _mm_and_si128(_mm_srli_epi32(input, 4), kNibble);
        const __m128i bits = _mm_and_si128(_mm_shuffle_epi8(kLowNibbleBits, _mm_and_si128(input, kNibble)),
                                           _mm_shuffle_epi8(kHighNibbleBits, high));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bits, _mm_setzero_si128())) != 0xFFFF)
            break;
        const __m128i offsets = _mm_shuffle_epi8(kOffsets, _mm_add_epi8(_mm_cmpeq_epi8(input, kSlash), high));
        const __m128i values = _mm_add_epi8(input, offsets);
        const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
        const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(groups, kPack));
    }
    return i;
}

#define QUOR_BOTH_LANES(...) _mm256_broadcastsi128_si256(_mm_setr_epi8(__VA_ARGS__))

__attribute__((target("avx2"))) std::size_t DecodeAvx2(const unsigned char* in, std::size_t count, char* out,
                                                     std::size_t room)
{
    QUOR_DECODE_TABLES(__m256i, QUOR_BOTH_LANES)
    const __m256i kPack = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    const __m256i kJoinLanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const __m256i kNibble = _mm256_set1_epi8(0x0F), kSlash = _mm256_set1_epi8('/');
    std::size_t i = 0;
    // Each step writes 32 bytes, of which 24 are the output.
    for (std::size_t written = 0; i + 32 <= count && written + 32 <= room; i += 32, written += 24, out += 24) {
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(input, 4), kNibble);
        const __m256i bits = _mm256_and_si256(_mm256_shuffle_epi8(kLowNibbleBits, _mm256_and_si256(input, kNibble)),
                                              _mm256_shuffle_epi8(kHighNibbleBits, high));
        if (!_mm256_testz_si256(bits, bits))
            break;
        const __m256i offsets =
            _mm256_shuffle_epi8(kOffsets, _mm256_add_epi8(_mm256_cmpeq_epi8(input, kSlash), high));
        const __m256i values = _mm256_add_epi8(input, offsets);
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, kPack), kJoinLanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
    }
    return i;
}

#undef QUOR_BOTH_LANES
#undef QUOR_DECODE_TABLES

#endif  // QUOR_BASE64_WIDE

struct PathFunctions {
    WideEncoder encode;
    WideDecoder decode;
};

PathFunctions FunctionsOf(Base64Paths::Path path)
{
    switch (path) {
#ifdef QUOR_BASE64_WIDE
        case Base64Paths::Path::Ssse3: return {EncodeSsse3, DecodeSsse3};
        case Base64Paths::Path::Avx2: return {EncodeAvx2, DecodeAvx2};
#endif
        default: return {nullptr, nullptr};
    }
}

// The widest path that this processor and the system run, chosen once.
const PathFunctions& Chosen()
{
    static const PathFunctions chosen = FunctionsOf(Base64Paths::Widest());
    return chosen;
}

void AppendEncoding(std::string& text, const unsigned char* in, std::size_t count, WideEncoder wide)
{
    const std::size_t start = text.size();
    text.resize(start + Base64EncodedLength(count));
    char* out = text.data() + start;
    const std::size_t taken = wide != nullptr ? wide(in, count, out) : 0;
    EncodeInto(in + taken, count - taken, out + taken / 3 * 4);
}

std::string Encode(const unsigned char* in, std::size_t count, WideEncoder wide)
{
    std::string out;
    AppendEncoding(out, in, count, wide);
    return out;
}

// `out` is overwritten; memory it already holds is used again.
void DecodeInto(std::string_view text, WideDecoder wide, std::string& out)
{
    const auto& table = DecodeTable();
    const auto& groups = DecodeGroupTables().shifted;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t count = text.size();
    // Every alphabet character gives 6 bits, so this holds the longest output.
    out.resize(count / 4 * 3 + 3);
    char* next = out.data();
    std::uint32_t accumulator = 0;
    int pendingBits = -8;
    std::size_t i = 0;
    while (i < count) {
        // With no bits pending, a group of four alphabet characters is exactly three bytes: take such
        // groups whole, and leave everything else to the character-by-character rule below.
        if (pendingBits == -8) {
            if (wide != nullptr) {
                const std::size_t taken =
                    wide(in + i, count - i, next, out.size() - std::size_t(next - out.data()));
                i += taken;
                next += taken / 4 * 3;
            }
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
}

std::string Decode(std::string_view text, WideDecoder wide)
{
    std::string out;
    DecodeInto(text, wide, out);
    return out;
}

}  // namespace

namespace Base64Paths {

bool Supported(Path path)
{
#ifdef QUOR_BASE64_WIDE
    // Safe to call again; needed when this runs before the runtime's own constructors have.
    __builtin_cpu_init();
#endif
    switch (path) {
        case Path::Portable: return true;
#ifdef QUOR_BASE64_WIDE
        case Path::Ssse3: return __builtin_cpu_supports("ssse3");
        case Path::Avx2: return __builtin_cpu_supports("avx2");
#endif
        default: return false;
    }
}

Path Widest()
{
    for (const Path path : {Path::Avx2, Path::Ssse3})
        if (Supported(path))
            return path;
    return Path::Portable;
}

const char* Name(Path path)
{
    switch (path) {
        case Path::Ssse3: return "SSSE3";
        case Path::Avx2: return "AVX2";
        default: return "portable";
    }
}

std::string Encode(Path path, std::string_view bytes)
{
    return QuorRender::Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                              FunctionsOf(path).encode);
}

std::string Decode(Path path, std::string_view text) { return QuorRender::Decode(text, FunctionsOf(path).decode); }

void DecodeInto(Path path, std::string_view text, std::string& out)
{
    QuorRender::DecodeInto(text, FunctionsOf(path).decode, out);
}

}  // namespace Base64Paths

std::string Base64Encode(std::string_view bytes)
{
    return Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), Chosen().encode);
}

std::string Base64Encode(const std::vector<std::uint8_t>& bytes)
{
    return Encode(bytes.data(), bytes.size(), Chosen().encode);
}

void AppendBase64(std::string& text, std::string_view bytes)
{
    AppendEncoding(text, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), Chosen().encode);
}

void AppendBase64(std::string& text, const std::vector<std::uint8_t>& bytes)
{
    AppendEncoding(text, bytes.data(), bytes.size(), Chosen().encode);
}

std::string Base64Decode(std::string_view text) { return Decode(text, Chosen().decode); }

}  // namespace QuorRender
