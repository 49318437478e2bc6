/*
 * Passes module resource events to one observer and reads numbered strings from a module's STRS
 * resources. The image cache functions keep no cache of their own: they note the call and notify.
 */
#include "RS/RS.hpp"

#include <windows.h>

#include <cstring>
#include <string>

#include "GSRoot/HostCalls.hpp"
#include "RS/RSHost.hpp"

namespace {

// Null means nobody listens; setting a new observer replaces the former one.
RS::ModuleObserver moduleObserver = nullptr;

void Notify(const char* operation, GSResModule module)
{
    if (moduleObserver != nullptr)
        moduleObserver(operation, module);
}

}  // namespace

void RSInitModuleImageCache(GSResModule module)
{
    GSHost::NoteHostCall("RSInitModuleImageCache");
    Notify("init", module);
}

void RSRemoveModuleImageCache(GSResModule module)
{
    GSHost::NoteHostCall("RSRemoveModuleImageCache");
    Notify("remove", module);
}

namespace RS {
void ResModuleClosed(GSResModule module)
{
    GSHost::NoteHostCall("RS::ResModuleClosed");
    Notify("closed", module);
}

void SetModuleObserver(ModuleObserver observer)
{
    GSHost::NoteHostCall("RS::SetModuleObserver");
    moduleObserver = observer;
}
}  // namespace RS

// STRS layout: a 32-bit count of the bytes that follow, then NUL-terminated strings numbered from 1.
bool RSGetIndString_ParamAdapter(GS::UniString* text, GS::Int32 resId, GS::Int32 index, GSResModule module)
{
    GSHost::NoteHostCall("RSGetIndString_ParamAdapter");
    // Past this check the output is emptied first, so a later failure leaves an empty string and
    // not the caller's old text.
    if (text == nullptr)
        return false;
    *text = GS::UniString();
    auto* instance = static_cast<HMODULE>(module);
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(resId), L"STRS");
    if (found == nullptr || index < 1)
        return false;
    HGLOBAL loaded = LoadResource(instance, found);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    const DWORD size = SizeofResource(instance, found);
    // The count itself takes four bytes, and the subtraction below relies on there being that
    // many.
    if (bytes == nullptr || size < 4)
        return false;
    GS::UInt32 count = 0;
    std::memcpy(&count, bytes, 4);
    const char* cursor = bytes + 4;
    // The stored count is capped by the resource's real size: with size 20 and count 100, reading
    // ends after 16 bytes of text.
    const char* end = bytes + 4 + (count < size - 4 ? count : size - 4);
    for (GS::Int32 number = 1; cursor < end; ++number) {
        const char* stop = static_cast<const char*>(std::memchr(cursor, '\0', std::size_t(end - cursor)));
        // The last string may lack its NUL; it then runs to the end of the data.
        if (stop == nullptr)
            stop = end;
        if (number == index) {
            *text = GS::UniString(std::string(cursor, stop).c_str(), GS::CC_UTF8);
            return true;
        }
        // Steps over the NUL. An empty string still uses up a number, so in "a", "", "b" the "b"
        // is number 3.
        cursor = stop + 1;
    }
    return false;
}
