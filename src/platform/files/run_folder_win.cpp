// SPDX-License-Identifier: MIT
// Run folders on Windows. The folder is made with an access list of its
// own, protected from the parent's: the user, SYSTEM and the Administrators
// group have full access, nobody else any, so a setup that elevates (and
// runs as an administrator or as SYSTEM) can still read its file. The
// folder's owner is set to the user, also when the process runs elevated
// (whose default owner is the Administrators group), so that the clean-up
// knows the folders as the user's (private_access_win.h makes the list).
// Paths are UTF-8, handed to the wide calls as UTF-16.
//
// The clean-up never follows a link: an entry with a reparse point (a
// junction, a symbolic link) is skipped, and a folder is opened with
// FILE_FLAG_OPEN_REPARSE_POINT and checked again on its handle before its
// owner is read.
#if !defined(_WIN32)
#error "run_folder_win.cpp is for Windows; POSIX systems build run_folder_posix.cpp"
#endif

#include "platform/files/run_folder.h"

#include "platform/files/handle_guard_win.h"
#include "platform/files/path_rules.h"
#include "platform/files/private_access_win.h"
#include "platform/locale/system_text.h"
#include "routines/addressing/addressing.h"
#include "routines/text/utf16.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace tzl::platform
{

namespace
{

std::wstring wide(const std::string &path)
{
    return text::wideFromUtf8(path);
}

ULONGLONG asTicks(const FILETIME &time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The lock files of this process's run folders, held open without sharing
// until the process ends.
void keepLockForProcessLife(HANDLE handle)
{
    static std::mutex guard;
    static std::vector<HANDLE> *held = new std::vector<HANDLE>; // never freed: held until exit
    const std::lock_guard<std::mutex> lock(guard);
    held->push_back(handle);
}

bool isPlainFolder(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Whether the folder at path is a plain folder (no reparse point) owned by
// the user, read on a handle of the folder itself.
bool isUsersOwnFolder(const std::string &path, PSID user)
{
    const HandleGuard folder(::CreateFileW(
        wide(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder.valid())
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(folder.get(), &info) || !isPlainFolder(info.dwFileAttributes))
        return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const std::unique_ptr<void, LocalFreer> descriptorGuard(descriptor);
    return owner != nullptr && ::EqualSid(owner, user);
}

// Removes the run folder at path when it is the user's and no process
// holds its lock; leaves it otherwise.
void removeIfUnlocked(const std::string &path, PSID user, const addressing::PathRules &rules)
{
    if (!isUsersOwnFolder(path, user))
        return;
    // A run whose process lives holds its lock file open without sharing:
    // this open fails then, and the folder stays. Opened, it is held until
    // the rest is gone and deleted when closed.
    const std::string lockPath =
        addressing::joinFolderAndName(path, std::string(RunFolderLockName), rules);
    HandleGuard lock(::CreateFileW(wide(lockPath).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE,
                                   nullptr));
    if (!lock.valid() && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return;

    // Plain files go; a folder or a reparse point inside stays, and so does
    // the run folder then.
    WIN32_FIND_DATAW entry{};
    const std::string pattern = addressing::joinFolderAndName(path, "*", rules);
    const HANDLE search = ::FindFirstFileW(wide(pattern).c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = text::utf8FromWide(entry.cFileName);
            if (name == "." || name == ".." || name == RunFolderLockName)
                continue;
            if ((entry.dwFileAttributes &
                 (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
                continue;
            ::DeleteFileW(wide(addressing::joinFolderAndName(path, name, rules)).c_str());
        } while (::FindNextFileW(search, &entry));
        ::FindClose(search);
    }
    if (lock.valid())
        ::CloseHandle(lock.release());
    ::RemoveDirectoryW(wide(path).c_str());
}

} // namespace

void removeOldRunFolders(const std::string &parent, std::chrono::seconds lifetime)
{
    std::vector<BYTE> user = currentUserSid();
    if (user.empty())
        return;
    const addressing::PathRules rules = nativePathRules();
    FILETIME nowTime{};
    ::GetSystemTimeAsFileTime(&nowTime);
    // FILETIME counts 100-nanosecond ticks.
    const ULONGLONG now = asTicks(nowTime);
    const ULONGLONG age = static_cast<ULONGLONG>(lifetime.count()) * 10'000'000ULL;

    WIN32_FIND_DATAW entry{};
    const std::string pattern =
        addressing::joinFolderAndName(parent, std::string(RunFolderPrefix) + "*", rules);
    const HANDLE search = ::FindFirstFileW(wide(pattern).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::string> old;
    do {
        const std::string name = text::utf8FromWide(entry.cFileName);
        // The pattern also matches short (8.3) names; the long name decides.
        if (!name.starts_with(RunFolderPrefix) || !isPlainFolder(entry.dwFileAttributes))
            continue;
        const ULONGLONG changed = asTicks(entry.ftLastWriteTime);
        if (changed < now && now - changed > age)
            old.push_back(addressing::joinFolderAndName(parent, name, rules));
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    for (const std::string &path : old)
        removeIfUnlocked(path, user.data(), rules);
}

std::string makeRunFolder(const std::string &parent)
{
    if (parent.empty())
        throw RunFolderError("Cannot create a folder for the download: the system names no "
                             "temporary folder");
    removeOldRunFolders(parent);

    const auto fail = [&](DWORD error) -> RunFolderError {
        return RunFolderError("Cannot create a folder for the download in \"" + parent +
                              "\": " + systemReason(error));
    };
    const std::unique_ptr<void, LocalFreer> descriptor = privateDescriptor(true);
    if (!descriptor)
        throw fail(::GetLastError());
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor.get();
    attributes.bInheritHandle = FALSE;

    const addressing::PathRules rules = nativePathRules();
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Letters - 2);
    // A name someone else made first is never taken over: CreateDirectory
    // fails on it, and another name is tried.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(RunFolderPrefix);
        for (int letter = 0; letter < 8; ++letter)
            name += Letters[pick(seed)];
        const std::string path = addressing::joinFolderAndName(parent, name, rules);
        if (!::CreateDirectoryW(wide(path).c_str(), &attributes)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_ALREADY_EXISTS)
                continue;
            throw fail(error);
        }
        const std::string lockPath =
            addressing::joinFolderAndName(path, std::string(RunFolderLockName), rules);
        HandleGuard lock(::CreateFileW(wide(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!lock.valid()) {
            const DWORD error = ::GetLastError();
            ::RemoveDirectoryW(wide(path).c_str());
            throw fail(error);
        }
        keepLockForProcessLife(lock.release());
        return path;
    }
    throw fail(ERROR_ALREADY_EXISTS);
}

} // namespace tzl::platform
