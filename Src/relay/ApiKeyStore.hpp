// The user's API key for the rendering service, kept in one per-user file protected by Windows' data
// protection (current user's scope).
#pragma once

#include <filesystem>

#include "GSRoot/UniString.hpp"

namespace QuorRender {

inline constexpr const wchar_t* kKeyFileName = L"apikey.txt";

// The stored key, empty when none is stored or it cannot be read. Never raises.
GS::UniString ReadApiKey();

// Stores the key without surrounding blanks, tabs and line breaks, in a file the user alone may read (as the
// product folder, when this makes it). True only when the key file holds the new key. A save that fails leaves
// the previous file as it was, unless it failed while writing the file in place, which it does only when another
// program holds the file open and so refuses its replacement. Never raises.
bool SaveApiKeyToStore(const GS::UniString& key);

// The product folder; raises std::filesystem::filesystem_error as ProductFolder does.
std::filesystem::path KeyFolder();

// KeyFolder joined with "apikey.txt"; raises as KeyFolder does.
std::filesystem::path KeyFilePath();

}  // namespace QuorRender
