/*
 * Folds a palette's GUID into 32 bits; the words are unsigned, so 0xFFFFFFFF plus 2 wraps to 1.
 */
#include "Main/PaletteControls.hpp"

#include <cstring>

namespace QuorRender {

std::int32_t PaletteReferenceId(const GS::Guid& guid)
{
    std::uint32_t words[4];
    std::memcpy(words, &guid, sizeof words);
    return std::int32_t(words[0] + words[1] + words[2] + words[3]);
}

}  // namespace QuorRender
