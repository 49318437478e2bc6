#include "HostSim/EventSink.hpp"

#include <string>

namespace HostSim {

LineSink::LineSink(std::FILE* stream) : stream(stream) {}

void LineSink::Write(const Json& line)
{
    // Texts are checked before they become JSON strings (TextValue); replacing here is only a safety net so
    // that no text can make the simulator fail.
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    text += '\n';
    std::lock_guard lock(streamLock);
    if (closed)
        return;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

void LineSink::Close()
{
    std::lock_guard lock(streamLock);
    closed = true;
    std::fflush(stream);
}

void CollectingSink::Write(const Json& line)
{
    std::lock_guard lock(linesLock);
    lines.push_back(line);
}

std::vector<Json> CollectingSink::Take()
{
    std::lock_guard lock(linesLock);
    return std::exchange(lines, {});
}

}  // namespace HostSim
