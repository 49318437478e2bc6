#include "Main/PaletteControls.hpp"

#include <cstring>

#include "BuildConstants.hpp"
#include "Host/HostBoundary.hpp"

namespace QuorRender {
namespace {

enum PaletteMessage : std::int32_t {
    kQueryVisible = 7,
    kQueryDockFlags = 8,
};

constexpr std::int32_t kDockFlagsAnswer = 3;

// The host's questions that have an answer while no palette exists; the palettes handle the rest.
GSErr AnswerPaletteQuery(std::int32_t message, void* param)
{
    if (param == nullptr)
        return AddOn::NoError;
    if (message == kQueryVisible) {
        const std::uint8_t visible = 0;
        std::memcpy(param, &visible, sizeof visible);
    } else if (message == kQueryDockFlags && Build::kAnswersPaletteMessage8) {
        std::memcpy(param, &kDockFlagsAnswer, sizeof kDockFlagsAnswer);
    }
    return AddOn::NoError;
}

}  // namespace

std::int32_t PaletteReferenceId(const GS::Guid& guid)
{
    std::uint32_t words[4];
    std::memcpy(words, &guid, sizeof words);
    return std::int32_t(words[0] + words[1] + words[2] + words[3]);
}

GSErr RenderPaletteControl(std::int32_t, std::int32_t message, void* param)
{
    return Host::GuardHostCall("RenderPaletteControl", AddOn::NoError,
                               [&] { return AnswerPaletteQuery(message, param); });
}

GSErr KeyPaletteControl(std::int32_t, std::int32_t message, void* param)
{
    return Host::GuardHostCall("KeyPaletteControl", AddOn::NoError,
                               [&] { return AnswerPaletteQuery(message, param); });
}

}  // namespace QuorRender
