#include "palettes/RenderPageScripts.hpp"

#include "palettes/ScriptEscaping.hpp"
#include "relay/TextCodecs.hpp"

namespace QuorRender {

std::string ApiKeyScript(std::string_view key)
{
    const std::string escaped = EscapeScriptString(key);
    std::string script;
    script.reserve(kApiKeyScriptHead.size() + kApiKeyScriptMiddle.size() + kApiKeyScriptTail.size() +
                   2 * escaped.size());
    script += kApiKeyScriptHead;
    script += escaped;
    script += kApiKeyScriptMiddle;
    script += escaped;
    script += kApiKeyScriptTail;
    return script;
}

std::string ImageScriptOfPng(const std::vector<std::uint8_t>& png)
{
    std::string script;
    script.reserve(kImageScriptHead.size() + Base64EncodedLength(png.size()) + kImageScriptTail.size());
    script += kImageScriptHead;
    AppendBase64(script, png);
    script += kImageScriptTail;
    return script;
}

std::string ExportErrorScript(std::string_view errorCode)
{
    std::string script(kExportErrorScriptHead);
    script += EscapeScriptString(errorCode);
    script += kExportErrorScriptTail;
    return script;
}

}  // namespace QuorRender
