// Small helpers shared by the relay tests. Platform-free.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace QuorRenderTest {

inline constexpr char kPending[] = "PENDING";

// Guards against a hang only; no test measures how long anything takes.
inline constexpr std::chrono::seconds kHangGuard{120};

// Polls `id` through `poll` until the answer is no longer "PENDING" and returns that answer.
inline std::string PollUntilDone(const std::function<std::string(const std::string&)>& poll, const std::string& id)
{
    const auto giveUp = std::chrono::steady_clock::now() + kHangGuard;
    for (;;) {
        std::string reply = poll(id);
        if (reply != kPending)
            return reply;
        if (std::chrono::steady_clock::now() > giveUp) {
            ADD_FAILURE() << "task " << id << " never finished";
            return reply;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Waits until `condition` holds; false (and a failure) if it never does.
inline bool WaitUntil(const std::function<bool()>& condition, const char* what)
{
    const auto giveUp = std::chrono::steady_clock::now() + kHangGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ADD_FAILURE() << "never happened: " << what;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace QuorRenderTest
