// The add-on interface of the stand-in host: the export record that an add-on fills, the service table
// that the host hands over, the records passed to services and the callback signatures.
// Layouts are this stand-in's own; HOST_MAJOR_VERSION (25 to 29) selects the version's table.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "GSRoot/GSRoot.hpp"

#ifndef HOST_MAJOR_VERSION
#error "HOST_MAJOR_VERSION must name the host version (25 to 29)"
#endif

namespace IO {
class Location;  // InputOutput/Location.hpp
}

namespace AddOn {

using GS::Int16;
using GS::Int32;
using GS::UInt32;
using GS::UInt8;

// Opaque value the host passes to InitializeAddon and expects back as the first argument of its services.
using HostContext = void*;

// Four-character selector, first character in the top byte: Selector("GWIN").
constexpr UInt32 Selector(const char (&text)[5])
{
    return (UInt32(UInt8(text[0])) << 24) | (UInt32(UInt8(text[1])) << 16) | (UInt32(UInt8(text[2])) << 8) |
           UInt32(UInt8(text[3]));
}

// Filled by the add-on's CheckEnvironment.
struct EnvironmentRecord {
    Int32 hostVersion;
    Int32 reserved;
    GS::UniString addOnName;
    GS::UniString addOnDescription;
};

// Handed to MenuCommandHandler.
struct MenuParams {
    Int16 resId;
    Int16 reserved0;
    Int32 itemIndex;
    GS::UInt8 reserved[8];
};
static_assert(offsetof(MenuParams, itemIndex) == 4);

using CheckEnvironmentProc = GSErr(EnvironmentRecord* environment);
using RegisterCommandsProc = GSErr(void* unused);
using InitializeAddonProc = GSErr(HostContext context);
using FreeDataProc = GSErr();
using MenuCommandHandlerProc = GSErr(const MenuParams* params);
using PaletteControlProc = GSErr(Int32 referenceValue, Int32 message, void* param);
using HostEventHandlerProc = GSErr(UInt32 eventCode, Int32 param, void* data);

// GetExportedFuncAddrs zero-fills and writes this.
struct ExportRecord {
    UInt32 versionWord;  // host major * 65536 + 1
    UInt32 reserved0;
    CheckEnvironmentProc* checkEnvironment;
    RegisterCommandsProc* registerCommands;
    InitializeAddonProc* initializeAddon;
    FreeDataProc* freeData;
    Int32 hostVersion;  // host major * 1000
    GS::UInt8 reserved[76];
};
static_assert(sizeof(ExportRecord) == 120);
static_assert(offsetof(ExportRecord, checkEnvironment) == 8);
static_assert(offsetof(ExportRecord, freeData) == 32);
static_assert(offsetof(ExportRecord, hostVersion) == 40);

// RegisterMenu's record.
struct MenuRecord {
    Int16 resId;
    Int16 zero0;
    Int32 zero1;
    Int32 zero2;
    GS::UInt8 zeros[20];
};
static_assert(sizeof(MenuRecord) == 32);

// ReadMenuItemText's ('GMIT') item record.
struct MenuItemRecord {
    Int16 resId;
    Int16 zero0;
    Int32 itemIndex;
    GS::UInt8 zeros[8];
};
static_assert(sizeof(MenuItemRecord) == 16);

// RegisterPaletteControl's record.
struct PaletteControlRecord {
    Int32 referenceId;
    Int32 reserved0;
    PaletteControlProc* control;
    Int32 flags;  // 1015
    GS::Guid guid;
    GS::UInt8 zeros[40];
};
static_assert(sizeof(PaletteControlRecord) == 80);

// 'GWIN': filled by the host; only the window type is read.
struct WindowInfoRecord {
    Int32 windowType;  // 4: the 3D window
    Int32 reserved0;
    GS::UInt8 zeros[56];
};
static_assert(sizeof(WindowInfoRecord) == 64);

// 'SAVE': where and as what the host saves the current window.
struct FileSaveRecord {
    Int32 fileType;  // the host's PNG picture type: 16 (Archicad 27 to 29), 22 (25, 26)
    Int32 reserved0;
    const ::IO::Location* file;
    GS::UInt8 zeros[48];
};
static_assert(sizeof(FileSaveRecord) == 64);
static_assert(offsetof(FileSaveRecord, file) == 8);

// The one file type that 'SAVE' takes in this version: the host's PNG picture type.
constexpr Int32 kPngFileType = HOST_MAJOR_VERSION >= 27 ? 16 : 22;

// 'SAVE': how the picture is made.
struct PictureRecord {
    Int32 first;  // 6
    UInt8 flag1;
    UInt8 view2D;  // flag 2
    UInt8 flag3;
    UInt8 flag4;
    GS::UInt8 zeros[56];
};
static_assert(sizeof(PictureRecord) == 64);

// The services, each in its own table slot.
using RegisterMenuProc = GSErr(const MenuRecord* record);
using InstallMenuHandlerProc = GSErr(HostContext context, Int16 resId, MenuCommandHandlerProc* handler);
using ReadMenuItemTextProc = GSErr(HostContext context, UInt32 selector, const MenuItemRecord* item, void* zero1,
                                   GS::UniString* text, void* zero2, void* zero3);
using KeepAddonLoadedProc = void(HostContext context, UInt8 keep);
using RegisterPaletteControlProc = GSErr(HostContext context, const PaletteControlRecord* record);
using SubscribeHostEventProc = GSErr(HostContext context, UInt32 eventMask, HostEventHandlerProc* handler);
// The format is printf-like: %s takes UTF-8 text, %d a 32-bit integer. flag: 0 information, 1 failure.
using WriteReportProc = GSErr(HostContext context, const GS::UniString* format, UInt8 flag, std::va_list values);
using QueryCurrentWindowProc = GSErr(HostContext context, UInt32 selector, WindowInfoRecord* windowInfo,
                                     void* zero1, void* zero2);
using SaveCurrentWindowProc = GSErr(HostContext context, UInt32 selector, const FileSaveRecord* fileSave,
                                    const PictureRecord* picture, void* zero);

// Byte offset of each service's pointer in the table, and the table's size, per host version.
struct ServiceLayout {
    std::size_t tableBytes;
    std::size_t registerMenu;
    std::size_t installMenuHandler;
    std::size_t readMenuItemText;
    std::size_t keepAddonLoaded;
    std::size_t registerPaletteControl;
    std::size_t subscribeHostEvent;
    std::size_t writeReport;
    std::size_t queryCurrentWindow;
    std::size_t saveCurrentWindow;
};

constexpr ServiceLayout LayoutFor(int hostMajor)
{
    switch (hostMajor) {
        case 25: return {4928, 0x0A0, 0x0A8, 0x1F0, 0x0C0, 0x0D8, 0x110, 0x260, 0x1E8, 0x3A0};
        case 26: return {5000, 0x0B0, 0x0B8, 0x200, 0x0D0, 0x0E8, 0x120, 0x270, 0x1F8, 0x3B0};
        case 27: return {5184, 0x0A8, 0x0B0, 0x210, 0x0D8, 0x0F0, 0x128, 0x288, 0x208, 0x3D8};
        case 28: return {5144, 0x0B8, 0x0C0, 0x218, 0x0E0, 0x0F8, 0x130, 0x290, 0x210, 0x3E0};
        case 29: return {5152, 0x0C0, 0x0C8, 0x220, 0x0E8, 0x100, 0x138, 0x298, 0x218, 0x3E8};
        default: return {};
    }
}

constexpr ServiceLayout kServiceLayout = LayoutFor(HOST_MAJOR_VERSION);
static_assert(kServiceLayout.tableBytes != 0, "unsupported HOST_MAJOR_VERSION");

constexpr UInt32 kVersionWord = UInt32(HOST_MAJOR_VERSION) * 65536u + 1u;
constexpr Int32 kHostVersion = HOST_MAJOR_VERSION * 1000;

// Answers of the host and its add-ons.
constexpr GSErr NoError = 0;
constexpr GSErr APIERR_GENERAL = GSErr(0x81060001);
constexpr GSErr APIERR_MISSINGSERVICE = GSErr(0x81060387);

// The add-on's two exports.
using GetExportedFuncAddrsProc = void(ExportRecord* record);
using SetImportedFuncAddrsProc = GSErr(const void* table);

}  // namespace AddOn
