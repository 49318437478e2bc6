// What an add-on file imports, read from its import table before anything of it is loaded, and what of it this
// host lacks. Windows' loader refuses a module whose import it cannot find; Wine's binds a stub in its place and
// the add-on dies only when it calls it, so the host looks first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace HostSim {

struct ImportedFunction {
    std::string name;           // empty for an import by ordinal
    std::uint16_t ordinal = 0;  // by ordinal only
};

struct ImportedModule {
    std::string name;  // as the table names it: "DG.dll"
    std::vector<ImportedFunction> functions;
    // Where the loader writes the functions' addresses, in their order: a relative virtual address.
    std::uint32_t addresses = 0;
};

// The import table of a 64-bit module file's bytes, in its order; nullopt when the bytes are no such module or
// its table cannot be followed (the loader then says what is wrong with it).
std::optional<std::vector<ImportedModule>> ReadImportTable(const std::string& image);

// The first import that this process cannot resolve as the loader would (the module found by its name, the
// function by its name or ordinal): the module alone when the module itself is not found.
struct MissingImport {
    std::string module;
    std::optional<ImportedFunction> function;
};
std::optional<MissingImport> FindMissingImport(const std::vector<ImportedModule>& imports);

// "DG.dll's _ZN2DG8JSObjectC1ERKN2GS9UniStringE", "DG.dll's ordinal 7", "ObjectDatabase.dll".
std::string DescribeImport(const MissingImport& missing);

}  // namespace HostSim
