// Basic types of the stand-in host.
#pragma once

#include <cstdint>

#ifdef GSROOT_BUILD
#define GSROOT_DLL_EXPORT __declspec(dllexport)
#else
#define GSROOT_DLL_EXPORT __declspec(dllimport)
#endif

typedef std::int8_t GSInt8;
typedef std::int32_t GSErr;

namespace GS {
using Int8 = std::int8_t;
using UInt8 = std::uint8_t;
using Int16 = std::int16_t;
using UInt16 = std::uint16_t;
using Int32 = std::int32_t;
using UInt32 = std::uint32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;
using UIndex = UInt32;
using USize = UInt32;

constexpr UIndex MaxUIndex = 0xFFFFFFFFu;

// Character codes of the host: 0 is the system's default (ANSI) code page, 99 is UTF-8.
enum GSCharCode : Int32 {
    CC_Default = 0,
    CC_UTF8 = 99,
};

enum ConversionErrorMode : Int32 {
    ReplaceUnconvertible = 0,
};
}  // namespace GS

typedef void* GSResModule;
