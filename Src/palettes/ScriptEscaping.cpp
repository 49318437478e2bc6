/*
 * Copies text byte by byte into a new string, replacing the characters that would end or break a
 * quoted literal.
 */
#include "palettes/ScriptEscaping.hpp"

namespace QuorRender {
namespace {

// Room for a few escapes before the first reallocation.
constexpr std::size_t kEscapeReserve = 32;

}  // namespace

std::string EscapeScriptString(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size() + kEscapeReserve);
    // A single pass over the input never escapes its own backslashes again: the three bytes a'b
    // become the four bytes a\'b.
    for (const char byte : text) {
        switch (byte) {
            case '\\': escaped += "\\\\"; break;
            case '\'': escaped += "\\'"; break;
            case '"': escaped += "\\\""; break;
            case '\r': escaped += "\\r"; break;
            case '\n': escaped += "\\n"; break;
            case '\t': escaped += "\\t"; break;
            default: escaped += byte; break;
        }
    }
    return escaped;
}

}  // namespace QuorRender
