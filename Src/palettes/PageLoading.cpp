#include "palettes/PageLoading.hpp"

#include <windows.h>

#include <system_error>
#include <vector>

#include "Archicad/HostServices.hpp"
#include "Archicad/HostText.hpp"
#include "Windows/ModuleInfo.hpp"
#include "Windows/WideText.hpp"
#include "palettes/FileUrl.hpp"

namespace QuorRender {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kModulePathUnits = 32768;

// Any kind of entry counts. A status error of any kind (not found, access denied, a bad name) counts as
// absent: the error page then names the path.
bool PageEntryExists(const fs::path& page)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(page, error));
}

}  // namespace

fs::path ModuleFolder()
{
    const std::optional<HMODULE> module = OwnModule();
    if (!module || *module == nullptr)
        return {};
    std::vector<wchar_t> fileName(kModulePathUnits, L'\0');
    const DWORD length = GetModuleFileNameW(*module, fileName.data(), kModulePathUnits);
    if (length == 0 || length >= kModulePathUnits)
        return {};
    return fs::path(std::wstring(fileName.data(), length)).parent_path();
}

std::string LocalFileUrl(const std::wstring& path)
{
    return FileUrlFromUtf8Path(WideToUtf8(path));
}

void LoadPageInto(DG::Browser& browser, const PageProfile& profile, const fs::path& addOnFolder)
{
    const fs::path page = addOnFolder / kPageFolderName / profile.pageFileName;
    const bool skipTest = addOnFolder.empty() && profile.emptyFolderCountsAsMissing;
    if (!skipTest && PageEntryExists(page)) {
        const std::string url = LocalFileUrl(page.wstring());
        if (profile.loadingReport != nullptr)
            Host::WriteReport(Host::kReportInformation, profile.loadingReport, url.c_str());
        browser.LoadURL(GS::UniString(url.c_str(), GS::CC_Default));
        return;
    }
    const std::string utf8Path = WideToUtf8(page.wstring());
    browser.LoadHTML(NarrowToHostText(ErrorPageHtml(profile, utf8Path)));
    Host::WriteReport(Host::kReportFailure, profile.missingReport, utf8Path.c_str());
}

}  // namespace QuorRender
