// What the simulated host keeps: the service settings that tests make, what the add-on registered, the
// loaded add-on. Services and commands share it; the add-on may call services from other threads.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AddOn/AddOnInterface.hpp"
#include "HostSim/AddOnModule.hpp"
#include "HostSim/EventSink.hpp"
#include "HostSim/ForeignWindows.hpp"
#include "HostSim/PngPicture.hpp"
#include "HostSim/Services.hpp"

namespace HostSim {

struct ServiceSetting {
    GSErr result = AddOn::NoError;
    bool blank = false;                  // its slot stays empty (from the next `start` on)
    std::optional<std::u16string> text;  // ReadMenuItemText: what it writes; none: the item's own text
};

// What 'SAVE' writes at the path it is given.
enum class SaveWrite { Nothing, Bytes, File, Picture };

struct SaveSetting {
    SaveWrite write = SaveWrite::Picture;
    std::string bytes;   // Bytes: what is written
    std::wstring file;   // File: the file whose copy is written
    int pictureWidth = kDefaultPictureWidth;
    int pictureHeight = kDefaultPictureHeight;
};

struct PaletteRegistration {
    AddOn::PaletteControlProc* control = nullptr;
    AddOn::Int32 referenceId = 0;
    AddOn::Int32 flags = 0;
};

struct EventSubscription {
    AddOn::HostEventHandlerProc* handler = nullptr;
    AddOn::UInt32 mask = 0;
};

// The table handed to SetImportedFuncAddrs. A tail of kTableTailByte follows the version's bytes, so that an
// add-on that copies more than its host's table gets recognisable garbage rather than reading past the block.
struct ServiceTable {
    static constexpr std::size_t kTailBytes = 512;
    static constexpr unsigned char kTailByte = 0xFD;

    std::size_t bytes = 0;
    std::unique_ptr<unsigned char[]> memory;
};

class HostState {
public:
    HostState(EventSink& sink, std::wstring addOnPath);
    ~HostState();
    HostState(const HostState&) = delete;
    HostState& operator=(const HostState&) = delete;

    // The one host of this process, for the services (which the add-on calls without saying whose they are).
    static HostState* Current();

    void Emit(const Json& event);
    EventSink& Sink() { return sink; }

    // The version this host plays is the one its modules were built for.
    const AddOn::ServiceLayout layout = AddOn::kServiceLayout;
    const std::wstring addOnPath;

    // What InitializeAddon receives and every service (but RegisterMenu) must be given back, until FreeData
    // returns: from then on (until the next start) the context is gone, and a late service call passes none.
    AddOn::HostContext Context() { return &contextTag; }
    AddOn::HostContext ExpectedContext() { return contextForgotten ? nullptr : Context(); }
    std::atomic<bool> contextForgotten = false;

    // Guards settings and the registrations; never held while the add-on runs.
    std::mutex registryLock;
    std::array<ServiceSetting, kServiceCount> settings;
    std::map<AddOn::Int16, AddOn::MenuCommandHandlerProc*> menuHandlers;
    std::map<std::string, PaletteRegistration> palettes;  // by GUID text, upper case with braces
    std::vector<EventSubscription> subscriptions;
    std::string scriptsRecording = "full";
    bool stampsTimes = false;  // `record` "times"
    AddOn::Int32 windowType = 1;  // what 'GWIN' fills in; its result is the QueryCurrentWindow setting's
    SaveSetting saveSetting;      // what 'SAVE' writes; its result is the SaveCurrentWindow setting's

    ServiceSetting SettingOf(Service service);
    // Whether page texts are reported as digests (`record` "digest").
    bool DigestsTexts();
    bool StampsTimes();
    void ForgetRegistrations();

    // Owned by the UI thread.
    AddOnModule addOn;
    ForeignWindows foreignWindows;
    ServiceTable table;
    bool quitRequested = false;
    // Non-zero once the host has refused the add-on: the process ends with it after the reply.
    int exitCode = 0;

private:
    EventSink& sink;
    char contextTag = 0;
};

}  // namespace HostSim
