// What the test add-on's files share: the host's table and context, reports, and the palette's menu items.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

#include "AddOn/AddOnInterface.hpp"
#include "DG/DG.hpp"

namespace SimTest {

using namespace AddOn;

// Registered with RegisterPaletteControl and given to the palette, in lower case on purpose.
constexpr const char* kPaletteGuid = "{6a1e5c1b-0d5b-4b8b-9a41-3c0e2f7d1a90}";

extern const unsigned char* hostTable;
extern HostContext hostContext;
extern int hostMajor;
extern HMODULE addOnModule;

ServiceLayout Layout();

template <class Proc>
Proc* ServiceAt(std::size_t offset)
{
    if (hostTable == nullptr || LayoutFor(hostMajor).tableBytes == 0)
        return nullptr;
    Proc* service = nullptr;
    std::memcpy(&service, hostTable + offset, sizeof service);
    return service;
}

// The value of an environment variable (a test sets it with `env`), empty when unset.
std::string EnvironmentText(const wchar_t* name);
void ThrowIfAsked(const char* where);
void Report(UInt8 flag, const char* format, ...);

// The browser as its page operations are called: through the page interface. Out of line, so that no call
// knows the browser's exact type and binds to DG::Browser's own members, which the host offers by no name.
DG::Browser& PageInterface(DG::Browser& browser);

// Menu 101's palette items (20 and up); false for any other item.
bool RunPaletteItem(Int32 itemIndex);
void DestroySimPalette();

}  // namespace SimTest
