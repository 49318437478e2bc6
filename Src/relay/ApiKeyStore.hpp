// The user's API key for the rendering service, kept in one per-user file protected by Windows' data
// protection (current user's scope).
#pragma once

#include <filesystem>

#include "GSRoot/UniString.hpp"

namespace QuorRender {

inline constexpr const wchar_t* kKeyFileName = L"apikey.txt";

// The stored key, empty when none is stored or it cannot be read. Never raises.
GS::UniString ReadApiKey();

// Stores the key without surrounding blanks, tabs and line breaks. True only when the new key file is in
// place; otherwise the previous file stays as it was. Never raises.
bool SaveApiKeyToStore(const GS::UniString& key);

// The product folder; raises std::filesystem::filesystem_error as ProductFolder does.
std::filesystem::path KeyFolder();

// KeyFolder joined with "apikey.txt"; raises as KeyFolder does.
std::filesystem::path KeyFilePath();

}  // namespace QuorRender
