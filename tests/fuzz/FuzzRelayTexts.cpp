// The splitting of start and request texts over any bytes. A start text goes through HttpStart with an
// exchange that runs at once and echoes what it was handed: the id is everything before the first line
// feed, the request text everything after it, unchanged, and the result comes back once. The request
// text then splits into method, URL and body text that give back the request text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.hpp"
#include "relay/HttpTaskEngine.hpp"
#include "relay/RequestText.hpp"
#include "relay/TextCodecs.hpp"

namespace {

void CheckRequestText(std::string_view text)
{
    QuorRender::RequestTextParts parts;
    parts.method = "untouched";
    if (!QuorRender::SplitRequestText(text, parts)) {
        FUZZ_CHECK(text.find('\n') == std::string_view::npos);
        FUZZ_CHECK(parts.method == "untouched" && !parts.hasBody);
        return;
    }
    FUZZ_CHECK(parts.method.find('\n') == std::string_view::npos);
    FUZZ_CHECK(parts.url.find('\n') == std::string_view::npos);
    std::string joined = std::string(parts.method) + '\n' + std::string(parts.url);
    if (parts.hasBody)
        joined += '\n' + std::string(parts.bodyBase64);
    else
        FUZZ_CHECK(parts.bodyBase64.empty());
    FUZZ_CHECK(joined == text);
    (void)QuorRender::Base64Decode(parts.bodyBase64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string startText(reinterpret_cast<const char*>(data), size);
    std::string handedOver;
    int exchanges = 0;
    const QuorRender::HttpRelayPlatform platform{
        [&](const std::string& requestText) {
            ++exchanges;
            handedOver = requestText;
            return "200\n" + requestText;
        },
        [](std::function<void()> work) {
            work();
            return true;
        }};

    const std::string reply = QuorRender::HttpStart(startText, platform);
    const std::size_t lineFeed = startText.find('\n');
    if (lineFeed == std::string::npos) {
        FUZZ_CHECK(reply == QuorRender::kHttpBadStart);
        FUZZ_CHECK(exchanges == 0);
    } else if (lineFeed == 0) {
        FUZZ_CHECK(reply == QuorRender::kHttpEmptyId);
        FUZZ_CHECK(exchanges == 0);
    } else {
        FUZZ_CHECK(reply == QuorRender::kHttpStarted);
        FUZZ_CHECK(exchanges == 1);
        const std::string id = startText.substr(0, lineFeed);
        FUZZ_CHECK(handedOver == startText.substr(lineFeed + 1));
        FUZZ_CHECK(QuorRender::HttpPoll(id) == "200\n" + handedOver);
        FUZZ_CHECK(QuorRender::HttpPoll(id) == QuorRender::kHttpTaskNotFound);
    }
    CheckRequestText(lineFeed == std::string::npos ? startText : startText.substr(lineFeed + 1));
    return 0;
}
