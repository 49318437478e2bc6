// What sets the Archicad 26 build apart from the others.
#pragma once

namespace QuorRender::Build {

inline constexpr int kHostMajor = 26;
inline constexpr const char* kVersionLine = "CheckEnvironment | AC 26 | 22.0.0 | render-only-20261115-r35";
inline constexpr bool kReadsMenuItemText = false;
inline constexpr bool kAnswersPaletteMessage8 = false;
inline constexpr int kPngFileType = 22;
inline constexpr bool kReportsResModuleClosed = false;
inline constexpr bool kPrefersGetTempPath2 = false;

}  // namespace QuorRender::Build
