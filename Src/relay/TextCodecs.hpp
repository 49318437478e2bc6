// Base64 (RFC 4648, standard alphabet) for picture data and HTTP bodies. No Windows, no host types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QuorRender {

// Padded output, no line breaks: 4 characters for each started group of 3 bytes.
constexpr std::size_t Base64EncodedLength(std::size_t byteCount) { return 4 * ((byteCount + 2) / 3); }
std::string Base64Encode(std::string_view bytes);
std::string Base64Encode(const std::vector<std::uint8_t>& bytes);
// Append Base64Encode(bytes) to `text`, for a text that carries the Base64 among other characters.
void AppendBase64(std::string& text, std::string_view bytes);
void AppendBase64(std::string& text, const std::vector<std::uint8_t>& bytes);

// Appends to `text` the Base64 of bytes that come in pieces of any length, as AppendBase64 of them all at once
// would: what a piece leaves of a group of three waits for the next piece, and Finish pads the last group.
class Base64Appender {
public:
    explicit Base64Appender(std::string& text) : text(text) {}
    Base64Appender(const Base64Appender&) = delete;
    Base64Appender& operator=(const Base64Appender&) = delete;

    void Append(std::string_view bytes);
    // Nothing is to be appended after it.
    void Finish();

private:
    std::string& text;
    char held[3] = {};
    std::size_t heldCount = 0;
};

// Lenient: stops at the first '=', skips every character outside the alphabet (blanks, line breaks,
// '-' and '_' included) and drops a trailing group of fewer than 8 bits.
std::string Base64Decode(std::string_view text);

}  // namespace QuorRender
