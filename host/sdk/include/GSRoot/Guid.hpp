// The host's GUID, stored in the Windows layout.
#pragma once

#include "Definitions.hpp"
#include "UniString.hpp"

namespace GS {

class GSROOT_DLL_EXPORT Guid {
public:
    Guid();
    // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with or without the braces; bad text gives the null GUID.
    explicit Guid(const char* text);

    bool IsNull() const;
    // Upper-case text with braces.
    UniString ToUniString() const;

    bool operator==(const Guid& other) const;
    bool operator!=(const Guid& other) const { return !(*this == other); }

    UInt32 data1;
    UInt16 data2;
    UInt16 data3;
    UInt8 data4[8];
};

static_assert(sizeof(Guid) == 16);

}  // namespace GS
