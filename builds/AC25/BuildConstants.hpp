// What sets the Archicad 25 build apart from the others.
#pragma once

namespace QuorRender::Build {

inline constexpr int kHostMajor = 25;
inline constexpr const char* kVersionLine = "CheckEnvironment | AC 25 | 22.0.0 | render-only-20261115-r35";
inline constexpr bool kReadsMenuItemText = false;
inline constexpr bool kAnswersPaletteMessage8 = false;
inline constexpr int kPngFileType = 22;
inline constexpr bool kReportsResModuleClosed = false;
inline constexpr bool kPrefersGetTempPath2 = false;

}  // namespace QuorRender::Build
