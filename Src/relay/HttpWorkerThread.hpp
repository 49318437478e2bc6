// Windows side of the task engine: how a worker thread starts, and the platform the page binding passes
// to HttpStart (PerformHttpRequest on a thread of this kind).
#pragma once

#include <functional>

#include "relay/HttpTaskEngine.hpp"

namespace QuorRender {

// Runs `work` on a new detached thread that holds a reference on the module containing this code, so
// that the module stays mapped while the thread runs it, even after its last FreeLibrary; the thread
// drops the reference as its very last act. `work` must not throw. Returns false, without throwing,
// when the reference or the thread could not be had.
bool StartHttpWorkerThread(std::function<void()> work) noexcept;

const HttpRelayPlatform& WinHttpRelayPlatform();

}  // namespace QuorRender
