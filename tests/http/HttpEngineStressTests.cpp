// The task engine under many threads at once: starters that replace their own pending ids, pollers that
// race them, and one real thread per accepted start. Built natively only (ThreadSanitizer and
// AddressSanitizer, tests/native): under Wine, thread starts at this rate are a fault of their own.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "relay/HttpTaskEngine.hpp"
#include "RelayTestSupport.hpp"

namespace {

using QuorRender::HttpPoll;
using QuorRender::HttpRelayPlatform;
using QuorRender::HttpStart;

constexpr char kNotFound[] = "ERR\ntask not found";

// One detached thread per start, counted when it has ended and dropped its task.
class ThreadPerStart {
public:
    HttpRelayPlatform Platform()
    {
        return {[](const std::string& requestText) {
                    // Finish at different moments, so that completions interleave with starts and polls.
                    if (requestText.size() % 3 == 0)
                        std::this_thread::yield();
                    return "200\n" + requestText;
                },
                [this](std::function<void()> work) {
                    try {
                        std::thread([this, work = std::move(work)]() mutable {
                            work();
                            work = nullptr;
                            ended_.fetch_add(1);
                        }).detach();
                        return true;
                    } catch (const std::system_error&) {
                        return false;
                    }
                }};
    }
    int Ended() const { return ended_.load(); }

private:
    std::atomic<int> ended_{0};
};

std::string RequestFor(const std::string& id, int generation)
{
    return "GET\nhttp://127.0.0.1/" + id + "/" + std::to_string(generation);
}

// Each starter owns its ids and starts every one of them again each round, replacing the task that may
// still be pending; the pollers poll every id all along. Every result reaches at most one poller, belongs
// to the id it was polled under, and the last generation of every id is delivered exactly once.
TEST(HttpEngineStressTest, ConcurrentStartsPollsAndReplacementsDeliverEachResultAtMostOnce)
{
    constexpr int kStarters = 4;
    constexpr int kIdsPerStarter = 50;
    constexpr int kRounds = 8;
    constexpr int kPollers = 4;
    ThreadPerStart threads;
    const HttpRelayPlatform platform = threads.Platform();

    std::vector<std::string> ids;
    for (int s = 0; s < kStarters; ++s)
        for (int i = 0; i < kIdsPerStarter; ++i)
            ids.push_back("stress-" + std::to_string(s) + "-" + std::to_string(i));

    std::mutex deliveredLock;  // guards delivered
    std::map<std::string, std::vector<std::string>> delivered;
    auto pollOnce = [&](const std::string& id) {
        std::string reply = HttpPoll(id);
        if (reply == QuorRenderTest::kPending || reply == kNotFound)
            return false;
        std::lock_guard guard(deliveredLock);
        delivered[id].push_back(std::move(reply));
        return true;
    };

    std::atomic<int> startersRunning{kStarters};
    std::atomic<int> accepted{0};
    std::vector<std::thread> workers;
    for (int s = 0; s < kStarters; ++s) {
        workers.emplace_back([&, s] {
            for (int round = 0; round < kRounds; ++round)
                for (int i = 0; i < kIdsPerStarter; ++i) {
                    const std::string& id = ids[s * kIdsPerStarter + i];
                    accepted += HttpStart(id + "\n" + RequestFor(id, round), platform) == "STARTED";
                }
            --startersRunning;
        });
    }
    for (int p = 0; p < kPollers; ++p) {
        workers.emplace_back([&] {
            while (startersRunning.load() > 0)
                for (const std::string& id : ids)
                    pollOnce(id);
        });
    }
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_EQ(accepted.load(), kStarters * kIdsPerStarter * kRounds);
    for (const std::string& id : ids) {
        const std::string last = "200\n" + RequestFor(id, kRounds - 1);
        bool lastSeen = false;
        {
            std::lock_guard guard(deliveredLock);
            for (const std::string& result : delivered[id])
                lastSeen = lastSeen || result == last;
        }
        if (!lastSeen)
            EXPECT_EQ(QuorRenderTest::PollUntilDone(HttpPoll, id), last) << id;
        EXPECT_EQ(HttpPoll(id), kNotFound) << id;

        std::lock_guard guard(deliveredLock);
        std::set<std::string> distinct;
        for (const std::string& result : delivered[id]) {
            EXPECT_TRUE(distinct.insert(result).second) << "delivered twice: " << result;
            EXPECT_EQ(result.rfind("200\nGET\nhttp://127.0.0.1/" + id + "/", 0), 0u) << id << ": " << result;
        }
    }
    QuorRenderTest::WaitUntil([&] { return threads.Ended() == accepted.load(); }, "every worker thread ended");
}

// Many threads start under one id at once: whichever start the table keeps last, exactly one result is
// ever delivered for the id, and it is one of the requests started under it.
TEST(HttpEngineStressTest, RacingStartsUnderOneIdDeliverOneOfTheirResults)
{
    constexpr int kRacers = 16;
    constexpr int kRepeats = 20;
    ThreadPerStart threads;
    const HttpRelayPlatform platform = threads.Platform();
    int accepted = 0;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        const std::string id = "one-id-" + std::to_string(repeat);
        std::atomic<bool> go{false};
        std::atomic<int> started{0};
        std::vector<std::thread> racers;
        for (int r = 0; r < kRacers; ++r)
            racers.emplace_back([&, r] {
                while (!go.load())
                    std::this_thread::yield();
                started += HttpStart(id + "\n" + RequestFor(id, r), platform) == "STARTED";
            });
        go = true;
        for (std::thread& racer : racers)
            racer.join();
        accepted += started.load();

        const std::string result = QuorRenderTest::PollUntilDone(HttpPoll, id);
        EXPECT_EQ(result.rfind("200\nGET\nhttp://127.0.0.1/" + id + "/", 0), 0u) << result;
        EXPECT_EQ(HttpPoll(id), kNotFound);
    }
    EXPECT_EQ(accepted, kRacers * kRepeats);
    QuorRenderTest::WaitUntil([&] { return threads.Ended() == accepted; }, "every worker thread ended");
}

}  // namespace
