#include "relay/TextCodecs.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "relay/Base64Paths.hpp"

#if defined(__x86_64__) || defined(__i386__)
// GCC 12 takes the deliberately undefined register values in its own AVX-512 headers for uninitialised ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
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

// The wide paths ask for their input a little ahead of their reads, which otherwise wait on memory once input
// and output outgrow the nearer caches (at 1 MB already). A prefetch never faults, so the address may lie past
// the input's end: it is made as a number, not as a pointer.
constexpr std::uintptr_t kPrefetchAhead = 256;
inline void PrefetchAhead(const unsigned char* at)
{
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(at) + kPrefetchAhead), _MM_HINT_T0);
}

// Twelve bytes in each 128-bit lane become sixteen 6-bit values, one per byte, and each value its character
// (the method of W. Mula and D. Lemire, "Faster Base64 encoding and decoding using AVX2 instructions"). The
// character is the value plus an offset, looked up by an index: the value less 51 (0 for any value up to 51),
// plus one above 25. The offsets, by index: 'A' for 0 to 25, 'a' - 26 for 26 to 51, '0' - 52 for 52 to 61,
// '+' - 62 for 62 and '/' - 63 for 63.
#define QUOR_ENCODE_OFFSETS                                                                                    \
    'A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,   \
        '0' - 52, '+' - 62, '/' - 63, 0, 0
#define QUOR_ENCODE_LANES(vec, set1_8, set1_32, shuffle, and_, or_, mulhi, mullo, subs, cmpgt, sub, add, input,  \
                          result)                                                                              \
    {                                                                                                          \
        const vec shuffled = shuffle(input, order);                                                            \
        const vec values = or_(mulhi(and_(shuffled, set1_32(0x0FC0FC00)), set1_32(0x04000040)),                \
                               mullo(and_(shuffled, set1_32(0x003F03F0)), set1_32(0x01000010)));               \
        const vec index = sub(subs(values, set1_8(51)), cmpgt(values, set1_8(25)));                            \
        result = add(values, shuffle(offsets, index));                                                         \
    }

__attribute__((target("ssse3"))) std::size_t EncodeSsse3(const unsigned char* in, std::size_t count, char* out)
{
    const __m128i order = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m128i offsets = _mm_setr_epi8(QUOR_ENCODE_OFFSETS);
    std::size_t i = 0;
    // Each step reads 16 bytes and uses 12.
    for (; i + 16 <= count; i += 12, out += 16) {
        const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i result;
        QUOR_ENCODE_LANES(__m128i, _mm_set1_epi8, _mm_set1_epi32, _mm_shuffle_epi8, _mm_and_si128, _mm_or_si128,
                          _mm_mulhi_epu16, _mm_mullo_epi16, _mm_subs_epu8, _mm_cmpgt_epi8, _mm_sub_epi8, _mm_add_epi8,
                          input, result)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
    }
    return i;
}

__attribute__((target("avx2"))) std::size_t EncodeAvx2(const unsigned char* in, std::size_t count, char* out)
{
    // A block is read with one 32-byte load from 4 bytes before its first byte: the lower lane's twelve bytes
    // are that load's bytes 4 to 15, the upper lane's its bytes 16 to 27. The first block, which has nothing
    // before it, is read in halves.
    const __m256i order = _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14,  //
                                           1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i offsets = _mm256_broadcastsi128_si256(_mm_setr_epi8(QUOR_ENCODE_OFFSETS));
#define QUOR_AVX2_BLOCK(input, to)                                                                             \
    {                                                                                                          \
        const __m256i read = input;                                                                            \
        __m256i result;                                                                                        \
        QUOR_ENCODE_LANES(__m256i, _mm256_set1_epi8, _mm256_set1_epi32, _mm256_shuffle_epi8, _mm256_and_si256,  \
                          _mm256_or_si256, _mm256_mulhi_epu16, _mm256_mullo_epi16, _mm256_subs_epu8,            \
                          _mm256_cmpgt_epi8, _mm256_sub_epi8, _mm256_add_epi8, read, result)                    \
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), result);                                           \
    }
#define QUOR_AVX2_FROM(at) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + (at) - 4))
    if (count < 28)
        return 0;
    const __m128i lower = _mm_bslli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), 4);
    const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
    QUOR_AVX2_BLOCK(_mm256_inserti128_si256(_mm256_castsi128_si256(lower), upper, 1), out)
    std::size_t i = 24;
    out += 32;
    // Two blocks a step, then one; a block at i reads bytes i - 4 to i + 27. (With one block a step, the
    // loop's speed changed by a fifth with where its code happened to lie.)
    for (; i + 52 <= count; i += 48, out += 64) {
        PrefetchAhead(in + i);
        QUOR_AVX2_BLOCK(QUOR_AVX2_FROM(i), out)
        QUOR_AVX2_BLOCK(QUOR_AVX2_FROM(i + 24), out + 32)
    }
    for (; i + 28 <= count; i += 24, out += 32)
        QUOR_AVX2_BLOCK(QUOR_AVX2_FROM(i), out)
#undef QUOR_AVX2_FROM
#undef QUOR_AVX2_BLOCK
    return i;
}

#undef QUOR_ENCODE_LANES
#undef QUOR_ENCODE_OFFSETS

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
#define QUOR_AVX2_STEP __attribute__((target("avx2"), always_inline)) inline

// The values of a block's 32 characters; `misfits` gets a bit set for each character outside the alphabet.
QUOR_AVX2_STEP __m256i Avx2Values(const unsigned char* in, __m256i& misfits)
{
    QUOR_DECODE_TABLES(__m256i, QUOR_BOTH_LANES)
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(input, 4), nibble);
    misfits = _mm256_and_si256(_mm256_shuffle_epi8(kLowNibbleBits, _mm256_and_si256(input, nibble)),
                               _mm256_shuffle_epi8(kHighNibbleBits, high));
    const __m256i slash = _mm256_cmpeq_epi8(input, _mm256_set1_epi8('/'));
    return _mm256_add_epi8(input, _mm256_shuffle_epi8(kOffsets, _mm256_add_epi8(slash, high)));
}

// The 24 bytes of 32 values, followed by 8 bytes more.
QUOR_AVX2_STEP void Avx2Pack(__m256i values, char* out)
{
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i lanes = _mm256_shuffle_epi8(groups, QUOR_BOTH_LANES(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1,
                                                                      -1, -1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7)));
}

__attribute__((target("avx2"))) std::size_t DecodeAvx2(const unsigned char* in, std::size_t count, char* out,
                                                     std::size_t room)
{
    std::size_t i = 0, written = 0;
    // Two blocks at a time, with one test of both: each step writes 56 bytes, of which 48 are the output.
    for (; i + 64 <= count && written + 56 <= room; i += 64, written += 48, out += 48) {
        PrefetchAhead(in + i);
        __m256i misfits, moreMisfits;
        const __m256i values = Avx2Values(in + i, misfits), moreValues = Avx2Values(in + i + 32, moreMisfits);
        misfits = _mm256_or_si256(misfits, moreMisfits);
        if (!_mm256_testz_si256(misfits, misfits))
            break;
        Avx2Pack(values, out);
        Avx2Pack(moreValues, out + 24);
    }
    // Then one: each step writes 32 bytes, of which 24 are the output.
    for (; i + 32 <= count && written + 32 <= room; i += 32, written += 24, out += 24) {
        __m256i misfits;
        const __m256i values = Avx2Values(in + i, misfits);
        if (!_mm256_testz_si256(misfits, misfits))
            break;
        Avx2Pack(values, out);
    }
    return i;
}

#undef QUOR_AVX2_STEP
#undef QUOR_BOTH_LANES
#undef QUOR_DECODE_TABLES

// Byte permutes across the whole register: 48 bytes become 64 characters and 64 characters 48 bytes, each in a
// few instructions (W. Mula and D. Lemire, "Base64 encoding and decoding at almost the speed of a memory copy").
#define QUOR_AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// 64 bytes to load into a register: entry `at` from `entry(at)`.
template <typename Entry>
constexpr std::array<char, 64> ByteTable(Entry entry)
{
    std::array<char, 64> table{};
    for (int at = 0; at < 64; ++at)
        table[std::size_t(at)] = char(entry(at));
    return table;
}

QUOR_AVX512_VBMI std::size_t EncodeAvx512Vbmi(const unsigned char* in, std::size_t count, char* out)
{
    // Each group of three bytes b0 b1 b2 becomes the 32 bits b1 b0 b2 b1 (lowest byte first), from which the
    // multishift takes the 8 bits from bit 10, 4, 22 and 16 on: the group's four 6-bit values, in order.
    static constexpr auto kGroups = ByteTable([](int at) {
        constexpr int kPlace[] = {1, 0, 2, 1};
        return 3 * (at / 4) + kPlace[at % 4];
    });
    const __m512i groups = _mm512_loadu_si512(kGroups.data());
    const __m512i shifts = _mm512_set1_epi64(0x3036242A1016040A);
    const __m512i characters = _mm512_loadu_si512(kAlphabet);
    std::size_t i = 0;
    // Each step reads 64 bytes and uses 48. (A masked load of the 48 alone would keep the processor from
    // fetching the input ahead by itself.)
    for (; i + 64 <= count; i += 48, out += 64) {
        PrefetchAhead(in + i);
        const __m512i input = _mm512_loadu_si512(in + i);
        const __m512i values = _mm512_multishift_epi64_epi8(shifts, _mm512_permutexvar_epi8(groups, input));
        _mm512_storeu_si512(out, _mm512_permutexvar_epi8(values, characters));
    }
    return i;
}

QUOR_AVX512_VBMI std::size_t DecodeAvx512Vbmi(const unsigned char* in, std::size_t count, char* out,
                                             std::size_t room)
{
    // The value of each character below 128, or 0x80 for those outside the alphabet: first 0 to 63, then 64 to 127.
    static constexpr std::array<std::array<char, 64>, 2> kValues = [] {
        std::array<std::array<char, 64>, 2> values{};
        for (auto& half : values)
            half.fill(char(0x80));
        for (int value = 0; value < 64; ++value)
            values[std::size_t(kAlphabet[value] / 64)][std::size_t(kAlphabet[value] % 64)] = char(value);
        return values;
    }();
    // Bytes 2, 1 and 0 of each 32-bit group in turn: the 48 bytes of the output.
    static constexpr auto kPack = ByteTable([](int at) { return at < 48 ? 4 * (at / 3) + 2 - at % 3 : 0; });
    const __m512i low = _mm512_loadu_si512(kValues[0].data()), high = _mm512_loadu_si512(kValues[1].data());
    const __m512i pack = _mm512_loadu_si512(kPack.data());
    std::size_t i = 0;
    // Each step writes 64 bytes, of which 48 are the output.
    for (std::size_t written = 0; i + 64 <= count && written + 64 <= room; i += 64, written += 48, out += 48) {
        PrefetchAhead(in + i);
        const __m512i input = _mm512_loadu_si512(in + i);
        const __m512i values = _mm512_permutex2var_epi8(low, input, high);
        // A character of 0x80 or above has its own top bit set; any other outside the alphabet, its value's.
        if (_mm512_movepi8_mask(_mm512_or_si512(input, values)) != 0)
            break;
        const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
        const __m512i groups = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
        _mm512_storeu_si512(out, _mm512_permutexvar_epi8(pack, groups));
    }
    return i;
}

#undef QUOR_AVX512_VBMI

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
        case Base64Paths::Path::Avx512Vbmi: return {EncodeAvx512Vbmi, DecodeAvx512Vbmi};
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

// The output is written once, straight into the text's memory: never filled first. (The length that
// resize_and_overwrite hands to its operation is not used: libstdc++ 12 hands over the new capacity instead.)
void AppendEncoding(std::string& text, const unsigned char* in, std::size_t count, WideEncoder wide)
{
    const std::size_t start = text.size(), length = start + Base64EncodedLength(count);
    text.resize_and_overwrite(length, [&](char* begin, std::size_t) {
        char* out = begin + start;
        const std::size_t taken = wide != nullptr ? wide(in, count, out) : 0;
        EncodeInto(in + taken, count - taken, out + taken / 3 * 4);
        return length;
    });
}

std::string Encode(const unsigned char* in, std::size_t count, WideEncoder wide)
{
    std::string out;
    AppendEncoding(out, in, count, wide);
    return out;
}

// The characters from `at` to the next 64-byte boundary, when they are whole groups of four.
std::size_t GroupsToLine(const unsigned char* at)
{
    const std::size_t toLine = (64 - reinterpret_cast<std::uintptr_t>(at) % 64) % 64;
    return toLine % 4 == 0 ? toLine : 0;
}

// Decodes `count` characters into `out`, which has room for the longest output; returns the bytes written.
std::size_t DecodeInto(const unsigned char* in, std::size_t count, WideDecoder wide, char* out, std::size_t room)
{
    const auto& table = DecodeTable();
    const auto& groups = DecodeGroupTables().shifted;
    char* next = out;
    std::uint32_t accumulator = 0;
    int pendingBits = -8;
    std::size_t i = 0;
    while (i < count) {
        // With no bits pending, a group of four alphabet characters is exactly three bytes: take such
        // groups whole, and leave everything else to the character-by-character rule below.
        if (pendingBits == -8) {
            // Up to `end`; false where a character outside the alphabet (or a pad) ends the run.
            const auto takeGroups = [&](std::size_t end) {
                for (; i + 4 <= end; i += 4, next += 3) {
                    const std::uint32_t group = groups[0][in[i]] | groups[1][in[i + 1]] | groups[2][in[i + 2]] |
                                                groups[3][in[i + 3]];
                    if (group & kNotInGroup)
                        return false;
                    next[0] = char(group >> 16);
                    next[1] = char(group >> 8);
                    next[2] = char(group);
                }
                return true;
            };
            // The wide path reads whole cache lines fastest: the groups before the next line's start go first.
            if (wide != nullptr && takeGroups(std::min(count, i + GroupsToLine(in + i)))) {
                const std::size_t taken = wide(in + i, count - i, next, room - std::size_t(next - out));
                i += taken;
                next += taken / 4 * 3;
            }
            takeGroups(count);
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
    return std::size_t(next - out);
}

// `out` is overwritten, never filled first; memory it already holds is used again.
void DecodeInto(std::string_view text, WideDecoder wide, std::string& out)
{
    out.clear();
    // Every alphabet character gives 6 bits, so this holds the longest output.
    const std::size_t room = text.size() / 4 * 3 + 3;
    out.resize_and_overwrite(room, [&](char* begin, std::size_t) {
        return DecodeInto(reinterpret_cast<const unsigned char*>(text.data()), text.size(), wide, begin, room);
    });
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
        case Path::Avx512Vbmi:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vbmi");
#endif
        default: return false;
    }
}

Path Widest()
{
    for (const Path path : {Path::Avx512Vbmi, Path::Avx2, Path::Ssse3})
        if (Supported(path))
            return path;
    return Path::Portable;
}

const char* Name(Path path)
{
    switch (path) {
        case Path::Ssse3: return "SSSE3";
        case Path::Avx2: return "AVX2";
        case Path::Avx512Vbmi: return "AVX-512 VBMI";
        default: return "portable";
    }
}

std::string Encode(Path path, std::string_view bytes)
{
    return QuorRender::Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                              FunctionsOf(path).encode);
}

std::string Decode(Path path, std::string_view text) { return QuorRender::Decode(text, FunctionsOf(path).decode); }

void EncodeInto(Path path, std::string_view bytes, std::string& out)
{
    out.clear();
    AppendEncoding(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), FunctionsOf(path).encode);
}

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

void Base64Appender::Append(std::string_view bytes)
{
    if (heldCount > 0) {
        const std::size_t taken = bytes.copy(held + heldCount, sizeof held - heldCount);
        heldCount += taken;
        bytes.remove_prefix(taken);
        if (heldCount < sizeof held)
            return;
        AppendBase64(text, std::string_view(held, sizeof held));
        heldCount = 0;
    }
    const std::size_t whole = bytes.size() / 3 * 3;
    AppendBase64(text, bytes.substr(0, whole));
    heldCount = bytes.copy(held, sizeof held, whole);
}

void Base64Appender::Finish()
{
    AppendBase64(text, std::string_view(held, heldCount));
    heldCount = 0;
}

std::string Base64Decode(std::string_view text) { return Decode(text, Chosen().decode); }

}  // namespace QuorRender
