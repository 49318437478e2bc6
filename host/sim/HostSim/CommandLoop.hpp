// The user-interface thread: a Win32 message loop that also runs the commands read from standard input.
#pragma once

#include "HostSim/Simulator.hpp"

namespace HostSim {

// Reads command lines from standard input on a reader thread and runs each on the calling thread, which
// dispatches window messages all the time in between. Returns at `quit` or at the end of the input.
void RunCommandLoop(Simulator& simulator);

// Dispatches the calling thread's messages as they come, for `milliseconds`.
void PumpMessagesFor(unsigned milliseconds);

// Dispatches the messages already queued.
void PumpPendingMessages();

}  // namespace HostSim
