#include "Archicad/HostText.hpp"

#include <limits>
#include <stdexcept>

namespace QuorRender {

// UTF-8 rather than the host's default code page: every narrow text of the add-on is read back as UTF-8
// (key file, URLs, task ids), and the ANSI code page would turn other characters into '?'.
std::string HostTextToNarrow(const GS::UniString& text)
{
    return std::string(text.ToCStr(0, GS::MaxUIndex, GS::CC_UTF8, GS::ReplaceUnconvertible).Get());
}

GS::UniString NarrowToHostText(const std::string& text)
{
    return GS::UniString(text.c_str(), GS::CC_UTF8);
}

GS::UniString NulFreeTextToHostText(std::string_view text)
{
    if (text.size() > std::numeric_limits<GS::USize>::max())
        throw std::length_error("host text too long");
    return GS::UniString(text.data(), GS::USize(text.size()), GS::CC_UTF8);
}

}  // namespace QuorRender
