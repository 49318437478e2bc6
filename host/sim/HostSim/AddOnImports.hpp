// What the host sees of the add-on's own calls into Windows: a few of the add-on's imports are pointed at the
// host's stand-ins, which call the real function and keep what a test needs to know.
//
// - GetProcAddress: kernel32's GetTempPath2W, which this Wine lacks, is the host's stand-in once a test gives it
//   a folder to answer, so that the path that prefers it runs; every lookup of it is counted.
// - CryptProtectData, CryptUnprotectData, LocalFree: the blobs that the data protection hands the add-on and the
//   add-on has not yet released are counted.
//
// The counts start afresh with each load of the add-on. Any thread may make these calls.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "HostSim/ImportTable.hpp"

namespace HostSim {

// Points the loaded module's imports of those functions (its import table as ReadImportTable read it from the
// file) at the host's.
void HookAddOnImports(HMODULE module, const std::vector<ImportedModule>& imports);

// From now on the add-on's lookup of GetTempPath2W finds a function that answers `folder` (not empty; ended
// with a backslash, as Windows ends it); nullopt: kernel32 has none, as in this Wine.
void OfferGetTempPath2W(std::optional<std::wstring> folder);
// How many times the add-on has looked GetTempPath2W up since it was loaded.
unsigned GetTempPath2WLookups();

// The data protection's blobs that the add-on holds: handed to it and not released with LocalFree.
std::size_t DataProtectionBlobsHeld();

}  // namespace HostSim
