/*
 * Implements a UTF-16 string that owns a malloc'd, NUL-terminated buffer, with conversion from and
 * to 8-bit text. Constructors and copies fill the buffer through Allocate or Assign, while moves
 * hand it over and leave the source with a null buffer and length 0. Readers therefore go through
 * ToUStr or check the length first.
 */
#include "GSRoot/UniString.hpp"

#include <windows.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace GS {
namespace {

// Any code other than CC_UTF8 means the system's ANSI code page.
UINT CodePageOf(GSCharCode charCode)
{
    return charCode == CC_UTF8 ? CP_UTF8 : CP_ACP;
}

// Adds one unit for the terminator, so even length 0 gets a real buffer. The length counts units,
// not characters.
char16_t* Allocate(UIndex length)
{
    auto* units = static_cast<char16_t*>(std::malloc((std::size_t(length) + 1) * sizeof(char16_t)));
    if (units == nullptr)
        throw std::bad_alloc();
    units[length] = u'\0';
    return units;
}

}  // namespace

UniString::CStr::CStr(char* owned) : text(owned) {}
// The source gives up its pointer, so the buffer is freed once.
UniString::CStr::CStr(CStr&& source) noexcept : text(source.text) { source.text = nullptr; }
UniString::CStr::~CStr() { std::free(text); }
const char* UniString::CStr::Get() const { return text != nullptr ? text : ""; }

UniString::UniString() : units(Allocate(0)), length(0) {}

UniString::UniString(const char* text, GSCharCode charCode)
    : UniString(text, text != nullptr ? USize(std::strlen(text)) : 0, charCode)
{
}

UniString::UniString(const char* text, USize byteCount, GSCharCode charCode) : units(nullptr), length(0)
{
    // MultiByteToWideChar counts in int, and reads a negative count as "up to the first NUL".
    if (byteCount > USize(INT_MAX))
        throw std::length_error("GS::UniString: text too long");
    const int bytes = text != nullptr ? int(byteCount) : 0;
    const UINT codePage = CodePageOf(charCode);
    // The first call measures and the second fills. Two UTF-8 bytes for an accented letter give
    // needed = 1. With an explicit byte count no NUL is added, so the one from Allocate stays. A
    // conversion that fails gives 0 and thus an empty string.
    const int needed = bytes > 0 ? MultiByteToWideChar(codePage, 0, text, bytes, nullptr, 0) : 0;
    units = Allocate(UIndex(needed));
    if (needed > 0)
        MultiByteToWideChar(codePage, 0, text, bytes, reinterpret_cast<wchar_t*>(units), needed);
    length = UIndex(needed);
}

UniString::UniString(const char16_t* text) : units(nullptr), length(0)
{
    UIndex sourceLength = 0;
    // A null text counts as length 0, and Assign then does not read it.
    while (text != nullptr && text[sourceLength] != u'\0')
        ++sourceLength;
    Assign(text, sourceLength);
}

UniString::UniString(const char16_t* text, UIndex sourceLength) : units(nullptr), length(0)
{
    Assign(text, sourceLength);
}

UniString::UniString(const UniString& source) : units(nullptr), length(0) { Assign(source.units, source.length); }

UniString::UniString(UniString&& source) noexcept : units(source.units), length(source.length)
{
    source.units = nullptr;
    source.length = 0;
}

UniString& UniString::operator=(const UniString& source)
{
    if (this != &source) {
        char16_t* old = units;
        units = nullptr;
        Assign(source.units, source.length);
        std::free(old);
    }
    return *this;
}

UniString& UniString::operator=(UniString&& source) noexcept
{
    if (this != &source) {
        std::free(units);
        units = source.units;
        length = source.length;
        source.units = nullptr;
        source.length = 0;
    }
    return *this;
}

UniString::~UniString() { std::free(units); }

// Overwrites units without freeing it, so a caller must pass in a string whose old buffer is null
// or saved elsewhere.
void UniString::Assign(const char16_t* source, UIndex sourceLength)
{
    units = Allocate(sourceLength);
    if (sourceLength > 0)
        std::memcpy(units, source, sourceLength * sizeof(char16_t));
    length = sourceLength;
}

UIndex UniString::GetLength() const { return length; }
bool UniString::IsEmpty() const { return length == 0; }
const char16_t* UniString::ToUStr() const { return units != nullptr ? units : u""; }
// An index at or past the end gives NUL. This also covers a moved-from string, whose length is 0.
char16_t UniString::operator[](UIndex index) const { return index < length ? units[index] : u'\0'; }

UniString::CStr UniString::ToCStr(UIndex from, UIndex range, GSCharCode charCode, ConversionErrorMode) const
{
    if (from > length)
        from = length;
    // Comparing with the rest avoids adding from and range, which could overflow. With length 5,
    // from 3 and range MaxUIndex, the count is 2.
    const UIndex count = range > length - from ? length - from : range;
    const UINT codePage = CodePageOf(charCode);
    const auto* wide = reinterpret_cast<const wchar_t*>(ToUStr() + from);
    const int needed = count > 0 ? WideCharToMultiByte(codePage, 0, wide, int(count), nullptr, 0, nullptr, nullptr) : 0;
    auto* text = static_cast<char*>(std::malloc(std::size_t(needed) + 1));
    if (text == nullptr)
        throw std::bad_alloc();
    if (needed > 0)
        WideCharToMultiByte(codePage, 0, wide, int(count), text, needed, nullptr, nullptr);
    // WideCharToMultiByte was given a count, so it wrote no terminator.
    text[needed] = '\0';
    return CStr(text);
}

UniString& UniString::Append(const UniString& tail)
{
    const UIndex total = length + tail.length;
    char16_t* joined = Allocate(total);
    std::memcpy(joined, ToUStr(), length * sizeof(char16_t));
    std::memcpy(joined + length, tail.ToUStr(), tail.length * sizeof(char16_t));
    // Freed after both copies, because tail may be this same string.
    std::free(units);
    units = joined;
    length = total;
    return *this;
}

bool UniString::IsEqual(const UniString& other) const
{
    // Equal lengths come first, so memcmp stays within both buffers. The comparison is by code
    // unit and therefore case-sensitive.
    return length == other.length && std::memcmp(ToUStr(), other.ToUStr(), length * sizeof(char16_t)) == 0;
}

}  // namespace GS
