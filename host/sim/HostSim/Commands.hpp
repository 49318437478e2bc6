// The protocol's commands, one function each. A command reads its fields, does the host's part (its events go
// out as they happen) and returns the fields of its reply.
//
// Beyond protocol version 1:
// - A simulator plays only the version it was built for: `hostsim --version N` with another N writes a line on
//   standard error and ends with exit code 2 before reading a command.
// - Any command's "id" comes back in its reply; `start` also replies "record_zeroed" (the export record's
//   reserved bytes were zeroed), "table_bytes" and "imported" (the result of SetImportedFuncAddrs), null
//   without a table; `palette` and `event` take "param" (null: a null parameter pointer; the event's 32-bit
//   value).
// - `start` refuses an add-on built for another host, and the simulator ends with exit code 3 after the error
//   reply and a line on standard error: before loading it, when its import table names a module or a function
//   that this host does not offer ("the add-on imports DG.dll's NAME, which Archicad 29 does not offer: refused";
//   Wine would bind a stub in its place), and after GetExportedFuncAddrs, when the export record's version word
//   is not this version's.
// - `state` also replies "work_area" [x, y, w, h] (the primary monitor's; hostsim.exe runs on a desktop of its
//   own, 1920 × 1080 unless --desktop says otherwise). A palette also has "items_enabled" (after "docked": false
//   after DisableItems until EnableItems) and "client" [w, h] (its window's client size, before "browser"); its
//   "style" is "0x%08X" of GWL_STYLE; it has "url" or "html" only once something was loaded.
// - `call`: a number that is not a 32-bit integer goes as a double; when the function raises, the reply has no
//   "value" and the event is `escaped` with where "BridgeFunction". An unknown palette, object or function is
//   an error reply, as is any command on an unknown palette.
// - `window` and `save`: a field left out keeps its setting. Their "result" is the same setting as `service`
//   QueryCurrentWindow's and SaveCurrentWindow's: whichever command came last wins. `window` "type" defaults
//   to 1. `save` "write" defaults to "picture"; "width" and "height" (1 to 8192, default 800 × 500) size the
//   picture. A picture that cannot be written (a folder or a file locked without sharing in its place) fails
//   the save: 'SAVE' answers 0x81060001.
// - `fault` {where, what}: from now on the host function (as GSHost::NoteHostCall names it,
//   "DG::ModelessBase::Show", "RSGetIndString_ParamAdapter") or service (its role name, "WriteReport") `where`
//   raises GS::Exception(what); what null clears it, where null clears every fault.
// - `record` "times": true (false when left out) stamps, on QueryPerformanceCounter's clock in microseconds, each
//   `call` reply with "started_us" and "returned_us" (around the bridge function) and each `script` event with
//   "received_us" (when the browser got the script, before the simulator records it), and follows each 'SAVE'
//   with the event "save_written" {started_us, ended_us} (the host's writing of the picture), so that a
//   benchmark times the add-on's own path to the browser.
// - Events: "bad_context" {service} when a service gets another context than InitializeAddon's (or, once FreeData
//   has returned, any context at all: the host has forgotten it), "bad_selector" {service, selector} (GMIT,
//   GWIN, SAVE; the service then answers 0x81060001), "host_error" {service, what} when the simulator itself
//   fails inside a service or the add-on breaks a rule of the dialog manager (service: the call that tells; a
//   move-and-resize bracket ended without a begin, or still open when the add-on returns to the host, which
//   then closes it; a palette destroyed before EndEventProcessing), "wrong_thread" {where, thread} when a host
//   function or service is called off the user-interface thread. `escaped` also comes from the dialog manager:
//   where is the notification ("PanelResized", "PanelCloseRequested", ...) or "palette window procedure".
//   `save_called` has path null when the record names no location, picture null without a picture record;
//   'SAVE' then answers 0x81060001 and writes nothing, as it does for a file type other than the version's PNG
//   type (16 from Archicad 27, 22 before).
// - `hostsim --desktop WxH` (default 1920x1080): the size of the simulator's own desktop (Wine's virtual desktop:
//   one monitor, its work area the whole desktop); `--desktop none`: no desktop of its own, the X display's own
//   screens (Wine's root window), with the monitors and work area that the display gives. Wine keeps one set
//   of monitors per Wine server, which the desktop made last sets: simulators on desktops of different sizes
//   need Wine prefixes of their own. `monitors` replies "monitors": [{rect, work, primary}] ([x, y, w, h] each)
//   in the system's order; `move` {guid, x, y}: the user drags the palette, its window's top left to x, y.
// - `foreign_window` {title, rect [x, y, w, h]}: another process (hostsim_window.exe, ended with the simulator)
//   opens a window with that title and frame on the simulator's desktop, above the others; reply "title",
//   "rect", "style". From then on `state` also replies "foreign_windows": [{title, rect, style}] in that order.
// - The add-on's own imports of GetProcAddress, LocalFree, CryptProtectData and CryptUnprotectData are the host's
//   (HostSim/AddOnImports.hpp). `temp_path2` {folder}: from now on kernel32's GetTempPath2W, which this Wine
//   lacks, is to the add-on's lookup a function that answers that folder (null: none, as in this Wine; left
//   out: as it was); the reply's "lookups" counts the add-on's lookups of it since its load. `stats` also
//   replies "data_protection_blobs": the blobs that the data protection handed the add-on and it has not
//   released with LocalFree.
// - `hostsim --page-link PORT` (0: any free port) serves each palette's page on 127.0.0.1 (HostSim/PageLink.hpp):
//   the event "page_link" {port, token} comes first, before any command. A function that the page calls
//   through the link runs on the user-interface thread between commands (or inside `pump`); its events go out
//   as they happen, then "page_call" {guid, object, fn, arg (when given), value, or error when it could not
//   run}; arg and value follow the `record` setting. With no command running, events may come at any time.
//   Its limits: `--page-link-connections N` served at once (64), `--page-link-timeout-ms MS` for a request to
//   arrive and for its answer to leave (10000), `--page-link-ops-bytes BYTES` of operations kept (64 MiB).
// - A string argument (`call`, the page link) reaches the function whole, also with a NUL inside.
#pragma once

#include <stdexcept>
#include <string_view>

#include "HostSim/EventSink.hpp"
#include "HostSim/HostState.hpp"

namespace HostSim {

// A command that cannot run as given: its reply carries the text as "error".
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using CommandHandler = Json (*)(HostState& host, const Json& command);

// Null for a name that is no command.
CommandHandler FindCommand(std::string_view name);

}  // namespace HostSim
