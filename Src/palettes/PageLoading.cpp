/*
 * Finds the add-on's folder, builds the path of a palette's page below it and loads that page as a
 * file URL. When the page is not found, the browser gets a generated error page and a failure
 * report carries the path that was tried.
 */
#include "palettes/PageLoading.hpp"

#include <windows.h>

#include <optional>

#include "Archicad/HostServices.hpp"
#include "Archicad/HostText.hpp"
#include "Windows/Files.hpp"
#include "Windows/ModuleInfo.hpp"
#include "Windows/WideText.hpp"
#include "palettes/FileUrl.hpp"

namespace QuorRender {

namespace fs = std::filesystem;

fs::path ModuleFolder()
{
    const std::optional<HMODULE> module = OwnModule();
    if (!module || *module == nullptr)
        return {};
    const std::optional<fs::path> file = ModuleFilePath(*module);
    return file ? file->parent_path() : fs::path();
}

std::string LocalFileUrl(const std::wstring& path)
{
    return FileUrlFromUtf8Path(WideToUtf8(path));
}

void LoadPageInto(DG::Browser& browser, const PageProfile& profile, const fs::path& addOnFolder)
{
    const fs::path page = addOnFolder / kPageFolderName / profile.pageFileName;
    // With an empty folder the page path is relative, so the test would look below the current
    // directory; profiles with this flag go straight to the error page.
    const bool skipTest = addOnFolder.empty() && profile.emptyFolderCountsAsMissing;
    if (!skipTest && EntryExists(page)) {
        const std::string url = LocalFileUrl(page.wstring());
        if (profile.loadingReport != nullptr)
            Host::WriteReport(Host::kReportInformation, profile.loadingReport, url.c_str());
        // The URL is plain ASCII after percent-encoding, so the default code page cannot garble
        // it.
        browser.LoadURL(GS::UniString(url.c_str(), GS::CC_Default));
        return;
    }
    const std::string utf8Path = WideToUtf8(page.wstring());
    browser.LoadHTML(NarrowToHostText(ErrorPageHtml(profile, utf8Path)));
    Host::WriteReport(Host::kReportFailure, profile.missingReport, utf8Path.c_str());
}

}  // namespace QuorRender
