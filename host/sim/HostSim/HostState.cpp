/*
 * Keeps the current host reachable through a file-level pointer that the constructor sets and the
 * destructor clears. The setting getters copy under registryLock, so a caller holds no lock
 * afterwards and its copy does not follow later changes.
 */
#include "HostSim/HostState.hpp"

namespace HostSim {
namespace {

HostState* currentHost = nullptr;

}  // namespace

HostState::HostState(EventSink& sink, std::wstring addOnPath) : addOnPath(std::move(addOnPath)), sink(sink)
{
    currentHost = this;
}

HostState::~HostState()
{
    // A host made later may have taken the pointer; it is then left alone.
    if (currentHost == this)
        currentHost = nullptr;
}

HostState* HostState::Current() { return currentHost; }

void HostState::Emit(const Json& event) { sink.Write(event); }

ServiceSetting HostState::SettingOf(Service service)
{
    std::lock_guard lock(registryLock);
    return settings[std::size_t(service)];
}

bool HostState::DigestsTexts()
{
    std::lock_guard lock(registryLock);
    return scriptsRecording == "digest";
}

bool HostState::StampsTimes()
{
    std::lock_guard lock(registryLock);
    return stampsTimes;
}

void HostState::ForgetRegistrations()
{
    std::lock_guard lock(registryLock);
    menuHandlers.clear();
    palettes.clear();
    subscriptions.clear();
}

}  // namespace HostSim
