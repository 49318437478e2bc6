/*
 * Builds file URLs byte by byte without decoding the UTF-8, so a multi-byte character becomes
 * several %XX groups.
 */
#include "palettes/FileUrl.hpp"

namespace QuorRender {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsKeptInUrl(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/' || byte == ':';
}

}  // namespace

std::string PercentEncodeUrlBytes(std::string_view bytes)
{
    std::string encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and its shifted value would
        // index before the digit table.
        const auto byte = static_cast<unsigned char>(c);
        if (IsKeptInUrl(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            // Byte 0xC3 has the halves 12 and 3 and gives %C3.
            encoded += kHexDigits[byte >> 4];
            encoded += kHexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

std::string FileUrlFromUtf8Path(std::string_view utf8Path)
{
    if (utf8Path.empty())
        return {};
    // A backslash byte never occurs inside a UTF-8 multi-byte sequence, so replacing bytes is safe.
    std::string slashed(utf8Path);
    for (char& c : slashed) {
        if (c == '\\')
            c = '/';
    }
    // Encoding comes after the slashes are turned, or a backslash would end up as %5C.
    return std::string(kFileUrlPrefix) + PercentEncodeUrlBytes(slashed);
}

}  // namespace QuorRender
