// An add-on's GSDG dialog resource as the dialog manager reads it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "GSRoot/GSRoot.hpp"

namespace DG {

// Item type of the embedded browser.
constexpr GS::UInt16 kBrowserItemType = 25;

struct DialogItemResource {
    GS::UInt16 number = 0;
    GS::UInt16 type = 0;
    GS::UInt16 flags = 0;
    GS::Int16 x = 0;
    GS::Int16 y = 0;
    GS::UInt16 width = 0;
    GS::UInt16 height = 0;
};

struct DialogResource {
    std::string title;  // UTF-8
    GS::UInt16 width = 0;
    GS::UInt16 height = 0;
    std::vector<DialogItemResource> items;
};

// Layout, little-endian: u32 count of the bytes that follow; u16 16, u16 7, u32 0, u16 width, u16 height, the
// zero-terminated UTF-8 title, u16 item count, then per item u16 number, type, flags, x, y, width, height.
// Raises GS::Exception when the resource is missing or malformed.
DialogResource ReadDialogResource(HMODULE module, GS::Int16 resId);

}  // namespace DG
