/*
 * Parses a PE file's bytes by hand and then tries its imports against this process.
 * ReadImportTable opens a ModuleImage, walks the import descriptors and has ReadThunks list the
 * functions of each; FindMissingImport takes that list, loads the modules in turn and looks their
 * functions up, and DescribeImport words the result. Table positions are relative virtual
 * addresses, which the section table turns into file offsets, so Open must succeed before anything
 * is read by address.
 */
#include "HostSim/ImportTable.hpp"

#include <windows.h>

#include <cstddef>
#include <cstring>

#include "HostSim/AddOnModule.hpp"

namespace HostSim {
namespace {

// Every read is checked against the file's end: the file is the add-on's, and a torn one must not take the
// host down.
template <class T>
std::optional<T> ReadAt(const std::string& image, std::size_t offset)
{
    // Subtracting after the first test avoids a sum of offset and size that could wrap round; the
    // copy below needs no alignment of the file's bytes.
    if (offset > image.size() || image.size() - offset < sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, image.data() + offset, sizeof value);
    return value;
}

// Holds a reference to the file's bytes, which must therefore outlive it, and copies of the
// section headers that Open collects.
class ModuleImage {
public:
    explicit ModuleImage(const std::string& image) : image(image) {}

    // False unless the bytes are a 64-bit PE image with its section table inside them.
    bool Open()
    {
        const auto dos = ReadAt<IMAGE_DOS_HEADER>(image, 0);
        if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0)
            return false;
        const auto nt = ReadAt<IMAGE_NT_HEADERS64>(image, std::size_t(dos->e_lfanew));
        // The import entry exists only when the header counts more entries than its index.
        if (!nt || nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
            nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
            return false;
        importDirectory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
        // The section table follows the optional header, whose size the file states itself: with
        // e_lfanew 128 and a size of 240 it starts at 128 + 24 + 240 = 392.
        const std::size_t sections = std::size_t(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                     nt->FileHeader.SizeOfOptionalHeader;
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const auto section = ReadAt<IMAGE_SECTION_HEADER>(image, sections + i * sizeof(IMAGE_SECTION_HEADER));
            if (!section)
                return false;
            sectionTable.push_back(*section);
        }
        return true;
    }

    DWORD ImportDirectory() const { return importDirectory; }

    // Where the byte at a relative virtual address lies in the file.
    std::optional<std::size_t> OffsetOf(std::uint64_t rva) const
    {
        // A section at address 0x2000 with 0x400 bytes at file offset 0x600 puts 0x2010 at 0x610;
        // 0x2400 is outside it. Addresses past a section's raw data have no bytes in the file and
        // match nothing here.
        for (const IMAGE_SECTION_HEADER& section : sectionTable) {
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.SizeOfRawData)
                return std::size_t(section.PointerToRawData + (rva - section.VirtualAddress));
        }
        return std::nullopt;
    }

    template <class T>
    std::optional<T> Read(std::uint64_t rva) const
    {
        const std::optional<std::size_t> offset = OffsetOf(rva);
        return offset ? ReadAt<T>(image, *offset) : std::nullopt;
    }

    std::optional<std::string> Text(std::uint64_t rva) const
    {
        const std::optional<std::size_t> offset = OffsetOf(rva);
        if (!offset || *offset >= image.size())
            return std::nullopt;
        // A text that runs to the file's end without a zero byte is refused, not cut.
        const std::size_t end = image.find('\0', *offset);
        if (end == std::string::npos)
            return std::nullopt;
        return image.substr(*offset, end - *offset);
    }

private:
    const std::string& image;
    DWORD importDirectory = 0;
    std::vector<IMAGE_SECTION_HEADER> sectionTable;
};

// Collects entries up to the zero one; a table without it ends in nullopt once the address leaves
// the sections' data.
std::optional<std::vector<ImportedFunction>> ReadThunks(const ModuleImage& module, std::uint64_t rva)
{
    std::vector<ImportedFunction> functions;
    for (;; rva += sizeof(ULONGLONG)) {
        const std::optional<ULONGLONG> thunk = module.Read<ULONGLONG>(rva);
        if (!thunk)
            return std::nullopt;
        if (*thunk == 0)
            return functions;
        // The top bit marks an ordinal, kept in the low 16 bits: 0x8000000000000007 is ordinal 7,
        // with an empty name.
        if (IMAGE_SNAP_BY_ORDINAL64(*thunk)) {
            functions.push_back({std::string(), std::uint16_t(IMAGE_ORDINAL64(*thunk))});
            continue;
        }
        // A hint (16 bits), then the name.
        std::optional<std::string> name = module.Text((*thunk & 0x7FFFFFFFu) + sizeof(WORD));
        if (!name)
            return std::nullopt;
        functions.push_back({std::move(*name), 0});
    }
}

}  // namespace

std::optional<std::vector<ImportedModule>> ReadImportTable(const std::string& image)
{
    ModuleImage module(image);
    if (!module.Open())
        return std::nullopt;
    std::vector<ImportedModule> modules;
    // No import directory means a module that imports nothing: an empty list, not the nullopt of
    // an unreadable one.
    if (module.ImportDirectory() == 0)
        return modules;
    for (std::uint64_t rva = module.ImportDirectory();; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto descriptor = module.Read<IMAGE_IMPORT_DESCRIPTOR>(rva);
        if (!descriptor)
            return std::nullopt;
        if (descriptor->Name == 0)
            return modules;
        std::optional<std::string> name = module.Text(descriptor->Name);
        // The names, unless only the table that the loader overwrites holds them.
        const DWORD thunks =
            descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk : descriptor->FirstThunk;
        std::optional<std::vector<ImportedFunction>> functions = ReadThunks(module, thunks);
        if (!name || !functions)
            return std::nullopt;
        modules.push_back({std::move(*name), std::move(*functions), descriptor->FirstThunk});
    }
}

std::optional<MissingImport> FindMissingImport(const std::vector<ImportedModule>& imports)
{
    for (const ImportedModule& imported : imports) {
        const std::wstring name(imported.name.begin(), imported.name.end());
        // Found as the loader finds it for the add-on: beside the host application first, then the system's.
        const ModuleHandle module(LoadLibraryW(name.c_str()));
        if (module == nullptr)
            return MissingImport{imported.name, std::nullopt};
        for (const ImportedFunction& function : imported.functions) {
            // GetProcAddress takes an ordinal in the place of the name pointer, so an empty name
            // selects that form.
            const char* wanted = function.name.empty() ? MAKEINTRESOURCEA(function.ordinal) : function.name.c_str();
            if (GetProcAddress(module.get(), wanted) == nullptr)
                return MissingImport{imported.name, function};
        }
    }
    return std::nullopt;
}

std::string DescribeImport(const MissingImport& missing)
{
    if (!missing.function)
        return missing.module;
    if (missing.function->name.empty())
        return missing.module + "'s ordinal " + std::to_string(missing.function->ordinal);
    return missing.module + "'s " + missing.function->name;
}

}  // namespace HostSim
