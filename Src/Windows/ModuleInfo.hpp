// The add-on's own module: its handle (for resources) and its file path.
#pragma once

#include <optional>
#include <string>

#include <windows.h>

namespace QuorRender {

// The module that holds this code, without taking a reference on it; nullopt when Windows cannot tell.
std::optional<HMODULE> OwnModule();

// The module's file path in UTF-8, never through the ANSI code page.
std::string ModuleFilePathUtf8(HMODULE module);

}  // namespace QuorRender
