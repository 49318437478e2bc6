/*
 * Assembles page scripts from fixed heads and tails around a variable part. Text is escaped before
 * it enters a quoted literal, while picture bytes are encoded by an appender that writes into the
 * script string itself.
 */
#include "palettes/RenderPageScripts.hpp"

#include <utility>

#include "palettes/ScriptEscaping.hpp"
#include "relay/TextCodecs.hpp"

namespace QuorRender {

std::string ApiKeyScript(std::string_view key)
{
    const std::string escaped = EscapeScriptString(key);
    std::string script;
    // The escaped key goes in twice, once for each callback that takes it.
    script.reserve(kApiKeyScriptHead.size() + kApiKeyScriptMiddle.size() + kApiKeyScriptTail.size() +
                   2 * escaped.size());
    script += kApiKeyScriptHead;
    script += escaped;
    script += kApiKeyScriptMiddle;
    script += escaped;
    script += kApiKeyScriptTail;
    return script;
}

ImageScriptWriter::ImageScriptWriter(std::uint64_t expectedBytes)
{
    script.reserve(kImageScriptHead.size() + Base64EncodedLength(std::size_t(expectedBytes)) + kImageScriptTail.size());
    script += kImageScriptHead;
}

std::string ImageScriptWriter::Finish()
{
    // The encoder finishes before the tail is added, so its last characters land inside the
    // quotes.
    base64.Finish();
    script += kImageScriptTail;
    return std::move(script);
}

std::string ExportErrorScript(std::string_view errorCode)
{
    std::string script(kExportErrorScriptHead);
    script += EscapeScriptString(errorCode);
    script += kExportErrorScriptTail;
    return script;
}

}  // namespace QuorRender
