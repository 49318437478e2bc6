// The task engine with exchanges and thread launchers of the tests' own. Platform-free: runs under Wine
// and natively under the sanitizers (tests/native).
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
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
using QuorRenderTest::PollUntilDone;
using QuorRenderTest::WaitUntil;

// A completed exchange that names the request it was given.
std::string EchoExchange(const std::string& requestText)
{
    // The request comes back behind the status, so a test can tell from the reply which start it
    // belongs to: the request "GET" gives "200\nGET".
    return "200\n" + requestText;
}

// The work runs on the caller's thread and has ended before this returns. A test using it can
// therefore expect the result on the first poll after HttpStart, with no waiting.
bool RunAtOnce(std::function<void()> work)
{
    work();
    return true;
}

// The thread is detached and nobody joins it, so whatever the work refers to has to stay alive
// until the work has ended.
bool RunOnThread(std::function<void()> work)
{
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error&) {
        // std::thread reports a failed start by throwing, while a launcher answers with a bool, so
        // the exception is translated here.
        return false;
    }
}

// Drops the work without running it, as a launcher does that could not get a thread.
bool NeverStart(std::function<void()>)
{
    return false;
}

// Holds exchanges back until opened.
class Gate {
public:
    // The gate stays open for good, so a Wait that comes later returns at once. All waiters are
    // woken because several exchanges can be held at the same gate.
    void Open()
    {
        std::lock_guard guard(lock_);
        open_ = true;
        opened_.notify_all();
    }
    void Wait()
    {
        std::unique_lock guard(lock_);
        // The predicate covers both a spurious wake-up and an Open that came before this Wait.
        opened_.wait(guard, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Runs the works handed to it on a few threads of its own, so that completions race with polls without a
// thousand thread starts. Under Wine on a loaded machine, starting threads at that rate while others spin
// now and then hands a new thread's routine a garbage argument (seen in libstdc++'s thread entry, and with
// CreateThread a thread that never runs): a fault below the engine, which is what this test is about.
class WorkerPool {
public:
    explicit WorkerPool(int threads)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Serve(); });
    }
    // Closing does not discard queued works: Serve returns only once the queue is empty, so the
    // joins wait until everything launched has run.
    ~WorkerPool()
    {
        {
            std::lock_guard guard(lock_);
            // Set under the lock, so that a worker which has just found nothing to do cannot miss
            // the notification before it goes to sleep.
            closing_ = true;
        }
        ready_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

    // Returns as soon as the work is queued, and accepts every work. When it runs depends on which
    // pool thread becomes free.
    bool Launch(std::function<void()> work)
    {
        {
            std::lock_guard guard(lock_);
            works_.push_back(std::move(work));
        }
        ready_.notify_one();
        return true;
    }

private:
    void Serve()
    {
        for (;;) {
            // Declared inside the loop so that a finished work, with everything it holds, is
            // destroyed before the thread waits for the next one.
            std::function<void()> work;
            {
                std::unique_lock guard(lock_);
                ready_.wait(guard, [this] { return closing_ || !works_.empty(); });
                // The wait ends with an empty queue only when the pool is closing. While works are
                // left they are still taken, closing or not.
                if (works_.empty())
                    return;
                work = std::move(works_.front());
                works_.pop_front();
            }
            // Runs outside the lock, otherwise the works would run one after another and Launch
            // would block behind them.
            work();
        }
    }

    std::mutex lock_;  // guards works_ and closing_
    std::condition_variable ready_;
    std::deque<std::function<void()>> works_;
    bool closing_ = false;
    // Must stay the last member: the threads enter Serve while the constructor is still running
    // and use the lock, the condition and the queue, which have to be constructed by then.
    std::vector<std::thread> threads_;
};

// Starts threads and counts the works that have ended, their task reference dropped included.
class CountingLauncher {
public:
    HttpRelayPlatform Platform(QuorRender::HttpExchangeFunction exchange)
    {
        // The launcher function keeps a pointer to this object, so the object must outlive every
        // thread started through the platform. Waiting on Ended before leaving the test ensures
        // that.
        return {std::move(exchange), [this](std::function<void()> work) {
                    return RunOnThread([this, work = std::move(work)]() mutable {
                        work();
                        // Releases what the work holds before the count goes up, so that a test
                        // which sees the count knows the references are gone too.
                        work = nullptr;
                        ended_.fetch_add(1);
                    });
                }};
    }
    int Ended() const { return ended_.load(); }

private:
    std::atomic<int> ended_{0};
};

TEST(HttpStartTest, RefusesMalformedStartTextsAndCreatesNothing)
{
    struct Case {
        std::string startText;
        std::string reply;
        std::string idThatMustNotExist;
    };
    // A text without any line feed is a bad start, while one that begins with a line feed has an
    // id part, only an empty one.
    const Case cases[] = {
        {"", "ERR\nbad start", ""},
        {"refused-no-line-feed", "ERR\nbad start", "refused-no-line-feed"},
        {"\n", "ERR\nempty id", ""},
        {"\nGET\nhttp://127.0.0.1/", "ERR\nempty id", ""},
    };
    std::atomic<int> exchanges{0};
    const HttpRelayPlatform platform{[&](const std::string&) {
                                         ++exchanges;
                                         return std::string("200\n");
                                     },
                                     RunAtOnce};
    for (const Case& c : cases) {
        EXPECT_EQ(HttpStart(c.startText, platform), c.reply) << "start text: " << c.startText;
        EXPECT_EQ(HttpPoll(c.idThatMustNotExist), "ERR\ntask not found");
    }
    // RunAtOnce would have run an exchange before HttpStart returned, so zero is conclusive here
    // without waiting.
    EXPECT_EQ(exchanges.load(), 0);
}

TEST(HttpStartTest, SplitsAtTheFirstLineFeedAndHandsTheRestOnUnchanged)
{
    struct Case {
        std::string startText;
        std::string id;
        std::string requestText;
    };
    // Only the first line feed separates. Later ones, blank lines and a trailing one belong to the
    // request, and a carriage return before the separator stays in the id: "split-cr\r\nGET" has
    // the id "split-cr\r".
    const Case cases[] = {
        {"split-a\nPOST\nhttp://127.0.0.1/x\nQUJD\n\nRA==\n", "split-a", "POST\nhttp://127.0.0.1/x\nQUJD\n\nRA==\n"},
        {"split-alone\n", "split-alone", ""},
        {"split-cr\r\nGET\r\nhttp://h/", "split-cr\r", "GET\r\nhttp://h/"},
        {"split \t id\nGET", "split \t id", "GET"},
    };
    const HttpRelayPlatform platform{EchoExchange, RunAtOnce};
    for (const Case& c : cases) {
        ASSERT_EQ(HttpStart(c.startText, platform), "STARTED");
        EXPECT_EQ(HttpPoll(c.id), "200\n" + c.requestText) << "start text: " << c.startText;
    }
    EXPECT_EQ(HttpPoll("split-cr"), "ERR\ntask not found");
}

TEST(HttpPollTest, AnswersPendingUntilDoneThenTheResultExactlyOnce)
{
    Gate gate;
    const HttpRelayPlatform platform{[&](const std::string&) {
                                         // Holding the exchange here makes the PENDING answers
                                         // certain instead of a matter of timing.
                                         gate.Wait();
                                         return std::string("200\nb2s=");
                                     },
                                     RunOnThread};
    ASSERT_EQ(HttpStart("once\nGET\nhttp://127.0.0.1/", platform), "STARTED");
    EXPECT_EQ(HttpPoll("once"), "PENDING");
    // The second poll shows that a PENDING answer does not use up the task.
    EXPECT_EQ(HttpPoll("once"), "PENDING");
    gate.Open();
    EXPECT_EQ(PollUntilDone(HttpPoll, "once"), "200\nb2s=");
    EXPECT_EQ(HttpPoll("once"), "ERR\ntask not found");
    EXPECT_EQ(HttpPoll("never-started"), "ERR\ntask not found");
}

TEST(HttpPollTest, MatchesTheWholePollTextOnly)
{
    const HttpRelayPlatform platform{EchoExchange, RunAtOnce};
    ASSERT_EQ(HttpStart("job\nGET", platform), "STARTED");
    // Each text differs from the id by an added, missing or changed character. The last poll then
    // shows that none of these misses took the result.
    for (const char* near : {"job\n", "job ", " job", "jo", "JOB", "job\r"})
        EXPECT_EQ(HttpPoll(near), "ERR\ntask not found") << "poll text: " << near;
    EXPECT_EQ(HttpPoll("job"), "200\nGET");
}

TEST(HttpStartTest, SecondStartUnderAPendingIdDeliversOnlyTheSecondOutcome)
{
    Gate firstMayFinish;
    std::atomic<bool> firstFinished{false};
    CountingLauncher launcher;
    // The first request is stuck at the gate while the second returns at once, so the replaced
    // task is sure to finish after its replacement.
    const HttpRelayPlatform platform = launcher.Platform([&](const std::string& request) {
        if (request == "first") {
            firstMayFinish.Wait();
            firstFinished = true;
            return std::string("200\nZmlyc3Q=");
        }
        return std::string("200\nc2Vjb25k");
    });

    ASSERT_EQ(HttpStart("dup\nfirst", platform), "STARTED");
    ASSERT_EQ(HttpStart("dup\nsecond", platform), "STARTED");
    EXPECT_EQ(PollUntilDone(HttpPoll, "dup"), "200\nc2Vjb25k");
    // The first exchange is still held, so the result just polled cannot have come from it.
    EXPECT_FALSE(firstFinished.load());

    firstMayFinish.Open();
    // Only when both works have ended is it certain that the late first outcome had its chance to
    // appear under the id. The wait also keeps the gate and the launcher alive for as long as the
    // threads use them.
    WaitUntil([&] { return launcher.Ended() == 2; }, "both workers ended");
    EXPECT_TRUE(firstFinished.load());
    EXPECT_EQ(HttpPoll("dup"), "ERR\ntask not found");
}

TEST(HttpStartTest, ThreadStartFailureAnswersAndLeavesNoEntry)
{
    std::atomic<int> exchanges{0};
    const auto exchange = [&](const std::string& request) {
        ++exchanges;
        return EchoExchange(request);
    };
    EXPECT_EQ(HttpStart("nothread\nGET\nhttp://127.0.0.1/", {exchange, NeverStart}), "ERR\nthread start failed");
    EXPECT_EQ(HttpPoll("nothread"), "ERR\ntask not found");
    EXPECT_EQ(exchanges.load(), 0);

    // The failed start must not block its id: the same id is accepted again and delivers normally.
    ASSERT_EQ(HttpStart("nothread\nGET", {exchange, RunAtOnce}), "STARTED");
    EXPECT_EQ(HttpPoll("nothread"), "200\nGET");
}

TEST(HttpWorkerTest, WhatTheExchangeThrowsBecomesTheResult)
{
    struct Case {
        const char* id;
        std::function<void()> fail;
        std::string result;
    };
    // std::bad_array_new_length derives from std::bad_alloc and so shares its text. The thrown int
    // is no std::exception, so it shows that the worker stops other types too.
    const Case cases[] = {
        {"throws-bad-alloc", [] { throw std::bad_alloc(); }, "ERR\nout of memory"},
        {"throws-array-length", [] { throw std::bad_array_new_length(); }, "ERR\nout of memory"},
        {"throws-runtime-error", [] { throw std::runtime_error("boom"); }, "ERR\ninternal error"},
        {"throws-int", [] { throw 42; }, "ERR\ninternal error"},
    };
    for (const Case& c : cases) {
        const HttpRelayPlatform platform{[&](const std::string&) -> std::string {
                                             c.fail();
                                             // Reached only if fail did not throw, and then the
                                             // result would not match the expected error text.
                                             return "200\n";
                                         },
                                         RunOnThread};
        ASSERT_EQ(HttpStart(std::string(c.id) + "\nGET\nhttp://127.0.0.1/", platform), "STARTED");
        EXPECT_EQ(PollUntilDone(HttpPoll, c.id), c.result) << c.id;
    }
}

TEST(HttpTaskTableTest, IdsAreComparedByteForByte)
{
    // The two Cyrillic ids share their first UTF-8 bytes; the others differ from each other in one byte.
    const std::vector<std::string> ids = {"ключ", "клад", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA8", "\xFF\x80", "\xFF\x81"};
    // The gate keeps all six tasks pending together, so the ids have to be told apart while they
    // are in use at the same time.
    Gate gate;
    const HttpRelayPlatform platform{[&](const std::string& request) {
                                         gate.Wait();
                                         return "200\n" + request;
                                     },
                                     RunOnThread};
    // The index in the request shows which start a result came from, so a mix-up between two
    // similar ids would be noticed.
    for (std::size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(HttpStart(ids[i] + "\nrequest " + std::to_string(i), platform), "STARTED");
    for (const std::string& id : ids)
        EXPECT_EQ(HttpPoll(id), "PENDING");
    gate.Open();
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(PollUntilDone(HttpPoll, ids[i]), "200\nrequest " + std::to_string(i)) << "id " << i;
    for (const std::string& id : ids)
        EXPECT_EQ(HttpPoll(id), "ERR\ntask not found");
}

// Starts while other threads poll the same ids: every result arrives once, to exactly one poller.
TEST(HttpEngineConcurrencyTest, ResultsReachExactlyOnePollerEach)
{
    constexpr int kTasks = 1000;
    constexpr int kPollers = 4;
    constexpr int kWorkers = 8;
    WorkerPool pool(kWorkers);
    const HttpRelayPlatform platform{EchoExchange, [&](std::function<void()> work) { return pool.Launch(std::move(work)); }};
    std::vector<std::string> ids;
    for (int i = 0; i < kTasks; ++i)
        ids.push_back("crowd-" + std::to_string(i));

    std::mutex deliveredLock;
    std::map<std::string, std::vector<std::string>> delivered;
    std::atomic<int> deliveries{0};
    std::atomic<bool> allStarted{false};
    std::vector<std::thread> pollers;
    for (int p = 0; p < kPollers; ++p) {
        pollers.emplace_back([&] {
            // The time limit turns a lost result into failed expectations below instead of a test
            // that never ends.
            const auto giveUp = std::chrono::steady_clock::now() + QuorRenderTest::kHangGuard;
            while (!(allStarted && deliveries.load() == kTasks) && std::chrono::steady_clock::now() < giveUp) {
                for (const std::string& id : ids) {
                    std::string reply = HttpPoll(id);
                    // Not found is an ordinary answer here: the id may not have been started yet,
                    // or a poller may already have taken its result.
                    if (reply == "PENDING" || reply == "ERR\ntask not found")
                        continue;
                    std::lock_guard guard(deliveredLock);
                    delivered[id].push_back(std::move(reply));
                    ++deliveries;
                }
            }
        });
    }
    int started = 0;
    for (int i = 0; i < kTasks; ++i)
        started += HttpStart(ids[i] + "\nGET\nhttp://127.0.0.1/" + std::to_string(i), platform) == "STARTED";
    allStarted = true;
    for (std::thread& poller : pollers)
        poller.join();

    EXPECT_EQ(started, kTasks);
    EXPECT_EQ(deliveries.load(), kTasks);
    for (int i = 0; i < kTasks; ++i) {
        // No lock is needed any more since the pollers are joined. For an id without a delivery
        // the look-up creates an empty list, which the size check then reports.
        const auto& results = delivered[ids[i]];
        ASSERT_EQ(results.size(), 1u) << ids[i];
        EXPECT_EQ(results[0], "200\nGET\nhttp://127.0.0.1/" + std::to_string(i));
        EXPECT_EQ(HttpPoll(ids[i]), "ERR\ntask not found");
    }
}

}  // namespace
