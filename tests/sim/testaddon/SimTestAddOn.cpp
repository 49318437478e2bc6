// The simulator's own test add-on: it uses every service at start-up, describes the service table it was
// handed, and throws where a test asks it to, so that the host's side can be seen from outside.
#include <windows.h>
#include <wincrypt.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "RS/RS.hpp"
#include "SimTestAddOn.hpp"

namespace SimTest {

const unsigned char* hostTable = nullptr;  // the host's own table: it stays alive while the add-on is loaded
HostContext hostContext = nullptr;
int hostMajor = 0;
HMODULE addOnModule = nullptr;

ServiceLayout Layout() { return LayoutFor(hostMajor); }

DG::Browser& PageInterface(DG::Browser& browser) { return browser; }

std::string EnvironmentText(const wchar_t* name)
{
    wchar_t value[256];
    const DWORD length = GetEnvironmentVariableW(name, value, 256);
    if (length == 0 || length >= 256)
        return std::string();
    return std::string(value, value + length);
}

// A test names the place to throw from in QRT_THROW, through the host's `env` command.
void ThrowIfAsked(const char* where)
{
    if (EnvironmentText(L"QRT_THROW") == where)
        throw std::runtime_error(std::string("thrown in ") + where);
}

void Report(UInt8 flag, const char* format, ...)
{
    auto* writeReport = ServiceAt<WriteReportProc>(Layout().writeReport);
    if (writeReport == nullptr)
        return;
    const GS::UniString text(format, GS::CC_UTF8);
    std::va_list values;
    va_start(values, format);
    writeReport(hostContext, &text, flag, values);
    va_end(values);
}

}  // namespace SimTest

namespace {

using namespace AddOn;
using namespace SimTest;

constexpr Int16 kThrowingMenu = 100;  // item 1: GS::NullPointerException, 2: std::runtime_error, 3: an int
constexpr Int16 kReportingMenu = 101;  // reports each click and answers 1000 + the item index; item 7 starts
                                       // a timer that reports from the host's message loop
constexpr Int32 kPaletteReference = 7;
constexpr UInt32 kEventMask = 0x40;
constexpr UInt32 kThrowingEvent = 0xDEAD;
constexpr unsigned char kHostTableTail = 0xFD;  // what the simulator puts after its table

// "table bytes=N slots=a,b,...": the table's size (up to the host's tail) and the offsets of its non-null slots.
std::string DescribeTable()
{
    if (hostTable == nullptr)
        return "no table";
    std::size_t bytes = 0;
    for (;; bytes += 8) {
        bool tail = true;
        for (std::size_t i = 0; i < 64 && tail; ++i)
            tail = hostTable[bytes + i] == kHostTableTail;
        if (tail)
            break;
    }
    std::string slots;
    for (std::size_t offset = 0; offset + 8 <= bytes; offset += 8) {
        void* slot = nullptr;
        std::memcpy(&slot, hostTable + offset, sizeof slot);
        if (slot == nullptr)
            continue;
        char text[16];
        std::snprintf(text, sizeof text, "%s%03zx", slots.empty() ? "" : ",", offset);
        slots += text;
    }
    return "table bytes=" + std::to_string(bytes) + " slots=" + slots;
}

// What kernel32's GetTempPath2W answers, as an add-on looks it up: "none", or the folder and the size it asks
// for the folder when the buffer is too small.
void ReportGetTempPath2W()
{
    using GetTempPath2WProc = DWORD(WINAPI*)(DWORD, LPWSTR);
    const auto getTempPath2 = reinterpret_cast<GetTempPath2WProc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    if (getTempPath2 == nullptr) {
        Report(0, "GetTempPath2W none");
        return;
    }
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = getTempPath2(MAX_PATH + 1, folder);
    const std::string narrow(folder, folder + length);
    Report(0, "GetTempPath2W %s (%u) needs %u", narrow.c_str(), unsigned(length), unsigned(getTempPath2(1, folder)));
}

// A blob of the data protection that the add-on holds until item 13 releases it.
DATA_BLOB heldBlob{};

void HoldProtectedBlob()
{
    BYTE secret[] = {'a', 'b', 'c'};
    DATA_BLOB in{sizeof secret, secret};
    Report(0, "protected %d", int(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &heldBlob)));
}

void ReleaseProtectedBlob()
{
    LocalFree(heldBlob.pbData);
    heldBlob = DATA_BLOB{};
}

GSErr PaletteControl(Int32 referenceValue, Int32 message, void* param)
{
    switch (message) {
        case 1: {
            const Int32 answer = 3;
            if (param != nullptr)
                std::memcpy(param, &answer, sizeof answer);
            return referenceValue;
        }
        case 2: throw std::logic_error("palette message 2");
        case 3: throw GS::ClassCastException();
        default: return 0;
    }
}

GSErr HostEventHandler(UInt32 eventCode, Int32 param, void*)
{
    if (eventCode == kThrowingEvent)
        throw std::runtime_error("event 57005");
    return Int32(eventCode) + param;
}

// Runs from the host's message loop, not inside a command.
void CALLBACK ReportingTimer(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    Report(0, "timer");
}

GSErr MenuCommandHandler(const MenuParams* params)
{
    if (params == nullptr)
        return 77;
    if (params->resId == kThrowingMenu) {
        switch (params->itemIndex) {
            case 1: throw GS::NullPointerException();
            case 2: throw std::runtime_error("menu 100 failed");
            case 3: throw 42;
            default: return 0;
        }
    }
    if (RunPaletteItem(params->itemIndex))
        return 1000 + params->itemIndex;
    switch (params->itemIndex) {
        case 5: {
            auto* keepLoaded = ServiceAt<KeepAddonLoadedProc>(Layout().keepAddonLoaded);
            if (keepLoaded != nullptr)
                keepLoaded(nullptr, 2);
            break;
        }
        case 6: {
            auto* readText = ServiceAt<ReadMenuItemTextProc>(Layout().readMenuItemText);
            const MenuItemRecord item{params->resId, 0, 1, {}};
            GS::UniString text;
            if (readText != nullptr)
                readText(hostContext, Selector("GMIX"), &item, nullptr, &text, nullptr, nullptr);
            break;
        }
        case 7: SetTimer(nullptr, 0, 20, &ReportingTimer); break;
        case 11: ReportGetTempPath2W(); break;
        case 12: HoldProtectedBlob(); break;
        case 13: ReleaseProtectedBlob(); break;
        case 10:
            Report(0, "%5d|%-4s|%x|%%|%lld|%u|%c|%q", 42, "ab", 255u, 1LL << 40, 4000000000u, 'z');
            break;
        case 9: Report(1, "bytes %s|%d|%s", "\xff\xfe", -5, static_cast<const char*>(nullptr)); break;
        default: Report(0, "menu %d index %d", params->resId, params->itemIndex); break;
    }
    return 1000 + params->itemIndex;
}

GSErr CheckEnvironment(EnvironmentRecord* environment)
{
    ThrowIfAsked("CheckEnvironment");
    hostMajor = environment->hostVersion / 1000;
    environment->addOnName = GS::UniString("Sim Test Add-on \xE2\x9C\x93", GS::CC_UTF8);
    environment->addOnDescription = GS::UniString(DescribeTable().c_str(), GS::CC_UTF8);
    return 2;
}

GSErr RegisterCommands(void*)
{
    ThrowIfAsked("RegisterCommands");
    auto* registerMenu = ServiceAt<RegisterMenuProc>(Layout().registerMenu);
    if (registerMenu == nullptr)
        return APIERR_MISSINGSERVICE;
    for (const Int16 resId : {kThrowingMenu, kReportingMenu}) {
        MenuRecord record{};
        record.resId = resId;
        if (const GSErr result = registerMenu(&record); result != NoError)
            return result;
    }
    return NoError;
}

GSErr InitializeAddon(HostContext context)
{
    ThrowIfAsked("InitializeAddon");
    hostContext = context;
    auto* installHandler = ServiceAt<InstallMenuHandlerProc>(Layout().installMenuHandler);
    auto* readText = ServiceAt<ReadMenuItemTextProc>(Layout().readMenuItemText);
    auto* registerPalette = ServiceAt<RegisterPaletteControlProc>(Layout().registerPaletteControl);
    auto* subscribe = ServiceAt<SubscribeHostEventProc>(Layout().subscribeHostEvent);
    auto* keepLoaded = ServiceAt<KeepAddonLoadedProc>(Layout().keepAddonLoaded);
    if (installHandler == nullptr || readText == nullptr || registerPalette == nullptr || subscribe == nullptr ||
        keepLoaded == nullptr)
        return APIERR_MISSINGSERVICE;
    for (const Int16 resId : {kThrowingMenu, kReportingMenu}) {
        if (const GSErr result = installHandler(context, resId, &MenuCommandHandler); result != NoError)
            return result;
        const MenuItemRecord item{resId, 0, 1, {}};
        GS::UniString text;
        const GSErr result = readText(context, Selector("GMIT"), &item, nullptr, &text, nullptr, nullptr);
        Report(0, "menu %d item 1 result=%d text=%s", resId, result, text.ToCStr(0, GS::MaxUIndex, GS::CC_UTF8).Get());
    }
    PaletteControlRecord palette{};
    palette.referenceId = kPaletteReference;
    palette.control = &PaletteControl;
    palette.flags = 1015;
    palette.guid = GS::Guid(kPaletteGuid);
    const GSErr registered = registerPalette(context, &palette);
    subscribe(context, kEventMask, &HostEventHandler);
    keepLoaded(context, 1);
    return registered;
}

GSErr FreeData()
{
    ThrowIfAsked("FreeData");
    DestroySimPalette();
    Report(0, "free");
    hostContext = nullptr;
    return 0;
}

}  // namespace

namespace {

// The host binds only an add-on of its own version; SIMTEST_VERSION_WORD lets this one add-on stand for another
// version's build, so that the host's refusal shows.
UInt32 VersionWord()
{
    wchar_t text[16] = {};
    const DWORD length = GetEnvironmentVariableW(L"SIMTEST_VERSION_WORD", text, 16);
    if (length == 0 || length >= 16)
        return kVersionWord;
    return UInt32(std::wcstoul(text, nullptr, 0));
}

}  // namespace

extern "C" __declspec(dllexport) void GetExportedFuncAddrs(ExportRecord* record)
{
    ThrowIfAsked("GetExportedFuncAddrs");
    std::memset(record, 0, sizeof *record);
    record->versionWord = VersionWord();
    record->checkEnvironment = &CheckEnvironment;
    record->registerCommands = &RegisterCommands;
    record->initializeAddon = &InitializeAddon;
    record->freeData = &FreeData;
    record->hostVersion = kHostVersion;
}

extern "C" __declspec(dllexport) GSErr SetImportedFuncAddrs(const void* table)
{
    ThrowIfAsked("SetImportedFuncAddrs");
    hostTable = static_cast<const unsigned char*>(table);
    return NoError;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        SimTest::addOnModule = instance;
        RSInitModuleImageCache(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        RSRemoveModuleImageCache(instance);
        RS::ResModuleClosed(instance);
    }
    return TRUE;
}
