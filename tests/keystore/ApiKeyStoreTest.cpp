/*
 * Runs the API key store against real files and the Windows data protection, in a folder made for
 * each test. The fixture points APPDATA, TMP and TEMP into that folder before the store is called,
 * so the store finds its key file there. The tests save and read through the store, then look at
 * the raw bytes of the file and decrypt them with their own call, so a mistake made alike in
 * saving and reading still shows. Where the file or its folder cannot be used, they expect an
 * empty key or false, and no exception.
 */
#include "relay/ApiKeyStore.hpp"

#include <windows.h>
#include <wincrypt.h>
#include <dpapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "Windows/WindowsHandle.hpp"
#include "support/Environment.hpp"
#include "support/Files.hpp"

namespace fs = std::filesystem;
using namespace QuorRender;
using QuorRenderTest::FreshFolder;
using QuorRenderTest::ReadFileBytes;
using QuorRenderTest::ScopedVariables;
using QuorRenderTest::SetVariable;

namespace {

// Copies by length and not up to a NUL, so characters behind an embedded NUL would show in a
// comparison.
std::u16string Text(const GS::UniString& text)
{
    return std::u16string(text.ToUStr(), text.GetLength());
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    // The store's folder does not exist in a fresh root. The stream below is a temporary, closed
    // at the end of its statement, so the bytes are in the file when the caller goes on.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// CryptProtectData and CryptUnprotectData allocate their output with LocalAlloc, so it has to go
// back through LocalFree and not delete.
struct LocalFreer {
    void operator()(BYTE* data) const { LocalFree(data); }
};
using LocalBytes = std::unique_ptr<BYTE, LocalFreer>;

// The blob points into the given string without copying, so the string must outlive it. The cast
// is needed because DATA_BLOB has no const form; the calls here only read their input.
DATA_BLOB Blob(const std::string& bytes)
{
    return DATA_BLOB{DWORD(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// The test's own view of the platform's data protection, independent of the store's.
std::optional<std::string> Unprotect(const std::string& blob)
{
    DATA_BLOB in = Blob(blob), out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    // Takes ownership only after success, and frees the buffer once the returned string has been
    // copied out of it.
    const LocalBytes owned(out.pbData);
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

// Gets the expected start of a blob by protecting a one-byte probe on the running platform, so no
// fixed bytes are assumed. On failure it is empty and cannot equal the 20 bytes it is compared
// with.
std::string PlatformBlobHeader()
{
    std::string probe = "x";
    DATA_BLOB in = Blob(probe), out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return {};
    const LocalBytes owned(out.pbData);
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData < 20 ? out.cbData : 20);
}

std::set<std::wstring> FileNames(const fs::path& folder)
{
    std::set<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().wstring());
    return names;
}

// Every test gets a fresh "APPDATA" (and a temporary folder of its own) in this process; the variables
// are put back afterwards.
class KeyStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = FreshFolder(L"quor-keystore");
        // The folder must exist before TMP and TEMP name it, because a temporary folder that is no
        // directory is refused.
        fs::create_directories(root / L"temp");
        SetVariable(L"APPDATA", root.wstring());
        SetVariable(L"TMP", (root / L"temp").wstring());
        SetVariable(L"TEMP", (root / L"temp").wstring());
    }

    void TearDown() override
    {
        // The error_code form does not throw, so a file that cannot be removed does not fail the
        // test.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path Folder() const { return root / L"QuorRender"; }
    fs::path KeyFile() const { return Folder() / L"apikey.txt"; }

    // As a member it is constructed before SetUp changes the variables and destroyed after
    // TearDown.
    ScopedVariables variables{L"APPDATA", L"TMP", L"TEMP"};
    fs::path root;
};

TEST_F(KeyStore, ReadsEmptyWithoutKeyFile)
{
    EXPECT_EQ(Text(ReadApiKey()), u"");
    // A read must not create the folder as a side effect.
    EXPECT_FALSE(fs::exists(Folder()));
}

TEST_F(KeyStore, KeyFileLivesInProductFolderUnderAppData)
{
    EXPECT_EQ(KeyFolder(), Folder());
    EXPECT_EQ(KeyFilePath(), KeyFile());
}

TEST_F(KeyStore, SaveStoresTrimmedProtectedKey)
{
    struct Case {
        const char16_t* given;
        const char16_t* stored;
    };
    // Only the ends are trimmed: the last case loses its outer blanks and line feed but keeps the
    // blank, tab and line feed between its characters.
    const Case cases[] = {
        {u"sk-123", u"sk-123"},
        {u"  sk-123\r\n", u"sk-123"},
        {u"\n\tsk-123 \t", u"sk-123"},
        {u" sk 1\t2\n3 \n", u"sk 1\t2\n3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(GS::UniString(c.given).ToCStr(0, GS::MaxUIndex, GS::CC_UTF8)));
        ASSERT_TRUE(SaveApiKeyToStore(GS::UniString(c.given)));
        EXPECT_EQ(Text(ReadApiKey()), c.stored);
        const std::optional<std::string> clear = Unprotect(ReadFileBytes(KeyFile()));
        ASSERT_TRUE(clear.has_value());
        EXPECT_EQ(GS::UniString(clear->c_str(), GS::CC_UTF8), GS::UniString(c.stored));
    }
}

TEST_F(KeyStore, SavedFileHoldsOnlyTheProtectedForm)
{
    const std::string key = "sk-live-0123456789abcdef";
    ASSERT_TRUE(SaveApiKeyToStore(GS::UniString(key.c_str())));
    const std::string stored = ReadFileBytes(KeyFile());
    EXPECT_EQ(stored.find(key), std::string::npos);
    // Part of the key is searched for as well, so a key stored in pieces would also be found.
    EXPECT_EQ(stored.find("0123456789"), std::string::npos);
    EXPECT_EQ(stored.substr(0, 20), PlatformBlobHeader());
    // Compares the whole decrypted string, so a terminating NUL protected along with the key would
    // fail here.
    EXPECT_EQ(Unprotect(stored), key);
    // No temporary file is left beside the key file.
    EXPECT_EQ(FileNames(Folder()), std::set<std::wstring>{L"apikey.txt"});
}

TEST_F(KeyStore, BlankKeyLeavesEmptyFile)
{
    // The earlier key makes the file non-empty, so size 0 shows that the blank save replaced it.
    // It also rules out a protected form of the empty text, which would have bytes of its own.
    ASSERT_TRUE(SaveApiKeyToStore(GS::UniString(u"sk-previous")));
    ASSERT_TRUE(SaveApiKeyToStore(GS::UniString(u" \t\r\n ")));
    EXPECT_EQ(fs::file_size(KeyFile()), 0u);
    EXPECT_EQ(Text(ReadApiKey()), u"");
}

TEST_F(KeyStore, PlainFileReadsAsIsAndNextSaveProtectsIt)
{
    WriteBytes(KeyFile(), "sk-plain\n");
    const GS::UniString key = ReadApiKey();
    // The line feed is still there: trimming belongs to saving, not to reading.
    EXPECT_EQ(Text(key), u"sk-plain\n");

    ASSERT_TRUE(SaveApiKeyToStore(key));
    const std::string stored = ReadFileBytes(KeyFile());
    EXPECT_EQ(stored.find("sk-plain"), std::string::npos);
    EXPECT_EQ(Unprotect(stored), "sk-plain");
    EXPECT_EQ(Text(ReadApiKey()), u"sk-plain");
}

TEST_F(KeyStore, PlainFileReadsUpToNulAsUtf8)
{
    // The 8 bytes hold a NUL after "sk-ab", and the "cd" behind it is dropped.
    WriteBytes(KeyFile(), std::string("sk-ab\0cd", 8));
    EXPECT_EQ(Text(ReadApiKey()), u"sk-ab");
    WriteBytes(KeyFile(), "cl\xC3\xA9");
    EXPECT_EQ(Text(ReadApiKey()), u"cl\u00E9");
}

TEST_F(KeyStore, NonAsciiKeyRoundTrips)
{
    ASSERT_TRUE(SaveApiKeyToStore(GS::UniString(u"clé-ключ")));
    EXPECT_EQ(Text(ReadApiKey()), u"clé-ключ");
    // The protected bytes are UTF-8: three ASCII characters and five of two bytes each, 13 bytes
    // for the 8 characters.
    EXPECT_EQ(Unprotect(ReadFileBytes(KeyFile())), "cl\xC3\xA9-\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87");
}

TEST_F(KeyStore, BlobThatFailsToUnprotectReadsEmpty)
{
    ASSERT_TRUE(SaveApiKeyToStore(GS::UniString(u"sk-secret")));
    const std::string good = ReadFileBytes(KeyFile());
    // With more than 60 bytes, size - 30 is above 30, so the three positions below are distinct
    // and inside the blob.
    ASSERT_GT(good.size(), 60u);
    // Bytes that the platform checks: the field after the header, the cipher text and the signature at the
    // end (Wine leaves some fields in between, such as the salt, unchecked).
    for (const std::size_t at : {std::size_t(20), good.size() - 30, good.size() - 1}) {
        SCOPED_TRACE(at);
        std::string corrupt = good;
        // XOR with a value other than zero changes the byte whatever it was.
        corrupt[at] = char(corrupt[at] ^ 0x5A);
        WriteBytes(KeyFile(), corrupt);
        EXPECT_EQ(Text(ReadApiKey()), u"");
        // A failed read leaves the file as it is, neither clearing nor rewriting it.
        EXPECT_EQ(ReadFileBytes(KeyFile()), corrupt);
    }
}

TEST_F(KeyStore, FolderFallsBackToTemporaryFolder)
{
    // 259 characters and the terminating NUL just fill MAX_PATH (260). One character more counts
    // as no APPDATA at all.
    const std::wstring longest(259, L'a');
    struct Case {
        const char* what;
        std::optional<std::wstring> appData;
        fs::path expected;
    };
    const Case cases[] = {
        {"unset", std::nullopt, root / L"temp" / L"QuorRender"},
        {"empty", std::wstring(), root / L"temp" / L"QuorRender"},
        {"260 characters", std::wstring(260, L'a'), root / L"temp" / L"QuorRender"},
        {"259 characters", longest, fs::path(longest) / L"QuorRender"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetVariable(L"APPDATA", c.appData);
        EXPECT_EQ(KeyFolder(), c.expected);
        EXPECT_EQ(KeyFilePath(), c.expected / L"apikey.txt");
    }

    // Beyond comparing paths, a save and a read must meet in the same fallback folder.
    SetVariable(L"APPDATA", std::nullopt);
    ASSERT_TRUE(SaveApiKeyToStore(GS::UniString(u"sk-temp")));
    EXPECT_TRUE(fs::exists(root / L"temp" / L"QuorRender" / L"apikey.txt"));
    EXPECT_EQ(Text(ReadApiKey()), u"sk-temp");
}

// Without a usable temporary folder (and no "APPDATA") the key folder cannot be had: the store raises there,
// but its reads give no key and its saves answer false.
void ExpectNoKeyFolderAndAStoreThatRefuses()
{
    try {
        KeyFolder();
        ADD_FAILURE() << "KeyFolder found a temporary folder";
    } catch (const fs::filesystem_error& error) {
        EXPECT_NE(std::string(error.what()).find("temp_directory_path"), std::string::npos) << error.what();
    }
    // Starting from a non-empty key, and below from true, shows that the calls really returned the
    // empty key and false.
    GS::UniString key(u"not empty");
    EXPECT_NO_THROW(key = ReadApiKey());
    EXPECT_EQ(Text(key), u"");
    bool saved = true;
    EXPECT_NO_THROW(saved = SaveApiKeyToStore(GS::UniString(u"sk-123")));
    EXPECT_FALSE(saved);
}

TEST_F(KeyStore, NoTemporaryFolderGivesEmptyAndFalse)
{
    SetVariable(L"APPDATA", std::nullopt);
    // Both are set, because GetTempPathW turns to TEMP when TMP is missing.
    SetVariable(L"TMP", std::wstring(300, L't'));
    SetVariable(L"TEMP", std::wstring(300, L't'));
    ExpectNoKeyFolderAndAStoreThatRefuses();
}

TEST_F(KeyStore, TemporaryFolderThatIsNoDirectoryGivesEmptyAndFalseAndCreatesNothing)
{
    struct Case {
        const char* name;
        const wchar_t* entry;
        bool isFile;
    };
    const Case cases[] = {
        {"missing folder", L"no-such-temp", false},
        {"a file in its place", L"temp-file", true},
    };
    SetVariable(L"APPDATA", std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path temp = root / c.entry;
        if (c.isFile)
            WriteBytes(temp, "not a folder");
        SetVariable(L"TMP", temp.wstring());
        SetVariable(L"TEMP", temp.wstring());

        ExpectNoKeyFolderAndAStoreThatRefuses();

        // "temp" is the folder from SetUp. Any further name would be something the store created.
        const std::set<std::wstring> expected =
            c.isFile ? std::set<std::wstring>{L"temp", c.entry} : std::set<std::wstring>{L"temp"};
        EXPECT_EQ(FileNames(root), expected);
        if (c.isFile) {
            EXPECT_EQ(ReadFileBytes(temp), "not a folder");
        }
        std::error_code ignored;
        fs::remove(temp, ignored);
    }
}

TEST_F(KeyStore, FileInPlaceOfFolderGivesEmptyAndFalse)
{
    // A file takes the name of the store's folder, so the folder can be neither created nor
    // entered.
    WriteBytes(Folder(), "not a folder");
    bool saved = true;
    EXPECT_NO_THROW(saved = SaveApiKeyToStore(GS::UniString(u"sk-123")));
    EXPECT_FALSE(saved);
    GS::UniString key(u"not empty");
    EXPECT_NO_THROW(key = ReadApiKey());
    EXPECT_EQ(Text(key), u"");
    EXPECT_EQ(ReadFileBytes(Folder()), "not a folder");
}

TEST_F(KeyStore, FailedSaveKeepsPreviousKeyFile)
{
    ASSERT_TRUE(SaveApiKeyToStore(GS::UniString(u"sk-old")));
    const std::string before = ReadFileBytes(KeyFile());

    // Held open without sharing, as another program might: it can be neither read nor replaced.
    UniqueHandle held = OwnHandle(CreateFileW(KeyFile().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    const bool saved = SaveApiKeyToStore(GS::UniString(u"sk-new"));
    const GS::UniString whileHeld = ReadApiKey();
    // Released before the checks, because they open the same file.
    held.reset();

    EXPECT_FALSE(saved);
    EXPECT_EQ(Text(whileHeld), u"");
    // Protecting the same text twice gives different bytes, so equal bytes mean the file was not
    // written again.
    EXPECT_EQ(ReadFileBytes(KeyFile()), before);
    EXPECT_EQ(Text(ReadApiKey()), u"sk-old");
    EXPECT_EQ(FileNames(Folder()), std::set<std::wstring>{L"apikey.txt"});
}

}  // namespace
