/*
 * Turns the bytes of a GSDG resource into a DialogResource. A small reader walks forward through
 * them and checks the remaining length before each read, so a short or damaged resource ends in an
 * exception that names its id, never in a partly filled dialog.
 */
#include "DialogResource.hpp"

#include <cstring>

namespace DG {
namespace {

constexpr GS::UInt16 kMagic0 = 16;
constexpr GS::UInt16 kMagic1 = 7;

[[noreturn]] void Malformed(GS::Int16 resId, const char* what)
{
    const std::string text = "GSDG resource " + std::to_string(resId) + " " + what;
    throw GS::Exception(text.c_str());
}

class Reader {
public:
    Reader(const unsigned char* bytes, std::size_t size, GS::Int16 resId) : cursor(bytes), end(bytes + size), resId(resId) {}

    GS::UInt16 U16()
    {
        Need(2);
        GS::UInt16 value;
        // Copied rather than read through a cast pointer, as the fields after the title can be
        // unaligned: the title starts at byte 16, so "Hi" with its zero puts the item count at
        // byte 19.
        std::memcpy(&value, cursor, 2);
        cursor += 2;
        return value;
    }

    GS::UInt32 U32()
    {
        Need(4);
        GS::UInt32 value;
        std::memcpy(&value, cursor, 4);
        cursor += 4;
        return value;
    }

    std::string Text()
    {
        const void* stop = std::memchr(cursor, '\0', std::size_t(end - cursor));
        if (stop == nullptr)
            Malformed(resId, "has an unterminated title");
        const auto* last = static_cast<const unsigned char*>(stop);
        std::string text(reinterpret_cast<const char*>(cursor), std::size_t(last - cursor));
        cursor = last + 1;
        return text;
    }

private:
    void Need(std::size_t bytes)
    {
        // Compares with what is left instead of moving the cursor first, which could take it past
        // the end.
        if (std::size_t(end - cursor) < bytes)
            Malformed(resId, "is truncated");
    }

    const unsigned char* cursor;
    const unsigned char* end;
    GS::Int16 resId;
};

}  // namespace

DialogResource ReadDialogResource(HMODULE module, GS::Int16 resId)
{
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resId), L"GSDG");
    if (found == nullptr)
        Malformed(resId, "is missing");
    HGLOBAL loaded = LoadResource(module, found);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(loaded));
    const DWORD size = SizeofResource(module, found);
    if (bytes == nullptr)
        Malformed(resId, "cannot be loaded");
    Reader counted(bytes, size, resId);
    const GS::UInt32 count = counted.U32();
    // U32 has already made sure of four bytes, so the subtraction cannot wrap. A resource of 40
    // bytes allows a count of up to 36; bytes beyond the count are ignored.
    if (count > size - 4)
        Malformed(resId, "is truncated");
    Reader body(bytes + 4, count, resId);
    // Each call moves the cursor, and || keeps the reads in the order of the layout.
    if (body.U16() != kMagic0 || body.U16() != kMagic1 || body.U32() != 0)
        Malformed(resId, "has a bad header");
    DialogResource dialog;
    dialog.width = body.U16();
    dialog.height = body.U16();
    dialog.title = body.Text();
    const GS::UInt16 items = body.U16();
    for (GS::UInt16 i = 0; i < items; ++i) {
        DialogItemResource item;
        item.number = body.U16();
        item.type = body.U16();
        item.flags = body.U16();
        // Positions are signed: 0xFFF6 becomes -10.
        item.x = GS::Int16(body.U16());
        item.y = GS::Int16(body.U16());
        item.width = body.U16();
        item.height = body.U16();
        dialog.items.push_back(item);
    }
    return dialog;
}

}  // namespace DG
