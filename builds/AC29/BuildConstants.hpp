// What sets the Archicad 29 build apart from the others.
#pragma once

namespace QuorRender::Build {

inline constexpr int kHostMajor = 29;
inline constexpr const char* kVersionLine = "CheckEnvironment | AC 29 | 22.0.0 | render-only-20261115-r35";
inline constexpr bool kReadsMenuItemText = true;
inline constexpr bool kAnswersPaletteMessage8 = true;
inline constexpr int kPngFileType = 16;
inline constexpr bool kReportsResModuleClosed = true;
inline constexpr bool kPrefersGetTempPath2 = true;

}  // namespace QuorRender::Build
