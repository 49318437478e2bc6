// Resource access of the stand-in host: a cache per add-on module and indexed strings from STRS resources.
#pragma once

#include "GSRoot/GSRoot.hpp"

#ifdef RS_BUILD
#define RS_DLL_EXPORT __declspec(dllexport)
#else
#define RS_DLL_EXPORT __declspec(dllimport)
#endif

RS_DLL_EXPORT void RSInitModuleImageCache(GSResModule module);
RS_DLL_EXPORT void RSRemoveModuleImageCache(GSResModule module);

// Reads string `index` (from 1) of STRS resource `resId` as UTF-8; false (and `text` emptied) when absent.
RS_DLL_EXPORT bool RSGetIndString_ParamAdapter(GS::UniString* text, GS::Int32 resId, GS::Int32 index,
                                               GSResModule module);

namespace RS {
RS_DLL_EXPORT void ResModuleClosed(GSResModule module);
}  // namespace RS
