// The simulator library driven in-process, as a test program may use it: commands in, events and replies
// collected, the test add-on loaded from beside the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "HostSim/EventSink.hpp"
#include "HostSim/ImportTable.hpp"
#include "HostSim/PngPicture.hpp"
#include "HostSim/Simulator.hpp"
#include "HostSim/TextDigest.hpp"
#include "HostSim/WholeFile.hpp"

namespace {

using HostSim::ImportedModule;
using HostSim::Json;

// The simulator tests send JSON commands to a Simulator that loads the test add-on from the
// program's folder, and read its events and replies from a CollectingSink. The sink is declared
// first, so it outlives the simulator and still receives the unload events. The other tests call
// the library's helpers directly: the import table reader, the text digest, and the checksums and
// PNG encoder. Their expected values are known digests or are worked out from the formats.
std::wstring TestAddOnPath()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + L"hostsim_testaddon.apx";
}

TEST(SimulatorInProcess, StartMenuAndUnloadWriteEventsThenOneReply)
{
    HostSim::CollectingSink sink;
    {
        // The inner block ends the simulator before the sink, so the events of its destruction can
        // be read afterwards.
        HostSim::Simulator simulator(sink, TestAddOnPath());
        const Json started = simulator.Execute({{"cmd", "start"}});
        EXPECT_EQ(started["initialize"], 0) << started.dump();
        std::vector<Json> lines = sink.Take();
        ASSERT_FALSE(lines.empty());
        // The add-on's DllMain calls RSInitModuleImageCache while it is being loaded, so this
        // event comes before those of the start command's later steps.
        EXPECT_EQ(lines.front(), (Json{{"ev", "resource_module"}, {"op", "init"}}));
        EXPECT_EQ(lines.back(), started);

        // Item 2 of menu 100 throws std::runtime_error in the add-on. The simulator catches it,
        // writes it as an escaped event and answers with a null result instead of an error code.
        simulator.ExecuteLine(R"({"cmd": "menu", "res": 100, "index": 2})");
        lines = sink.Take();
        // A count of two also shows that Take removed the start-up lines. The check must stop the
        // test, because the next lines index into the vector.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], (Json{{"ev", "escaped"}, {"where", "MenuCommandHandler"}, {"what", "menu 100 failed"}}));
        EXPECT_EQ(lines[1], (Json{{"reply", "menu"}, {"result", nullptr}}));
    }
    // The simulator's end unloads the add-on it still held.
    EXPECT_EQ(sink.Take(), (std::vector<Json>{{{"ev", "resource_module"}, {"op", "remove"}},
                                              {{"ev", "resource_module"}, {"op", "closed"}}}));
}

TEST(SimulatorInProcess, ASecondSimulatorAfterTheFirstStartsAfresh)
{
    // Both objects end with each round, so the second start loads the add-on again after the first
    // simulator has let it go.
    for (int round = 0; round < 2; ++round) {
        HostSim::CollectingSink sink;
        HostSim::Simulator simulator(sink, TestAddOnPath());
        const Json started = simulator.Execute({{"cmd", "start"}});
        EXPECT_EQ(started["table_bytes"], AddOn::kServiceLayout.tableBytes) << "round " << round;
        EXPECT_EQ(started["initialize"], 0) << "round " << round;
    }
}

// The test add-on's bytes, as the host reads them before loading it.
std::string TestAddOnImage()
{
    std::string image;
    EXPECT_TRUE(HostSim::ReadWholeFile(TestAddOnPath(), image));
    return image;
}

// Compares names exactly, including case. The result points into the caller's vector, so it is
// valid only while that vector lives unchanged; an absent name gives null.
const ImportedModule* Named(const std::vector<ImportedModule>& modules, const std::string& name)
{
    const auto found =
        std::find_if(modules.begin(), modules.end(), [&](const ImportedModule& module) { return module.name == name; });
    return found != modules.end() ? &*found : nullptr;
}

TEST(ImportTable, ReadsEveryModuleAndFunctionOfTheTestAddOnAndFindsThemAllHere)
{
    const auto modules = HostSim::ReadImportTable(TestAddOnImage());
    ASSERT_TRUE(modules.has_value());
    for (const char* module : {"DG.dll", "GSRoot.dll", "InputOutput.dll", "RS.dll", "KERNEL32.dll"})
        EXPECT_NE(Named(*modules, module), nullptr) << module;
    const ImportedModule* rs = Named(*modules, "RS.dll");
    ASSERT_NE(rs, nullptr);
    // The import carries the mangled C++ name of RSInitModuleImageCache(void*), where 22 is the
    // length of the name and Pv the pointer argument.
    EXPECT_TRUE(std::any_of(rs->functions.begin(), rs->functions.end(), [](const HostSim::ImportedFunction& function) {
        return function.name == "_Z22RSInitModuleImageCachePv";
    }));
    EXPECT_FALSE(HostSim::FindMissingImport(*modules).has_value());
}

TEST(ImportTable, BytesThatAreNoWholeModuleAreLeftToTheLoader)
{
    const std::string image = TestAddOnImage();
    const std::size_t importName = image.find("_Z22RSInitModuleImageCachePv");
    // Without this stop, a missing name would make importName + 4 wrap round to 3 and quietly test
    // a different cut.
    ASSERT_NE(importName, std::string::npos);
    // Not a module, the DOS header alone, torn within the section table, torn within the import table's names.
    for (const std::string& bytes : {std::string("not a module"), image.substr(0, 64), image.substr(0, 400),
                                     image.substr(0, importName + 4)})
        EXPECT_FALSE(HostSim::ReadImportTable(bytes).has_value()) << bytes.size() << " bytes";
}

TEST(ImportTable, TheFirstModuleOrFunctionThisProcessLacksIsNamed)
{
    // (imports, what is missing as the host describes it)
    const std::vector<std::pair<std::vector<ImportedModule>, std::string>> cases = {
        {{{"KERNEL32.dll", {{"GetTickCount", 0}}}, {"NoSuchModule.dll", {{"Anything", 0}}}}, "NoSuchModule.dll"},
        {{{"KERNEL32.dll", {{"GetTickCount", 0}, {"NoSuchFunction", 0}, {"AlsoMissing", 0}}}},
         "KERNEL32.dll's NoSuchFunction"},
        {{{"GSRoot.dll", {{"", 60000}}}}, "GSRoot.dll's ordinal 60000"},
    };
    // The search ends at the first gap: AlsoMissing is never named because NoSuchFunction comes
    // before it. An import with an empty name is looked up and described by its ordinal.
    for (const auto& [imports, missing] : cases) {
        const auto found = HostSim::FindMissingImport(imports);
        ASSERT_TRUE(found.has_value()) << missing;
        EXPECT_EQ(HostSim::DescribeImport(*found), missing);
    }
}

// Padding adds at least nine bytes, so 56 bytes of text already spill into a second block, and 64
// bytes put the whole padding there. The million bytes fill exactly 15625 blocks before the
// padding.
TEST(TextDigest, Sha256OfKnownTextsAcrossTheBlockBoundaries)
{
    // (text, its SHA-256): empty, one block, 56 bytes (the padding needs a second block), 64 bytes, a million
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(HostSim::Sha256Hex(text), expected) << text.size() << " bytes";
}

// The text has 102 characters in 203 bytes. The head's 100 characters are all é and take 200
// bytes; the tail's 100 are 99 é and the z, which take 199. A cut by bytes would split a
// character.
TEST(TextDigest, CountsCharactersNotBytesAndCutsHeadAndTailAtCharacters)
{
    std::string text;
    for (int i = 0; i < 101; ++i)
        text += "\xC3\xA9";  // é
    text += "z";
    const Json digest = HostSim::DigestOf(text);
    EXPECT_EQ(digest["length"], 102);
    EXPECT_EQ(digest["head"], text.substr(0, 200));
    EXPECT_EQ(digest["tail"], text.substr(text.size() - 199));
    // A text shorter than the cut appears whole in both head and tail.
    EXPECT_EQ(HostSim::DigestOf("ab"), (Json{{"length", 2},
                                             {"sha256", HostSim::Sha256Hex("ab")},
                                             {"head", "ab"},
                                             {"tail", "ab"}}));
}

TEST(PngPicture, ChecksumsOfKnownBytes)
{
    const std::uint8_t iend[] = {'I', 'E', 'N', 'D'};
    // An IEND chunk has no data, so the checksum of its type alone is the one that ends a PNG
    // file.
    EXPECT_EQ(HostSim::Crc32(iend, 4), 0xAE426082u);
    const std::uint8_t wikipedia[] = {'W', 'i', 'k', 'i', 'p', 'e', 'd', 'i', 'a'};
    EXPECT_EQ(HostSim::Adler32(wikipedia, sizeof wikipedia), 0x11E60398u);
    // Long runs of high bytes: the sums must be reduced before they overflow, and a sum goes on from its halves.
    const std::vector<std::uint8_t> bytes(100000, 0xFF);
    // Unreduced, the second sum would reach about 1.3 × 10^12, far beyond 32 bits.
    EXPECT_EQ(HostSim::Adler32(bytes.data(), bytes.size()), 0x149A302Cu);
    EXPECT_EQ(HostSim::Adler32(bytes.data(), bytes.size()),
              HostSim::Adler32(bytes.data() + 50000, 50000, HostSim::Adler32(bytes.data(), 50000)));
}

TEST(PngPicture, StoredBlocksSplitAt65535BytesAndTheStreamEndsWithItsAdler32)
{
    // 200 × 150 RGB: 150 rows of 601 bytes = 90150 bytes, two stored blocks.
    const HostSim::RgbImage image = HostSim::DrawFloorPlan(200, 150);
    const std::vector<std::uint8_t> png = HostSim::EncodePng(image);
    // Makes sure the IDAT header can be read before the pointers below go into the bytes.
    ASSERT_GT(png.size(), 33u + 12u);
    const std::uint8_t* idat = png.data() + 33;  // signature 8, IHDR 25
    const std::uint32_t length = std::uint32_t(idat[0]) << 24 | idat[1] << 16 | idat[2] << 8 | idat[3];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(idat + 4), 4), "IDAT");
    // Two bytes of zlib header, two blocks with five header bytes each, holding 65535 and 24615
    // bytes, and four bytes of Adler-32: 90166 in all.
    EXPECT_EQ(length, 2u + 5u + 65535u + 5u + (90150u - 65535u) + 4u);
    const std::uint8_t* zlib = idat + 8;
    EXPECT_EQ(zlib[2], 0);  // the first block is not the last
    // A stored block gives its length low byte first, unlike the PNG chunk length above.
    EXPECT_EQ(zlib[3] | zlib[4] << 8, 65535);
    // The second block's header follows the zlib header, the first block's header and its data; 1
    // marks the last block.
    EXPECT_EQ(zlib[2 + 5 + 65535], 1);
    std::vector<std::uint8_t> raw;
    // Rebuilds the uncompressed stream, since the Adler-32 covers that and not the block headers:
    // each row is a filter byte 0 followed by 200 pixels of three bytes.
    for (int y = 0; y < 150; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), image.pixels.begin() + y * 600, image.pixels.begin() + (y + 1) * 600);
    }
    const std::uint8_t* adler = zlib + length - 4;
    EXPECT_EQ(std::uint32_t(adler[0]) << 24 | adler[1] << 16 | adler[2] << 8 | adler[3],
              HostSim::Adler32(raw.data(), raw.size()));
}
}  // namespace
