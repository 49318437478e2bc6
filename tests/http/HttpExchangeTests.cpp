// PerformHttpRequest against the tests' server (QR_HTTP_SERVER, "127.0.0.1:PORT") and a closed port
// (QR_HTTP_CLOSED_PORT), both set by test_http_relay.py.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "relay/HttpExchange.hpp"
#include "relay/TextCodecs.hpp"

namespace {

using QuorRender::Base64Decode;
using QuorRender::Base64Encode;
using QuorRender::PerformHttpRequest;

std::string EnvironmentText(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string Server()
{
    return EnvironmentText("QR_HTTP_SERVER");
}

std::string ServerUrl(const std::string& path)
{
    return "http://" + Server() + path;
}

struct Completed {
    std::string status;
    std::string body;
};

// Splits a completed exchange's result text; a failure text fails the test.
Completed ParseResult(const std::string& result)
{
    const std::size_t lineFeed = result.find('\n');
    EXPECT_NE(lineFeed, std::string::npos) << result;
    EXPECT_NE(result.substr(0, 3), "ERR") << result;
    if (lineFeed == std::string::npos)
        return {};
    return {result.substr(0, lineFeed), Base64Decode(result.substr(lineFeed + 1))};
}

// What /echo/ answers: the request line, the headers in the order received and the body.
struct Echo {
    std::string requestLine;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    const std::string* Header(const std::string& name) const
    {
        for (const auto& [headerName, value] : headers)
            if (headerName == name)
                return &value;
        return nullptr;
    }
};

Echo ParseEcho(const std::string& text)
{
    Echo echo;
    std::size_t at = text.find('\n');
    echo.requestLine = text.substr(0, at);
    while (at != std::string::npos && at + 1 < text.size() && text[at + 1] != '\n') {
        const std::size_t lineEnd = text.find('\n', at + 1);
        const std::string line = text.substr(at + 1, lineEnd - at - 1);
        const std::size_t colon = line.find(": ");
        echo.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        at = lineEnd;
    }
    if (at != std::string::npos && at + 2 <= text.size())
        echo.body = text.substr(at + 2);
    return echo;
}

Echo EchoOf(const std::string& requestText)
{
    const Completed completed = ParseResult(PerformHttpRequest(requestText));
    EXPECT_EQ(completed.status, "200");
    return ParseEcho(completed.body);
}

// What reaches the server: our two headers and what WinHTTP (Wine's) adds of its own: the user agent, the
// host, a length whenever the method is not GET or there is a body, and the connection.
std::vector<std::pair<std::string, std::string>> HeadersSent(std::optional<std::size_t> contentLength)
{
    std::vector<std::pair<std::string, std::string>> headers = {{"User-Agent", "QuorRender/22.0"}, {"Host", Server()}};
    if (contentLength)
        headers.emplace_back("Content-Length", std::to_string(*contentLength));
    headers.insert(headers.end(), {{"Connection", "Keep-Alive"},
                                   {"Content-Type", "application/json"},
                                   {"Accept", "application/json"}});
    return headers;
}

bool RunningUnderWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::string AllBytes(int repeat)
{
    std::string bytes;
    for (int r = 0; r < repeat; ++r)
        for (int b = 0; b < 256; ++b)
            bytes.push_back(char(b));
    return bytes;
}

TEST(PerformHttpRequestTest, RefusesMalformedRequestTexts)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "ERR\nbad request"},
        {"GET", "ERR\nbad request"},
        {"GET\n", "ERR\nempty url"},
        {"GET\n\nQUJD", "ERR\nempty url"},
        {"GET\nftp://127.0.0.1/file", "ERR\nbad url"},
        {"GET\nfile:///C:/windows/win.ini", "ERR\nbad url"},
        {"GET\nnot a url at all", "ERR\nbad url"},
    };
    for (const auto& [request, result] : cases)
        EXPECT_EQ(PerformHttpRequest(request), result) << "request text: " << request;
}

TEST(PerformHttpRequestTest, SendsTheMethodUnchanged)
{
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "put", "Quor"}) {
        const Echo echo = EchoOf(std::string(method) + "\n" + ServerUrl("/echo/method"));
        EXPECT_EQ(echo.requestLine, std::string(method) + " /echo/method");
    }
}

TEST(PerformHttpRequestTest, ObjectNameIsPathAndExtraInformation)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/echo/q?a=1&b=two%20words", "GET /echo/q?a=1&b=two%20words"},
        {"", "GET /"},
        {"/echo/q?", "GET /echo/q?"},
        // The fragment goes into the object name too; WinHTTP percent-encodes its '#' on the wire.
        {"/echo/f?x=1#part", "GET /echo/f?x=1%23part"},
    };
    for (const auto& [path, requestLine] : cases)
        EXPECT_EQ(EchoOf("GET\n" + ServerUrl(path)).requestLine, requestLine) << path;
}

TEST(PerformHttpRequestTest, SendsTheJsonHeadersAndNothingOfItsOwnBeyondThem)
{
    const std::string body = "{\"prompt\":\"a house\"}";
    const Echo echo = EchoOf("POST\n" + ServerUrl("/echo/headers") + "\n" + Base64Encode(body));
    EXPECT_EQ(echo.headers, HeadersSent(body.size()));
    EXPECT_EQ(echo.body, body);
}

TEST(PerformHttpRequestTest, CredentialsInTheUrlDoNotReachTheServer)
{
    const Echo echo = EchoOf("GET\nhttp://quoruser:s3cret@" + Server() + "/echo/credentials");
    EXPECT_EQ(echo.requestLine, "GET /echo/credentials");
    EXPECT_EQ(echo.headers, HeadersSent(std::nullopt));
    EXPECT_EQ(echo.Header("Authorization"), nullptr);
}

TEST(PerformHttpRequestTest, LineBreaksInTheBase64BodyDoNotChangeTheBytesSent)
{
    const std::string bytes = AllBytes(3);
    const std::string base64 = Base64Encode(bytes);
    std::string wrapped;
    for (std::size_t at = 0; at < base64.size(); at += 76)
        wrapped += base64.substr(at, 76) + (at % 152 == 0 ? "\n" : "\r\n");
    const Echo echo = EchoOf("PUT\n" + ServerUrl("/echo/wrapped") + "\n" + wrapped);
    EXPECT_EQ(echo.body, bytes);
    EXPECT_EQ(*echo.Header("Content-Length"), std::to_string(bytes.size()));
}

TEST(PerformHttpRequestTest, WithoutABodyLineSendsAnEmptyBodyWithBothHeaders)
{
    for (const std::string suffix : {"", "\n"}) {
        const Echo echo = EchoOf("POST\n" + ServerUrl("/echo/nobody") + suffix);
        EXPECT_EQ(echo.headers, HeadersSent(0));
        EXPECT_EQ(echo.body, "");
    }
}

TEST(PerformHttpRequestTest, DeliversErrorStatusesWithTheirBodies)
{
    for (const char* status : {"201", "404", "418", "500", "503"}) {
        EXPECT_EQ(PerformHttpRequest("GET\n" + ServerUrl(std::string("/status/") + status)),
                  std::string(status) + "\n" + Base64Encode(std::string("status ") + status + " body"));
    }
}

TEST(PerformHttpRequestTest, EmptyBodyGivesTheStatusAndALineFeedOnly)
{
    EXPECT_EQ(PerformHttpRequest("GET\n" + ServerUrl("/empty")), "200\n");
}

// The bytes of the server's /large/ and /stall/ bodies.
std::string PatternBytes(std::size_t size)
{
    std::string pattern(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        pattern[i] = char((i * 31 + i / 251) % 256);
    return pattern;
}

TEST(PerformHttpRequestTest, LargeBodyArrivesWhole)
{
    constexpr std::size_t kSize = 5 * 1024 * 1024;
    const std::string pattern = PatternBytes(kSize);
    const std::string result = PerformHttpRequest("GET\n" + ServerUrl("/large/" + std::to_string(kSize)));
    const std::string expected = "200\n" + Base64Encode(pattern);
    EXPECT_EQ(result.size(), expected.size());
    EXPECT_TRUE(result == expected) << "the body differs; it begins " << result.substr(0, 80);
}

TEST(PerformHttpRequestTest, NetworkFailuresGiveWinHttpErrorNumbers)
{
    // A 64-character label cannot be put into a DNS query, so the look-up fails without leaving the machine.
    const std::string unknownHost = std::string(64, 'q') + ".invalid";
    const std::pair<std::string, std::string> cases[] = {
        {"GET\nhttp://127.0.0.1:" + EnvironmentText("QR_HTTP_CLOSED_PORT") + "/", "ERR\nnetwork 12029"},
        {"GET\nhttp://" + unknownHost + "/", "ERR\nnetwork 12007"},
        {"GET\n" + ServerUrl("/close"), "ERR\nnetwork 12152"},
        // The secure flag is set for https: a plain HTTP server cannot complete the TLS handshake.
        {"GET\nhttps://" + Server() + "/echo/tls", "ERR\nnetwork 12157"},
    };
    for (const auto& [request, result] : cases)
        EXPECT_EQ(PerformHttpRequest(request), result) << "request text: " << request;
}

// A HEAD answer announces the length of a body it does not carry.
TEST(PerformHttpRequestTest, HeadAnswerHasAnEmptyBody)
{
    EXPECT_EQ(PerformHttpRequest("HEAD\n" + ServerUrl("/large/1000")), "200\n");
}

// Windows reports its own time-out number; Wine, whose wait for the headers is bounded by the receive-response
// option alone, reports WSAETIMEDOUT, and so it does for a read of the body.
std::string TimeOutResult()
{
    return RunningUnderWine() ? "ERR\nnetwork 10060" : "ERR\nnetwork 12002";
}

// The server falls silent after half the body for longer than the receive time-out (15 seconds, which this
// test takes) and shorter than WinHTTP's default (30): the half that came is no answer.
TEST(PerformHttpRequestTest, BodyStalledPastTheReceiveTimeOutEndsInTheTimeOut)
{
    constexpr std::size_t kHalf = 1000;
    EXPECT_EQ(PerformHttpRequest("GET\n" + ServerUrl("/stall/" + std::to_string(kHalf) + "/25")), TimeOutResult());
}

// Takes as long as the receive time-out, 15 seconds. Either way the worker is not held longer than that.
TEST(PerformHttpRequestTest, SilentServerEndsInTheReceiveTimeOut)
{
    EXPECT_EQ(PerformHttpRequest("GET\n" + ServerUrl("/delay/25")), TimeOutResult());
}

}  // namespace
