#include "HostSim/CommandLoop.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "HostSim/Guard.hpp"
#include "HostSim/Threads.hpp"

namespace HostSim {
namespace {

struct EventCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using EventHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, EventCloser>;

// Lines handed from the reader thread to the user-interface thread; `ready` is set whenever one arrives or the
// input ends.
class LineQueue {
public:
    LineQueue() : ready(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

    HANDLE ReadyEvent() const { return ready.get(); }

    void Push(std::string line)
    {
        {
            std::lock_guard lock(linesLock);
            lines.push_back(std::move(line));
        }
        SetEvent(ready.get());
    }

    void End()
    {
        {
            std::lock_guard lock(linesLock);
            ended = true;
        }
        SetEvent(ready.get());
    }

    std::optional<std::string> TryPop()
    {
        std::lock_guard lock(linesLock);
        if (lines.empty())
            return std::nullopt;
        std::string line = std::move(lines.front());
        lines.pop_front();
        return line;
    }

    bool EndedAndEmpty()
    {
        std::lock_guard lock(linesLock);
        return ended && lines.empty();
    }

private:
    EventHandle ready;
    std::mutex linesLock;  // guards lines and ended
    std::deque<std::string> lines;
    bool ended = false;
};

// Standard input is in binary mode: lines end at "\n"; a "\r" before it is dropped.
void ReadLines(LineQueue& queue)
{
    std::string pending;
    std::vector<char> buffer(65536);
    for (;;) {
        const int count = _read(_fileno(stdin), buffer.data(), unsigned(buffer.size()));
        if (count <= 0)
            break;
        pending.append(buffer.data(), std::size_t(count));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = pending.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            queue.Push(std::move(line));
        }
        pending.erase(0, start);
    }
    if (!pending.empty())
        queue.Push(std::move(pending));
    queue.End();
}

bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

void PumpPendingMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A WM_QUIT posted by an add-on does not end the host; only `quit` does.
        if (message.message == WM_QUIT)
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void PumpMessagesFor(unsigned milliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;) {
        PumpPendingMessages();
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            break;
        MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(deadline - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

void RunCommandLoop(Simulator& simulator)
{
    // Shared with the reader, which is not joined: at `quit` it is still blocked in its read, and ending the
    // process ends it.
    auto queue = std::make_shared<LineQueue>();
    if (!StartDetachedThread([queue] { ReadLines(*queue); }))
        throw std::runtime_error("no thread to read the commands");

    HANDLE ready = queue->ReadyEvent();
    while (!simulator.QuitRequested()) {
        MsgWaitForMultipleObjectsEx(1, &ready, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        GuardedCall(simulator.State().Sink(), "message loop", [] { PumpPendingMessages(); });
        while (!simulator.QuitRequested()) {
            std::optional<std::string> line = queue->TryPop();
            if (!line.has_value())
                break;
            if (IsBlank(*line))
                continue;
            simulator.ExecuteLine(*line);
            GuardedCall(simulator.State().Sink(), "message loop", [] { PumpPendingMessages(); });
        }
        if (queue->EndedAndEmpty())
            break;
    }
}

}  // namespace HostSim
