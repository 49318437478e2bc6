// The relay against a local server: HttpStart and HttpPoll (polled without delay, as fast as a page could) beside
// the same requests made directly with WinHTTP. One JSON object per line on standard output.
//   relay_bench latency PORT COUNT    per-request microseconds of GET /small, each way (medians)
//   relay_bench burst PORT COUNT      COUNT requests started at once through HttpStart: milliseconds until the
//                                     last is delivered, peak threads, peak working set above the start's
//   relay_bench body PORT SIZE RUNS   GET /large/SIZE: MB/s through the relay to its result text, and of a direct
//                                     WinHTTP loop reading the body into one string with 1 MB reads (medians)
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// One GET the way the relay makes it (connection, request, the two JSON headers, the body read as WinHTTP offers
// it), or with reads of `readSize` bytes straight into one string when readSize is not 0. Returns the body.
std::string DirectGet(int port, const std::wstring& path, DWORD readSize)
{
    const WinHttpHandle connection(WinHttpConnect(DirectSession(), L"127.0.0.1", INTERNET_PORT(port), 0));
    const WinHttpHandle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                   WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    static const wchar_t headers[] = L"Content-Type: application/json\r\nAccept: application/json\r\n";
    if (!WinHttpSendRequest(request.get(), headers, DWORD(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        std::fprintf(stderr, "direct request failed: %lu\n", GetLastError());
        std::exit(1);
    }
    std::string body;
    for (;;) {
        DWORD want = readSize;
        if (want == 0 && (!WinHttpQueryDataAvailable(request.get(), &want) || want == 0))
            break;
        const std::size_t before = body.size();
        body.resize(before + want);
        DWORD got = 0;
        const bool ok = WinHttpReadData(request.get(), body.data() + before, want, &got);
        body.resize(before + (ok ? got : 0));
        if (!ok || got == 0)
            break;
    }
    return body;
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
    DirectGet(port, L"/small", 0);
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
        DirectGet(port, L"/small", 0);
        direct.push_back(MicrosecondsSince(start));
        // The same on a thread started for it, as the relay's worker is, and waited for.
        start = Clock::now();
        std::atomic<bool> finished{false};
        if (!StartHttpWorkerThread([&] {
                DirectGet(port, L"/small", 0);
                finished = true;
            })) {
            std::fprintf(stderr, "no thread\n");
            return 1;
        }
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

int Body(int port, std::size_t size, int runs)
{
    const std::string path = "/large/" + std::to_string(size);
    const std::wstring widePath(path.begin(), path.end());
    DirectGet(port, L"/small", 0);
    std::vector<double> relay, direct, directAvailable;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        const std::string reply = Relayed(TaskId("body", run), port, path);
        relay.push_back(MicrosecondsSince(start));
        if (reply.size() != 4 + (size + 2) / 3 * 4) {
            std::fprintf(stderr, "relay: a result of %zu characters\n", reply.size());
            return 1;
        }
        start = Clock::now();
        const std::size_t read = DirectGet(port, widePath, 1 << 20).size();
        direct.push_back(MicrosecondsSince(start));
        start = Clock::now();
        const std::size_t readAvailable = DirectGet(port, widePath, 0).size();
        directAvailable.push_back(MicrosecondsSince(start));
        if (read != size || readAvailable != size) {
            std::fprintf(stderr, "direct: %zu and %zu bytes\n", read, readAvailable);
            return 1;
        }
    }
    const double megabytes = double(size) / (1 << 20);
    std::printf("{\"relay_MBps\": %.1f, \"direct_1MB_reads_MBps\": %.1f, \"direct_as_available_MBps\": %.1f}\n",
                megabytes / (Median(relay) / 1e6), megabytes / (Median(direct) / 1e6),
                megabytes / (Median(directAvailable) / 1e6));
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
    if (mode == "body" && argc == 5)
        return Body(std::atoi(argv[2]), std::size_t(std::atoll(argv[3])), std::atoi(argv[4]));
    std::fprintf(stderr, "usage: relay_bench latency PORT COUNT | burst PORT COUNT | body PORT SIZE RUNS\n");
    return 2;
}
