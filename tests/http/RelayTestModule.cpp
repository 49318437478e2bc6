// A stand-in for the add-on module in the unload test: links the relay as the add-on does and exposes
// start and poll as C functions.
#include <cstring>
#include <string>

#include <windows.h>

#include "relay/HttpTaskEngine.hpp"
#include "relay/HttpWorkerThread.hpp"

namespace {

std::size_t CopyReply(const std::string& reply, char* buffer, std::size_t capacity)
{
    if (capacity > 0) {
        const std::size_t count = reply.size() < capacity ? reply.size() : capacity - 1;
        std::memcpy(buffer, reply.data(), count);
        buffer[count] = '\0';
    }
    return reply.size();
}

// Runs among the module's unload steps; leaves, in the process environment that outlives the module,
// the id of the thread that ran them.
struct UnloadWitness {
    ~UnloadWitness()
    {
        SetEnvironmentVariableW(L"QR_TEST_MODULE_UNLOADED_ON", std::to_wstring(GetCurrentThreadId()).c_str());
    }
} unloadWitness;

}  // namespace

extern "C" __declspec(dllexport) std::size_t RelayTestStart(const char* startText, char* reply, std::size_t capacity)
{
    return CopyReply(QuorRender::HttpStart(startText, QuorRender::WinHttpRelayPlatform()), reply, capacity);
}

extern "C" __declspec(dllexport) std::size_t RelayTestPoll(const char* pollText, char* reply, std::size_t capacity)
{
    return CopyReply(QuorRender::HttpPoll(pollText), reply, capacity);
}
