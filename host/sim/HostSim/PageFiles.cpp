/*
 * Splits the URL of a local page into folder and file name, decides which names may be read from
 * such a folder, and picks a content type by the name's ending. PageOps splits a loaded URL with
 * SplitFileUrl and keeps the folder; PageLink later decodes the name in a request, checks it with
 * IsPlainName and only then joins it to that folder. The functions keep no state between calls.
 */
#include "HostSim/PageFiles.hpp"

#include <cctype>

#include "HostSim/JsonText.hpp"

namespace HostSim {
namespace {

// isxdigit is defined for unsigned char values; a UTF-8 byte above 0x7F would be negative where
// char is signed.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Windows opens these as devices in every folder, also with an extension ("nul.txt") or blanks before it
// ("COM1 .js").
bool IsDeviceName(const std::string& name)
{
    std::string base = AsciiLowered(name.substr(0, name.find('.')));
    // "COM1 .js" came through the line above as "com1 " and becomes "com1" here. With nothing but
    // blanks the search gives npos, which plus 1 wraps to 0, so the whole text goes.
    base.erase(base.find_last_not_of(' ') + 1);
    for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"}) {
        if (base == device)
            return true;
    }
    if (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0)
        return false;
    const std::string number = base.substr(3);
    // A digit, or the superscripts one to three (in UTF-8), which Windows takes as digits here.
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

std::string PercentDecoded(const std::string& text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A sequence cut off at the end, such as "%4", stays as it is. Decoded bytes are not read
        // again: "%2520" gives "%20".
        if (text[i] == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) {
            decoded += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

bool SplitFileUrl(const std::string& url, std::wstring& folder, std::string& name)
{
    const std::string scheme = "file:///";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return false;
    // Decoded before the last separator is looked for, so "a%2Fb.html" splits into the folder "a\"
    // and the name "b.html".
    std::string path = PercentDecoded(url.substr(scheme.size()));
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string::npos)
        return false;
    // The trailing separator stays, since PageLink appends the name directly.
    folder = WideOf(path.substr(0, slash + 1));
    name = path.substr(slash + 1);
    return true;
}

bool IsPlainName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name[0] == '.')
        return false;
    // Refusing the colon also keeps out drive letters and alternate streams ("a.js:x").
    return name.find_first_of("/\\:*?\"<>|") == std::string::npos && !IsDeviceName(name);
}

std::string ContentTypeOf(const std::string& name)
{
    // Case counts here: "A.HTML" falls through to the octet-stream type.
    const auto endsWith = [&](const char* tail) {
        const std::string suffix = tail;
        return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith(".html"))
        return "text/html; charset=utf-8";
    if (endsWith(".js"))
        return "text/javascript; charset=utf-8";
    if (endsWith(".css"))
        return "text/css; charset=utf-8";
    if (endsWith(".png"))
        return "image/png";
    if (endsWith(".svg"))
        return "image/svg+xml";
    return "application/octet-stream";
}

}  // namespace HostSim
