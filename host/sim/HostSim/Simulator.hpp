// The host simulator: one simulated host that loads one add-on file and runs protocol commands against it.
// hostsim.exe drives it over standard input and output; tests may drive it in-process.
#pragma once

#include <string>
#include <string_view>

#include "HostSim/EventSink.hpp"
#include "HostSim/HostState.hpp"
#include "HostSim/PaletteEvents.hpp"

namespace HostSim {

class Simulator {
public:
    // It plays the host version of its modules (HOST_MAJOR_VERSION); there is one simulator per process.
    Simulator(EventSink& sink, std::wstring addOnPath);
    // Sets its thread as the host's user-interface thread. Unloads the add-on if it is still loaded.
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Runs one command line: the events it causes, then exactly one reply, all written to the sink.
    void ExecuteLine(std::string_view line);
    // The same for a parsed command; returns the reply that it wrote.
    Json Execute(const Json& command);

    bool QuitRequested() const { return state.quitRequested; }
    int ExitCode() const { return state.exitCode; }
    HostState& State() { return state; }
    // What turns the dialog manager's notifications into events; a page link stands in front of it.
    DGHost::Observer& PaletteObserver() { return paletteEvents; }

private:
    HostState state;
    PaletteEvents paletteEvents;
};

}  // namespace HostSim
