// The relay against a local server: HttpStart and HttpPoll (polled without delay, as fast as a page could) beside
// the same requests made directly with WinHTTP. One JSON object per line on standard output.
//   relay_bench latency PORT COUNT    per-request microseconds of GET /small, each way, the ways taking turns
//                                     (medians): the relay, a direct WinHTTP loop, and that loop on a thread
//                                     started for it with std::thread (as any program would start one)
//   relay_bench burst PORT COUNT      COUNT requests started at once through HttpStart: milliseconds until the
//                                     last is delivered, peak threads, peak working set above the start's
//   relay_bench body PORT             then one line per line of standard input: "relay SIZE" (GET /large/SIZE
//                                     through the relay to its result text) or "direct SIZE" (a direct WinHTTP loop
//                                     reading the body into memory sized from Content-Length, 1 MB reads);
//                                     each answers {"ms": X}, so that run.py can time them in turns with others
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BuildConstants.hpp"
#include "relay/HttpTaskEngine.hpp"
#include "relay/HttpWorkerThread.hpp"

using namespace QuorRender;

namespace {

using Clock = std::chrono::steady_clock;

// What the timed work read, kept so that the compiler cannot drop the work.
std::size_t sink = 0;

struct HandleCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using WinHttpHandle = std::unique_ptr<void, HandleCloser>;

double Median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

double MicrosecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The session as the relay opens its own: the same user agent, proxy setting and time-outs.
HINTERNET DirectSession()
{
    static const HINTERNET session = [] {
        HINTERNET opened = WinHttpOpen(QuorRender::Build::kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        WinHttpSetTimeouts(opened, 5000, 5000, 10000, 15000);
        DWORD receive = 15000;
        WinHttpSetOption(opened, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive, sizeof receive);
        return opened;
    }();
    return session;
}

// The request made as the relay makes it (connection, request, the two JSON headers), answered.
struct DirectRequest {
    WinHttpHandle connection;
    WinHttpHandle request;
};

DirectRequest DirectRequestOf(int port, const std::wstring& path)
{
    DirectRequest made;
    made.connection.reset(WinHttpConnect(DirectSession(), L"127.0.0.1", INTERNET_PORT(port), 0));
    made.request.reset(WinHttpOpenRequest(made.connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    static const wchar_t headers[] = L"Content-Type: application/json\r\nAccept: application/json\r\n";
    if (!WinHttpSendRequest(made.request.get(), headers, DWORD(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(made.request.get(), nullptr)) {
        std::fprintf(stderr, "direct request failed: %lu\n", GetLastError());
        std::exit(1);
    }
    return made;
}

// One GET with the body read as WinHTTP offers it, each piece as large as it says is ready. Returns the body.
std::string DirectGet(int port, const std::wstring& path)
{
    const DirectRequest made = DirectRequestOf(port, path);
    std::string body;
    for (;;) {
        DWORD want = 0;
        if (!WinHttpQueryDataAvailable(made.request.get(), &want) || want == 0)
            break;
        const std::size_t before = body.size();
        body.resize(before + want);
        DWORD got = 0;
        const bool ok = WinHttpReadData(made.request.get(), body.data() + before, want, &got);
        body.resize(before + (ok ? got : 0));
        if (!ok || got == 0)
            break;
    }
    return body;
}

// One GET with the body read in 1 MB reads straight into memory sized from Content-Length, not filled first.
// Returns the bytes read.
std::size_t DirectGetSized(int port, const std::wstring& path)
{
    const DirectRequest made = DirectRequestOf(port, path);
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(made.request.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text,
                             &size, WINHTTP_NO_HEADER_INDEX)) {
        std::fprintf(stderr, "no Content-Length\n");
        std::exit(1);
    }
    const std::size_t length = std::size_t(_wtoi64(text));
    const auto body = std::make_unique_for_overwrite<char[]>(length);
    std::size_t filled = 0;
    while (filled < length) {
        DWORD got = 0;
        const DWORD want = DWORD(std::min<std::size_t>(length - filled, 1 << 20));
        if (!WinHttpReadData(made.request.get(), body.get() + filled, want, &got) || got == 0)
            break;
        filled += got;
    }
    if (filled > 0)
        sink += std::size_t(body[filled / 2]);
    return filled;
}

// Appended rather than joined with operator+, which GCC 12 warns about wrongly (-Wrestrict).
std::string TaskId(const char* prefix, int number)
{
    std::string id(prefix);
    id += std::to_string(number);
    return id;
}

std::string StartText(const std::string& id, int port, const std::string& path)
{
    return id + "\nGET\nhttp://127.0.0.1:" + std::to_string(port) + path;
}

// Through HttpStart, then HttpPoll without pause until the result comes.
std::string Relayed(const std::string& id, int port, const std::string& path)
{
    if (HttpStart(StartText(id, port, path), WinHttpRelayPlatform()) != kHttpStarted) {
        std::fprintf(stderr, "HttpStart refused\n");
        std::exit(1);
    }
    for (;;) {
        std::string reply = HttpPoll(id);
        if (reply != kHttpPending)
            return reply;
    }
}

std::uint32_t OwnThreads()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    std::uint32_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
        entry.dwSize = sizeof entry;
    }
    CloseHandle(snapshot);
    return count;
}

PROCESS_MEMORY_COUNTERS Memory()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

int Latency(int port, int count)
{
    // The first of each opens the session and the connection pool; it is not part of the figure.
    Relayed("warm", port, "/small");
    DirectGet(port, L"/small");
    std::vector<double> relay, direct, directOnThread;
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        const std::string reply = Relayed(TaskId("r", i), port, "/small");
        relay.push_back(MicrosecondsSince(start));
        if (reply.rfind("200\n", 0) != 0) {
            std::fprintf(stderr, "relay: %s\n", reply.c_str());
            return 1;
        }
        start = Clock::now();
        DirectGet(port, L"/small");
        direct.push_back(MicrosecondsSince(start));
        // The same on a thread started for it, the way any program starts one, and waited for.
        start = Clock::now();
        std::atomic<bool> finished{false};
        std::thread thread([&] {
            DirectGet(port, L"/small");
            finished = true;
        });
        thread.detach();
        while (!finished)
            ;
        directOnThread.push_back(MicrosecondsSince(start));
    }
    std::printf("{\"relay_us\": %.1f, \"direct_us\": %.1f, \"direct_on_new_thread_us\": %.1f}\n", Median(relay),
                Median(direct), Median(directOnThread));
    return 0;
}

int Burst(int port, int count)
{
    Relayed("warm", port, "/small");
    const PROCESS_MEMORY_COUNTERS before = Memory();
    std::atomic<bool> running{true};
    std::atomic<std::uint32_t> peakThreads{OwnThreads()};
    std::thread sampler([&] {
        while (running) {
            peakThreads = std::max(peakThreads.load(), OwnThreads());
            Sleep(20);
        }
    });
    const auto start = Clock::now();
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
        ids.push_back(TaskId("b", i));
        if (HttpStart(StartText(ids.back(), port, "/small"), WinHttpRelayPlatform()) != kHttpStarted) {
            std::fprintf(stderr, "HttpStart refused\n");
            return 1;
        }
    }
    int failed = 0;
    while (!ids.empty()) {
        for (std::size_t i = 0; i < ids.size();) {
            const std::string reply = HttpPoll(ids[i]);
            if (reply == kHttpPending) {
                ++i;
                continue;
            }
            failed += reply.rfind("200\n", 0) != 0;
            ids[i] = ids.back();
            ids.pop_back();
        }
    }
    const double ms = MicrosecondsSince(start) / 1e3;
    running = false;
    sampler.join();
    const PROCESS_MEMORY_COUNTERS after = Memory();
    std::printf("{\"all_delivered_ms\": %.1f, \"failed\": %d, \"peak_threads\": %u, \"peak_memory_above_start\": %llu}\n",
                ms, failed, unsigned(peakThreads.load()),
                static_cast<unsigned long long>(after.PeakWorkingSetSize - before.WorkingSetSize));
    return 0;
}

int Body(int port)
{
    DirectGet(port, L"/small");
    Relayed("warm", port, "/small");
    std::string command;
    std::size_t size = 0;
    for (int run = 0; std::cin >> command >> size; ++run) {
        const std::string path = "/large/" + std::to_string(size);
        const auto start = Clock::now();
        if (command == "relay") {
            const std::string reply = Relayed(TaskId("body", run), port, path);
            if (reply.size() != 4 + (size + 2) / 3 * 4) {
                std::fprintf(stderr, "relay: a result of %zu characters\n", reply.size());
                return 1;
            }
        } else if (command == "direct") {
            const std::size_t read = DirectGetSized(port, std::wstring(path.begin(), path.end()));
            if (read != size) {
                std::fprintf(stderr, "direct: %zu bytes\n", read);
                return 1;
            }
        } else {
            std::fprintf(stderr, "unknown command: %s\n", command.c_str());
            return 2;
        }
        std::printf("{\"ms\": %.3f}\n", MicrosecondsSince(start) / 1e3);
        std::fflush(stdout);
    }
    std::fprintf(stderr, "check %zu\n", sink % 10);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "latency" && argc == 4)
        return Latency(std::atoi(argv[2]), std::atoi(argv[3]));
    if (mode == "burst" && argc == 4)
        return Burst(std::atoi(argv[2]), std::atoi(argv[3]));
    if (mode == "body" && argc == 3)
        return Body(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: relay_bench latency PORT COUNT | burst PORT COUNT | body PORT\n");
    return 2;
}
