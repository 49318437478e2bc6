// The engine on Windows: PerformHttpRequest on the add-on's own worker threads, against the tests'
// server (QR_HTTP_SERVER, "127.0.0.1:PORT", set by test_http_relay.py).
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "relay/HttpTaskEngine.hpp"
#include "relay/HttpWorkerThread.hpp"
#include "relay/TextCodecs.hpp"
#include "RelayTestSupport.hpp"

namespace {

using QuorRender::HttpPoll;
using QuorRender::HttpStart;
using QuorRender::WinHttpRelayPlatform;
using QuorRenderTest::PollUntilDone;

std::string ServerUrl(const std::string& path)
{
    // getenv gives null when the variable is unset, and a std::string built from null is
    // undefined, hence the fallback address.
    const char* server = std::getenv("QR_HTTP_SERVER");
    return std::string("http://") + (server ? server : "127.0.0.1:9") + path;
}

TEST(WinHttpRelayTest, IdAloneStartsAndDeliversBadRequest)
{
    // An id with nothing after its line feed is still accepted; the empty request text fails in
    // the task, so the error comes with the poll and not with the start.
    ASSERT_EQ(HttpStart("alone\n", WinHttpRelayPlatform()), "STARTED");
    EXPECT_EQ(PollUntilDone(HttpPoll, "alone"), "ERR\nbad request");
    // The poll that handed over the result also ended the task, so the same id is unknown from
    // then on.
    EXPECT_EQ(HttpPoll("alone"), "ERR\ntask not found");
}

TEST(WinHttpRelayTest, DeliversTheExchangeOfEachStart)
{
    ASSERT_EQ(HttpStart("relay-status\nGET\n" + ServerUrl("/status/404"), WinHttpRelayPlatform()), "STARTED");
    EXPECT_EQ(PollUntilDone(HttpPoll, "relay-status"), "404\n" + QuorRender::Base64Encode("status 404 body"));
}

// One worker thread and one connection per start, all at once.
TEST(WinHttpRelayTest, ThousandStartsAreEachDeliveredOnce)
{
    constexpr int kTasks = 1000;
    std::vector<std::string> ids;
    // Every start comes before the first poll, so the tasks "load-0" to "load-999" overlap as far
    // as the server lets them.
    for (int i = 0; i < kTasks; ++i) {
        ids.push_back("load-" + std::to_string(i));
        ASSERT_EQ(HttpStart(ids.back() + "\nGET\n" + ServerUrl("/echo/" + ids.back()), WinHttpRelayPlatform()),
                  "STARTED");
    }
    for (const std::string& id : ids) {
        const std::string result = PollUntilDone(HttpPoll, id);
        ASSERT_EQ(result.substr(0, 4), "200\n") << id << ": " << result;
        // The first 4 characters are "200\n". The echoed path carries the id, so a reply handed to
        // the wrong task shows here.
        const std::string echo = QuorRender::Base64Decode(result.substr(4));
        EXPECT_EQ(echo.substr(0, echo.find('\n')), "GET /echo/" + id);
        EXPECT_EQ(HttpPoll(id), "ERR\ntask not found");
    }
}

}  // namespace
