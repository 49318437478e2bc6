// Security for what the product keeps in the user's profile: the current user alone may open it, whatever the
// folder above lets others do (a redirected or shared APPDATA).
#pragma once

#include <memory>

#include <windows.h>

namespace QuorRender {

enum class OwnerOnlyKind {
    // Full control; what is created inside inherits it.
    Folder,
    // Read, write and delete.
    File,
};

class OwnerOnlySecurity {
public:
    explicit OwnerOnlySecurity(OwnerOnlyKind kind);

    // For CreateDirectoryW and CreateFileW. Null when the process's user could not be told: the caller then
    // creates nothing rather than something others may read.
    SECURITY_ATTRIBUTES* Attributes();

private:
    struct LocalFreer {
        void operator()(void* memory) const { LocalFree(memory); }
    };

    std::unique_ptr<void, LocalFreer> descriptor;
    SECURITY_ATTRIBUTES attributes{};
};

}  // namespace QuorRender
