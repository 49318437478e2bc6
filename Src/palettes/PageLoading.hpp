// Each palette shows a local page from the folder "html" beside the add-on file, loaded as a file URL
// after the palette's bridge object is registered; a missing page gives a built-in error page instead.
#pragma once

#include <filesystem>
#include <string>

#include "DG/DG.hpp"
#include "palettes/PageProfile.hpp"

namespace QuorRender {

inline constexpr const wchar_t* kPageFolderName = L"html";

// The folder that holds the add-on file; empty when it cannot be found.
std::filesystem::path ModuleFolder();

// The file URL (ASCII) of a path: UTF-8, percent-encoded, "file:///" in front; empty for an empty path.
std::string LocalFileUrl(const std::wstring& path);

// Loads the profile's page from the html folder in `addOnFolder` (ModuleFolder; empty when that cannot be
// found), or its error page, into the browser: the second half of LoadLocalPage.
void LoadPageInto(DG::Browser& browser, const PageProfile& profile, const std::filesystem::path& addOnFolder);

// Any palette with RegisterJavaScriptBridge and a `browser` member. Called once, while it is created.
template <class PagePalette>
void LoadLocalPage(PagePalette& palette, const PageProfile& profile)
{
    palette.RegisterJavaScriptBridge();
    LoadPageInto(palette.browser, profile, ModuleFolder());
}

}  // namespace QuorRender
