/*
 * Builds a security descriptor whose one entry grants access to the process's user, and offers it
 * as SECURITY_ATTRIBUTES. The constructor does all the work; when a step fails, Attributes answers
 * null, which Windows creation calls take as default security.
 */
#include "Windows/OwnerOnlySecurity.hpp"

#include <sddl.h>

#include <string>
#include <vector>

#include "Windows/WindowsHandle.hpp"

namespace QuorRender {
namespace {

// The process's user as a SID text ("S-1-5-21-..."), or empty.
std::wstring CurrentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    const UniqueHandle owned(token);
    DWORD size = 0;
    // Asks only for the size; it stays 0 when even that fails.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size))
        return {};
    LPWSTR text = nullptr;
    // The SID lies inside `user`, so the buffer must outlive this call.
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &text))
        return {};
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

}  // namespace

// The folder entry grants full access and is inherited by files and subfolders; the other kind
// grants read, write and delete.
OwnerOnlySecurity::OwnerOnlySecurity(OwnerOnlyKind kind)
{
    const std::wstring sid = CurrentUserSid();
    if (sid.empty())
        return;
    // A protected DACL takes nothing from the folder above; its one entry is the user's.
    const std::wstring sddl = (kind == OwnerOnlyKind::Folder ? L"D:P(A;OICI;FA;;;" : L"D:P(A;;FRFWSD;;;") + sid + L")";
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &made, nullptr))
        return;
    descriptor.reset(made);
    // Points into memory that `descriptor` owns, so it is valid only while this object lives.
    attributes = {sizeof attributes, made, FALSE};
}

SECURITY_ATTRIBUTES* OwnerOnlySecurity::Attributes()
{
    return descriptor ? &attributes : nullptr;
}

}  // namespace QuorRender
