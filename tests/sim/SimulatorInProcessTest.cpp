// The simulator library driven in-process, as a test program may use it: commands in, events and replies
// collected, the test add-on loaded from beside the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "HostSim/EventSink.hpp"
#include "HostSim/Simulator.hpp"

namespace {

using HostSim::Json;

std::wstring TestAddOnPath()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + L"hostsim_testaddon.apx";
}

TEST(SimulatorInProcess, StartMenuAndUnloadWriteEventsThenOneReply)
{
    HostSim::CollectingSink sink;
    {
        HostSim::Simulator simulator(sink, HOST_MAJOR_VERSION, TestAddOnPath());
        const Json started = simulator.Execute({{"cmd", "start"}});
        EXPECT_EQ(started["initialize"], 0) << started.dump();
        std::vector<Json> lines = sink.Take();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), (Json{{"ev", "resource_module"}, {"op", "init"}}));
        EXPECT_EQ(lines.back(), started);

        simulator.ExecuteLine(R"({"cmd": "menu", "res": 100, "index": 2})");
        lines = sink.Take();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], (Json{{"ev", "escaped"}, {"where", "MenuCommandHandler"}, {"what", "menu 100 failed"}}));
        EXPECT_EQ(lines[1], (Json{{"reply", "menu"}, {"result", nullptr}}));
    }
    // The simulator's end unloads the add-on it still held.
    EXPECT_EQ(sink.Take(), (std::vector<Json>{{{"ev", "resource_module"}, {"op", "remove"}},
                                              {{"ev", "resource_module"}, {"op", "closed"}}}));
}

TEST(SimulatorInProcess, ASecondSimulatorAfterTheFirstStartsAfresh)
{
    for (int round = 0; round < 2; ++round) {
        HostSim::CollectingSink sink;
        HostSim::Simulator simulator(sink, 25, TestAddOnPath());
        const Json started = simulator.Execute({{"cmd", "start"}});
        EXPECT_EQ(started["table_bytes"], 4928) << "round " << round;
        EXPECT_EQ(started["initialize"], 0) << "round " << round;
    }
}

}  // namespace
