// The host's Unicode string: UTF-16 code units, converted from and to narrow text by character code.
#pragma once

#include "Definitions.hpp"

namespace GS {

class GSROOT_DLL_EXPORT UniString {
public:
    // A NUL-terminated narrow copy of (part of) a string, owned by this object.
    class GSROOT_DLL_EXPORT CStr {
    public:
        explicit CStr(char* owned);
        CStr(CStr&& source) noexcept;
        CStr(const CStr&) = delete;
        CStr& operator=(const CStr&) = delete;
        ~CStr();

        const char* Get() const;
        operator const char*() const { return Get(); }

    private:
        char* text;
    };

    UniString();
    // Reads text up to its first NUL byte in the given character code.
    UniString(const char* text, GSCharCode charCode = CC_Default);
    // Reads exactly `byteCount` bytes of text in the given character code, NUL bytes included.
    UniString(const char* text, USize byteCount, GSCharCode charCode);
    UniString(const char16_t* text);
    UniString(const char16_t* text, UIndex length);
    UniString(const UniString& source);
    UniString(UniString&& source) noexcept;
    UniString& operator=(const UniString& source);
    UniString& operator=(UniString&& source) noexcept;
    ~UniString();

    UIndex GetLength() const;
    bool IsEmpty() const;
    // NUL-terminated UTF-16 contents.
    const char16_t* ToUStr() const;
    char16_t operator[](UIndex index) const;

    CStr ToCStr(UIndex from = 0, UIndex range = MaxUIndex, GSCharCode charCode = CC_Default,
                ConversionErrorMode mode = ReplaceUnconvertible) const;

    UniString& Append(const UniString& tail);
    UniString& operator+=(const UniString& tail) { return Append(tail); }

    bool IsEqual(const UniString& other) const;
    bool operator==(const UniString& other) const { return IsEqual(other); }
    bool operator!=(const UniString& other) const { return !IsEqual(other); }

private:
    void Assign(const char16_t* source, UIndex sourceLength);

    char16_t* units;
    UIndex length;
};

}  // namespace GS
