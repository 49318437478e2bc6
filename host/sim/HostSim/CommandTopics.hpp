// The commands by topic, each topic in a file of its own with its table; FindCommand looks through them all.
// Also what more than one topic uses.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "DG/DGHost.hpp"
#include "HostSim/Commands.hpp"

namespace HostSim {

struct NamedCommand {
    std::string_view name;
    CommandHandler handler;
};
using CommandTable = std::span<const NamedCommand>;

CommandTable SettingCommands();    // env, service, fault, temp_path2
CommandTable LifecycleCommands();  // start, free, unload, pump, quit
CommandTable CallbackCommands();   // menu, palette, event
CommandTable PaletteCommands();    // close, resize, move, dock, maximize
CommandTable PageCommands();       // call
CommandTable CaptureCommands();    // window, save
CommandTable StateCommands();      // state, stats, record, monitors, foreign_window

// What the host fills a record or a buffer with before the add-on writes it, so that what it leaves shows.
constexpr unsigned char kFillByte = 0xCC;

// A callback's result: null when it did not return.
Json ResultOf(const std::optional<GSErr>& result);
// Raises CommandError unless the add-on is loaded.
void RequireLoaded(HostState& host);
// The palette of that GUID as it is now; raises CommandError when none exists.
DGHost::PaletteState PaletteNamed(const std::string& guid);
// [width, height]
Json SizeOf(int width, int height);

}  // namespace HostSim
