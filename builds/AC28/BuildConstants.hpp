// What sets the Archicad 28 build apart from the others.
#pragma once

namespace QuorRender::Build {

inline constexpr int kHostMajor = 28;
inline constexpr const char* kVersionLine = "CheckEnvironment | AC 28 | 22.0.0 | render-only-20261115-r35";
inline constexpr bool kReadsMenuItemText = true;
inline constexpr bool kAnswersPaletteMessage8 = false;
inline constexpr int kPngFileType = 16;
inline constexpr bool kReportsResModuleClosed = false;
inline constexpr bool kPrefersGetTempPath2 = false;

}  // namespace QuorRender::Build
