// SPDX-License-Identifier: MIT
#include "platform/files/private_access_win.h"

#include "platform/locale/system_text.h"

#include <aclapi.h>
#include <sddl.h>

namespace tzl::platform
{

namespace
{

// What the process's token says of the class asked for; empty when it
// cannot be read. The answer holds pointers into its own bytes: the buffer
// may be moved (its bytes stay where they are), never copied.
std::vector<BYTE> tokenInformation(TOKEN_INFORMATION_CLASS which)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    ::GetTokenInformation(token, which, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, which, buffer.data(), size, &size))
        buffer.clear();
    ::CloseHandle(token);
    return buffer;
}

// "O:<user>D:P(A;;FA;;;<user>)(A;;FA;;;SY)(A;;FA;;;BA)": owned by the user,
// a protected list (P: nothing inherited) with full access for the user,
// SYSTEM and the Administrators group; for a folder each entry passes on
// to files and folders inside (OICI).
std::wstring privateSddl(const std::wstring &user, bool folder)
{
    const std::wstring inherit = folder ? L"OICI" : L"";
    return L"O:" + user + L"D:P(A;" + inherit + L";FA;;;" + user + L")(A;" + inherit +
           L";FA;;;SY)(A;" + inherit + L";FA;;;BA)";
}

} // namespace

std::vector<BYTE> currentUserSid()
{
    std::vector<BYTE> tokenUser = tokenInformation(TokenUser);
    if (tokenUser.empty())
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER *>(tokenUser.data())->User.Sid;
    const DWORD length = ::GetLengthSid(sid);
    std::vector<BYTE> copy(length);
    if (!::CopySid(length, copy.data(), sid))
        return {};
    return copy;
}

std::unique_ptr<void, LocalFreer> privateDescriptor(bool folder)
{
    std::vector<BYTE> user = currentUserSid();
    if (user.empty())
        return nullptr;
    LPWSTR userText = nullptr;
    if (!::ConvertSidToStringSidW(user.data(), &userText))
        return nullptr;
    const std::wstring sddl = privateSddl(userText, folder);
    ::LocalFree(userText);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return nullptr;
    return std::unique_ptr<void, LocalFreer>(descriptor);
}

bool ownedByThisUser(HANDLE handle, std::string &reason)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                          &owner, nullptr, nullptr, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        reason = "its owner cannot be read: " + systemReason(error);
        return false;
    }
    const std::unique_ptr<void, LocalFreer> descriptorGuard(descriptor);
    std::vector<BYTE> user = currentUserSid();
    std::vector<BYTE> defaultOwner = tokenInformation(TokenOwner);
    const bool ours =
        owner != nullptr &&
        ((!user.empty() && ::EqualSid(owner, user.data())) ||
         (!defaultOwner.empty() &&
          ::EqualSid(owner, reinterpret_cast<TOKEN_OWNER *>(defaultOwner.data())->Owner)));
    if (!ours)
        reason = "it belongs to another user";
    return ours;
}

bool makePrivate(HANDLE handle)
{
    const std::unique_ptr<void, LocalFreer> descriptor = privateDescriptor(false);
    if (!descriptor)
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor.get(), &present, &list, &defaulted) || !present)
        return false;
    return ::SetSecurityInfo(handle, SE_FILE_OBJECT,
                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, list, nullptr) == ERROR_SUCCESS;
}

} // namespace tzl::platform
