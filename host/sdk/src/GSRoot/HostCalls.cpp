/*
 * Notes calls into the host: reports those from a thread other than the user interface thread, and
 * throws where a fault has been set for the function's name. The thread check comes first, so a
 * call that then fails is still reported.
 */
#include "GSRoot/HostCalls.hpp"

#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "GSRoot/Exceptions.hpp"

namespace GSHost {
namespace {

// 0 means no thread has been set, which turns the check off.
std::atomic<GS::UInt32> userInterfaceThread{0};
std::atomic<WrongThreadObserver> wrongThreadObserver{nullptr};

std::mutex faultsLock;  // guards faults
std::map<std::string, std::string> faults;

void CheckThread(const char* function)
{
    const GS::UInt32 expected = userInterfaceThread.load();
    const GS::UInt32 current = GS::UInt32(GetCurrentThreadId());
    if (expected == 0 || current == expected)
        return;
    // Loaded once into a local, so a change by another thread cannot fall between the test and the
    // call.
    if (WrongThreadObserver observer = wrongThreadObserver.load())
        observer(function != nullptr ? function : "", current);
}

}  // namespace

void SetUserInterfaceThread(GS::UInt32 threadId) { userInterfaceThread = threadId; }
void SetWrongThreadObserver(WrongThreadObserver observer) { wrongThreadObserver = observer; }

void SetFault(const char* function, const char* message)
{
    std::lock_guard lock(faultsLock);
    if (function == nullptr)
        faults.clear();
    else if (message == nullptr)
        faults.erase(function);
    else
        faults[function] = message;
}

void NoteHostCall(const char* function)
{
    CheckThread(function);
    std::string message;
    {
        // The message is copied under the lock, and the throw happens after its release.
        std::lock_guard lock(faultsLock);
        if (faults.empty() || function == nullptr)
            return;
        const auto found = faults.find(function);
        if (found == faults.end())
            return;
        message = found->second;
    }
    throw GS::Exception(message.c_str());
}

// For destructors, which must not throw: set faults are ignored.
void NoteHostCallNoFault(const char* function) { CheckThread(function); }

}  // namespace GSHost
