// The HTTP task engine: the page starts a relayed request under an id of its own and polls that id for
// the outcome, which a worker thread stores. Platform-free: the exchange and the way a worker thread is
// started are handed in, so that this also builds natively (ThreadSanitizer) and tests can replace them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace QuorRender {

// Owned jointly by its table entry and its worker. `result` is read only after `done` was seen true
// under `lock`.
struct HttpTask {
    std::mutex lock;
    bool done = false;
    std::string result;
};

// One per process (per module that links the engine). Lock order: `lock` here first, then a task's
// `lock`; only HttpPoll holds both.
struct HttpTaskTable {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<HttpTask>> tasks;

    // Created on first use; the creation is safe against concurrent first use.
    static HttpTaskTable& Instance();
};

// Carries out one request text and returns its result text (PerformHttpRequest on Windows).
using HttpExchangeFunction = std::function<std::string(const std::string& requestText)>;

// Starts `work` on a new detached thread with the default stack size. Returns false, and does not
// throw, when no thread was started; `work` is then never run.
using HttpThreadLauncher = std::function<bool(std::function<void()> work)>;

struct HttpRelayPlatform {
    HttpExchangeFunction exchange;
    HttpThreadLauncher launchThread;
};

inline constexpr char kHttpStarted[] = "STARTED";
inline constexpr char kHttpBadStart[] = "ERR\nbad start";
inline constexpr char kHttpEmptyId[] = "ERR\nempty id";
inline constexpr char kHttpThreadStartFailed[] = "ERR\nthread start failed";
inline constexpr char kHttpPending[] = "PENDING";
inline constexpr char kHttpTaskNotFound[] = "ERR\ntask not found";
inline constexpr char kHttpOutOfMemory[] = "ERR\nout of memory";
inline constexpr char kHttpInternalError[] = "ERR\ninternal error";

// Start text: task id, LF, request text. Replies at once; never waits for the network.
std::string HttpStart(const std::string& startText, const HttpRelayPlatform& platform);

// Poll text: a task id, the whole text. Delivers a finished task's result exactly once.
std::string HttpPoll(const std::string& pollText);

// The body of a worker thread: runs the exchange with no lock held and stores its outcome, or the
// failure text of whatever it threw, in the task. Never throws.
void HttpWorker(const std::shared_ptr<HttpTask>& task, const std::string& requestText,
                const HttpExchangeFunction& exchange) noexcept;

}  // namespace QuorRender
