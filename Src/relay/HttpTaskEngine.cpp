#include "relay/HttpTaskEngine.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include "relay/RequestText.hpp"

namespace QuorRender {
namespace {

// HttpStart reserves this much in every new task's result, so that a worker can store a failure text
// without allocating even when memory has run out.
constexpr std::size_t kLongestWorkerFailure = std::max(sizeof(kHttpOutOfMemory), sizeof(kHttpInternalError)) - 1;

}  // namespace

HttpTaskTable& HttpTaskTable::Instance()
{
    static HttpTaskTable table;
    return table;
}

std::string HttpStart(const std::string& startText, const HttpRelayPlatform& platform)
{
    const std::size_t lineFeed = startText.find(kLineFeed);
    if (lineFeed == std::string::npos)
        return kHttpBadStart;
    const std::string id = startText.substr(0, lineFeed);
    if (id.empty())
        return kHttpEmptyId;

    auto task = std::make_shared<HttpTask>();
    task->result.reserve(kLongestWorkerFailure);
    // Built before the task enters the table: nothing that can throw lies between adding the entry and
    // starting the thread, so no entry can stay pending for ever.
    std::function<void()> work = [task, requestText = startText.substr(lineFeed + 1), exchange = platform.exchange] {
        HttpWorker(task, requestText, exchange);
    };

    HttpTaskTable& table = HttpTaskTable::Instance();
    {
        std::lock_guard tableGuard(table.lock);
        table.tasks.insert_or_assign(id, task);
    }

    if (!platform.launchThread(std::move(work))) {
        std::lock_guard tableGuard(table.lock);
        const auto entry = table.tasks.find(id);
        if (entry != table.tasks.end() && entry->second == task)
            table.tasks.erase(entry);
        return kHttpThreadStartFailed;
    }
    return kHttpStarted;
}

std::string HttpPoll(const std::string& pollText)
{
    HttpTaskTable& table = HttpTaskTable::Instance();
    // Declared before the guards, so that it is released after both locks: removing the entry below
    // never destroys a task whose lock is held.
    std::shared_ptr<HttpTask> task;
    std::lock_guard tableGuard(table.lock);
    const auto entry = table.tasks.find(pollText);
    if (entry == table.tasks.end())
        return kHttpTaskNotFound;

    task = entry->second;
    std::lock_guard taskGuard(task->lock);
    if (!task->done)
        return kHttpPending;

    // Moved rather than copied: the entry goes now and nothing reads this result again.
    std::string reply = std::move(task->result);
    table.tasks.erase(entry);
    return reply;
}

void HttpWorker(const std::shared_ptr<HttpTask>& task, const std::string& requestText,
                const HttpExchangeFunction& exchange) noexcept
{
    std::string result;
    const char* failure = nullptr;
    try {
        result = exchange(requestText);
    } catch (const std::bad_alloc&) {
        failure = kHttpOutOfMemory;
    } catch (...) {
        failure = kHttpInternalError;
    }

    std::lock_guard taskGuard(task->lock);
    if (failure)
        task->result.assign(failure);
    else
        task->result = std::move(result);
    task->done = true;
}

}  // namespace QuorRender
