#include "relay/ApiKeyStore.hpp"

#include <windows.h>
#include <wincrypt.h>
#include <dpapi.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Archicad/HostText.hpp"
#include "Windows/Files.hpp"
#include "Windows/OwnerOnlySecurity.hpp"
#include "Windows/ProductFolder.hpp"
#include "Windows/WindowsHandle.hpp"

namespace QuorRender {
namespace {

constexpr std::string_view kTrimmedBytes = " \t\r\n";

// A data protection blob begins with its format version (32 bits, 1) and its provider's identifier.
constexpr std::size_t kBlobHeaderSize = 20;
using BlobHeader = std::array<unsigned char, kBlobHeaderSize>;

// Windows' provider df9d8cd0-1501-11d1-8c7a-00c04fc297eb, as it lies in a blob.
constexpr BlobHeader kWindowsBlobHeader = {0x01, 0x00, 0x00, 0x00, 0xd0, 0x8c, 0x9d, 0xdf, 0x01, 0x15,
                                           0xd1, 0x11, 0x8c, 0x7a, 0x00, 0xc0, 0x4f, 0xc2, 0x97, 0xeb};

constexpr unsigned kTempNameAttempts = 16;

// What the data protection hands back: it may be the key in the clear, so it is wiped before LocalFree.
class DpapiOutput {
public:
    DpapiOutput() = default;
    DpapiOutput(const DpapiOutput&) = delete;
    DpapiOutput& operator=(const DpapiOutput&) = delete;
    ~DpapiOutput()
    {
        if (blob.pbData != nullptr) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }

    DATA_BLOB* Receive() { return &blob; }
    std::string Bytes() const { return std::string(reinterpret_cast<const char*>(blob.pbData), blob.cbData); }

private:
    DATA_BLOB blob{0, nullptr};
};

std::optional<DATA_BLOB> InputBlob(std::string_view bytes)
{
    if (bytes.size() > MAXDWORD)
        return std::nullopt;
    return DATA_BLOB{DWORD(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// Runs one data protection call (protect or unprotect, current user, never a prompt) on the bytes.
template <class DpapiCall>
std::optional<std::string> ApplyDpapi(std::string_view bytes, DpapiCall call)
{
    std::optional<DATA_BLOB> input = InputBlob(bytes);
    DpapiOutput output;
    if (!input || !call(&*input, output.Receive()))
        return std::nullopt;
    return output.Bytes();
}

std::optional<std::string> Protect(std::string_view bytes)
{
    return ApplyDpapi(bytes, [](DATA_BLOB* in, DATA_BLOB* out) {
        return CryptProtectData(in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out);
    });
}

std::optional<std::string> Unprotect(std::string_view blob)
{
    return ApplyDpapi(blob, [](DATA_BLOB* in, DATA_BLOB* out) {
        return CryptUnprotectData(in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out);
    });
}

// Wine's blobs name another provider than Windows' do, so the header is taken from one the platform makes.
const BlobHeader& PlatformBlobHeader()
{
    static const BlobHeader header = [] {
        BlobHeader probed = kWindowsBlobHeader;
        const std::optional<std::string> blob = Protect(std::string_view("\x01", 1));
        if (blob && blob->size() >= kBlobHeaderSize)
            std::memcpy(probed.data(), blob->data(), kBlobHeaderSize);
        return probed;
    }();
    return header;
}

bool IsProtectedForm(std::string_view content)
{
    return content.size() >= kBlobHeaderSize &&
           std::memcmp(content.data(), PlatformBlobHeader().data(), kBlobHeaderSize) == 0;
}

std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(kTrimmedBytes);
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kTrimmedBytes);
    return text.substr(first, last - first + 1);
}

bool WriteAll(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > MAXDWORD ? MAXDWORD : DWORD(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// A file that is deleted again unless it is kept: the new key file until it has replaced the old one.
class PendingFile {
public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile()
    {
        if (!path.empty())
            DeleteFileW(path.c_str());
    }

    // Creates a file of a new name in `folder`: the same folder keeps the final rename on one volume.
    UniqueHandle Create(const std::filesystem::path& folder, SECURITY_ATTRIBUTES* security)
    {
        static std::atomic<unsigned> serial{0};
        for (unsigned attempt = 0; attempt < kTempNameAttempts; ++attempt) {
            std::filesystem::path candidate =
                folder / (std::wstring(kKeyFileName) + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(serial.fetch_add(1)) + L".tmp");
            UniqueHandle file = OwnHandle(CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                                                      FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file) {
                path = std::move(candidate);
                return file;
            }
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                break;
        }
        return nullptr;
    }

    const std::filesystem::path& Path() const { return path; }
    void Keep() { path.clear(); }

private:
    std::filesystem::path path;
};

// Rewrites the key file where it lies, as a save without the one-step replacement would.
bool OverwriteKeyFile(const std::filesystem::path& target, std::string_view bytes)
{
    const UniqueHandle file = OwnHandle(CreateFileW(target.c_str(), GENERIC_WRITE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && WriteAll(file.get(), bytes) && SetEndOfFile(file.get()) && FlushFileBuffers(file.get());
}

// The old key file stays untouched until the new one is complete on disk; then one rename swaps them. Another
// program that holds the old file open without delete sharing (a backup tool, an indexer) refuses the rename
// but not a write: then the file is written in place, once the new file is deleted again.
bool ReplaceKeyFile(const std::filesystem::path& folder, std::string_view bytes)
{
    OwnerOnlySecurity security(OwnerOnlyKind::File);
    if (security.Attributes() == nullptr)
        return false;
    const std::filesystem::path target = folder / kKeyFileName;
    DWORD refused = ERROR_SUCCESS;
    {
        PendingFile pending;
        UniqueHandle file = pending.Create(folder, security.Attributes());
        if (!file || !WriteAll(file.get(), bytes) || !FlushFileBuffers(file.get()) || !CloseHandle(file.release()))
            return false;
        if (MoveFileExW(pending.Path().c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            pending.Keep();
            return true;
        }
        refused = GetLastError();
    }
    return (refused == ERROR_ACCESS_DENIED || refused == ERROR_SHARING_VIOLATION) && OverwriteKeyFile(target, bytes);
}

GS::UniString ReadStoredKey()
{
    const std::optional<std::string> content = ReadWholeFile(KeyFilePath());
    if (!content)
        return {};
    if (!IsProtectedForm(*content))
        return NarrowToHostText(*content);
    const std::optional<std::string> key = Unprotect(*content);
    return key ? NarrowToHostText(*key) : GS::UniString();
}

bool StoreKey(const GS::UniString& key)
{
    const std::string trimmed = Trim(HostTextToNarrow(key));
    std::string stored;
    if (!trimmed.empty()) {
        std::optional<std::string> protectedKey = Protect(trimmed);
        if (!protectedKey)
            return false;
        stored = std::move(*protectedKey);
    }
    const std::filesystem::path folder = KeyFolder();
    return CreateProductFolder(folder) && ReplaceKeyFile(folder, stored);
}

}  // namespace

std::filesystem::path KeyFolder()
{
    return ProductFolder();
}

std::filesystem::path KeyFilePath()
{
    return KeyFolder() / kKeyFileName;
}

// Both are called from page bridge functions that have no handler of their own: nothing may leave them.
GS::UniString ReadApiKey()
{
    try {
        return ReadStoredKey();
    } catch (...) {
        return {};
    }
}

bool SaveApiKeyToStore(const GS::UniString& key)
{
    try {
        return StoreKey(key);
    } catch (...) {
        return false;
    }
}

}  // namespace QuorRender
