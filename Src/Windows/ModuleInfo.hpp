// The add-on's own module: its handle (for resources) and its file path.
#pragma once

#include <filesystem>
#include <optional>

#include <windows.h>

namespace QuorRender {

// The module that holds this code, without taking a reference on it; nullopt when Windows cannot tell.
std::optional<HMODULE> OwnModule();

// The module's file path (null: the program's); nullopt when Windows cannot tell it or cuts it off.
std::optional<std::filesystem::path> ModuleFilePath(HMODULE module);

}  // namespace QuorRender
