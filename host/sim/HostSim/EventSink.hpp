// Where the simulator's events and replies go: one JSON object each.
#pragma once

#include <cstdio>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

namespace HostSim {

// Keys keep the order in which they were set, so that every line starts with "ev" or "reply".
using Json = nlohmann::ordered_json;

// Thread-safe: the add-on may call services (and so cause events) from its own threads.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void Write(const Json& line) = 0;
};

// One object per line, UTF-8, flushed after every line. After Close nothing more is written: what the
// add-on does while the process ends must not follow the reply to `quit`.
class LineSink final : public EventSink {
public:
    explicit LineSink(std::FILE* stream);
    void Write(const Json& line) override;
    void Close();

private:
    std::mutex streamLock;  // guards stream and closed
    std::FILE* stream;
    bool closed = false;
};

// Keeps every line, for tests that drive the simulator in-process.
class CollectingSink final : public EventSink {
public:
    void Write(const Json& line) override;
    std::vector<Json> Take();

private:
    std::mutex linesLock;  // guards lines
    std::vector<Json> lines;
};

}  // namespace HostSim
