// The per-user folder of the product: it holds the diagnostic log and the API key file.
#pragma once

#include <filesystem>

namespace QuorRender {

inline constexpr const wchar_t* kProductFolderName = L"QuorRender";

// The user's temporary folder, of any length. Raises std::filesystem::filesystem_error naming
// "temp_directory_path" when the system cannot tell it or it is not an existing directory.
std::filesystem::path TempFolder();

// "APPDATA" joined with "QuorRender", or the temporary folder joined with it when "APPDATA" is unset,
// empty or 260 characters or longer. Computed afresh on every call; nothing is created. Raises as
// TempFolder does.
std::filesystem::path ProductFolder();

// Creates `folder` (ProductFolder's answer) readable by the user alone, with its missing parents as the system
// makes them; an existing folder is left as it is. True when the folder is there afterwards. Never raises.
bool CreateProductFolder(const std::filesystem::path& folder);

}  // namespace QuorRender
