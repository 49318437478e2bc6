// Every script the add-on runs in the render page. Each guards itself, so that a page without the named
// callback ignores it. No Windows, no host types: the scripts are built as UTF-8 text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "relay/TextCodecs.hpp"

namespace QuorRender {

inline constexpr const char* kKeyDialogScript = "window.showArchicadKeyDialog && window.showArchicadKeyDialog();";
inline constexpr const char* kExportStartedScript =
    "window.onArchicadExportStarted && window.onArchicadExportStarted();";

inline constexpr std::string_view kImageScriptHead = "window.receiveArchicadImage && window.receiveArchicadImage('";
inline constexpr std::string_view kImageScriptTail = "');";
inline constexpr std::string_view kExportErrorScriptHead =
    "window.onArchicadExportError && window.onArchicadExportError('";
inline constexpr std::string_view kExportErrorScriptTail = "');";

inline constexpr std::string_view kApiKeyScriptHead = "if (window.setApiKey) { window.setApiKey('";
inline constexpr std::string_view kApiKeyScriptMiddle = "'); } if (window.onArchicadApiKey) { window.onArchicadApiKey('";
inline constexpr std::string_view kApiKeyScriptTail =
    "'); } if (window.reloadArchicadApiKey) { window.reloadArchicadApiKey(); }";

// The stored key, escaped, for setApiKey and onArchicadApiKey; then reloadArchicadApiKey.
std::string ApiKeyScript(std::string_view key);

// The picture script, made as the picture's bytes come in pieces of any length: their Base64 (which needs no
// escaping) is encoded straight into it, without a separate copy of the bytes or of the Base64 text.
class ImageScriptWriter {
public:
    // With room for the script of `expectedBytes` (more or fewer may come).
    explicit ImageScriptWriter(std::uint64_t expectedBytes);
    void Append(std::string_view bytes) { base64.Append(bytes); }
    // The whole script, taken out of the writer; nothing is to be appended after it.
    std::string Finish();

private:
    std::string script;
    Base64Appender base64{script};
};

std::string ExportErrorScript(std::string_view errorCode);

}  // namespace QuorRender
