// Which files of the folder that a page came from the page link serves, and as what.
#pragma once

#include <string>

namespace HostSim {

// %XX sequences as the bytes they stand for; anything else as it is.
std::string PercentDecoded(const std::string& text);

// "file:///Z:/a/b/index.html" (percent-encoded): the folder "Z:\a\b\" and the name "index.html". False for any
// other URL.
bool SplitFileUrl(const std::string& url, std::wstring& folder, std::string& name);

// One plain file name of the folder: no way out of it, and no name that Windows opens as a device ("COM1",
// "nul.txt"), which can block for ever.
bool IsPlainName(const std::string& name);

// The Content-Type that a file of that name goes with.
std::string ContentTypeOf(const std::string& name);

}  // namespace HostSim
