// SPDX-License-Identifier: MIT
// The run folder on Windows: a new folder each time with its lock held
// open, its access list, and the clean-up of earlier runs' folders.
//
// Under wine 8 only part of this can be seen. Wine keeps no access lists
// of its own on files: whatever the folder was made with, a query answers
// a default descriptor (owned by the user; SYSTEM and the user allowed,
// inherited, not protected), and every process of the Unix user may enter.
// The access list is therefore checked on Windows alone; under wine the
// tests check what wine enforces: the folder is made, the lock file is held
// without sharing, and the clean-up removes and keeps what it should.
// Wine's CreateSymbolicLinkA only pretends to make a link, so the case of a
// link with the folders' name is skipped there; and a Linux symbolic link
// made from outside shows no reparse point to a Windows program under wine,
// so there, unlike on Windows, the clean-up cannot tell one to a folder
// from the folder itself.
#include "platform/files/run_folder.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "servers/wine.h"
#include "support/scratch_folder.h"

namespace
{

namespace fs = std::filesystem;

using tzl::platform::makeRunFolder;
using tzl::platform::RunFolderError;
using tzl::platform::RunFolderLockName;
using tzl::platform::RunFolderPrefix;
using tzl::platform::test::readAll;
using tzl::platform::test::ScratchFolder;
using tzl::platform::test::writeAll;
using tzl::test::underWine;

const std::string LockName(RunFolderLockName);

bool exists(const std::string &path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether another program could open the file now, sharing everything.
bool openableElsewhere(const std::string &path)
{
    const HANDLE other = ::CreateFileA(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(other);
    return true;
}

// Sets the time the folder last changed to so many hours ago.
void ageBy(const std::string &path, std::chrono::hours age)
{
    const HANDLE folder = ::CreateFileA(
        path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE) << path;
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{};
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    ticks.QuadPart -= static_cast<ULONGLONG>(std::chrono::seconds(age).count()) * 10'000'000ULL;
    const FILETIME then{ticks.LowPart, ticks.HighPart};
    EXPECT_TRUE(::SetFileTime(folder, nullptr, nullptr, &then)) << ::GetLastError();
    ::CloseHandle(folder);
}

// The SID as text, e.g. "S-1-5-18".
std::string sidText(PSID sid)
{
    LPSTR text = nullptr;
    if (!::ConvertSidToStringSidA(sid, &text))
        return "?";
    std::string result = text;
    ::LocalFree(text);
    return result;
}

std::string currentUserSid()
{
    HANDLE token = nullptr;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
    ::CloseHandle(token);
    return sidText(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid);
}

// A new folder each time, with its lock file held open without sharing.
TEST(RunFolder, NewFolderWithItsLockHeld)
{
    ScratchFolder temp;
    const std::string first = makeRunFolder(temp.path());
    const std::string second = makeRunFolder(temp.path());

    EXPECT_NE(first, second);
    for (const std::string &folder : {first, second}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(fs::path(folder).parent_path(), fs::path(temp.path()));
        EXPECT_TRUE(fs::path(folder).filename().string().starts_with(RunFolderPrefix));
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(exists(folder + "\\" + LockName));
        EXPECT_FALSE(openableElsewhere(folder + "\\" + LockName));
    }
}

// The user, SYSTEM and the Administrators group, full access each, nothing
// inherited from the temporary folder; the user owns it. Not under wine
// (see above).
TEST(RunFolder, AccessListGrantsTheUserSystemAndAdministratorsAlone)
{
    if (underWine())
        GTEST_SKIP() << "wine keeps no access lists on files";
    ScratchFolder temp;
    const std::string folder = makeRunFolder(temp.path());
    PSID owner = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &acl, nullptr, &descriptor),
              ERROR_SUCCESS);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "the access list inherits from the parent";
    EXPECT_EQ(sidText(owner), currentUserSid());
    std::vector<std::string> granted;
    for (DWORD index = 0; acl != nullptr && index < acl->AceCount; ++index) {
        void *ace = nullptr;
        ASSERT_TRUE(::GetAce(acl, index, &ace));
        const auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
        ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
        granted.push_back(sidText(const_cast<DWORD *>(&allowed->SidStart)));
    }
    ::LocalFree(descriptor);
    const std::vector<std::string> expected{currentUserSid(), "S-1-5-18", "S-1-5-32-544"};
    EXPECT_EQ(granted, expected);
}

TEST(RunFolder, FailureNamesTheTemporaryFolder)
{
    ScratchFolder temp;
    for (const std::string &parent : {temp.path() + "\\missing", std::string()}) {
        SCOPED_TRACE(parent);
        try {
            makeRunFolder(parent);
            ADD_FAILURE() << "made a folder";
        } catch (const RunFolderError &failure) {
            const std::string expected =
                parent.empty() ? "the system names no temporary folder" : "\"" + parent + "\"";
            EXPECT_NE(std::string(failure.what()).find(expected), std::string::npos)
                << failure.what();
        }
    }
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

// What a clean-up at the start of a Run does with each entry in the
// temporary folder: an entry is named after its case, with the prefix.
TEST(RunFolder, CleanUpRemovesOnlyOldUnlockedFolders)
{
    ScratchFolder temp;
    const std::chrono::hours old(25);
    const std::chrono::hours fresh(23);
    std::vector<HANDLE> heldLocks;

    // An earlier run's folder: its lock file (not held), the setup file and
    // a part file, changed `age` ago.
    const auto runFolder = [&](const std::string &path, std::chrono::hours age) {
        ASSERT_TRUE(::CreateDirectoryA(path.c_str(), nullptr));
        writeAll(path + "\\" + LockName, "");
        writeAll(path + "\\tarnwick.exe", "MZ");
        writeAll(path + "\\other.exe.part", "MZ");
        ageBy(path, age);
    };
    struct Case {
        const char *name;
        std::function<void(const std::string &path)> make;
        bool removed;
    };
    const std::string prefix(RunFolderPrefix);
    const Case cases[] = {
        {"old-unlocked", [&](const std::string &path) { runFolder(path, old); }, true},
        {"old-without-lock-file",
         [&](const std::string &path) {
             runFolder(path, old);
             ASSERT_TRUE(::DeleteFileA((path + "\\" + LockName).c_str()));
             ageBy(path, old);
         },
         true},
        {"fresh", [&](const std::string &path) { runFolder(path, fresh); }, false},
        {"old-locked",
         [&](const std::string &path) {
             runFolder(path, old);
             const HANDLE lock =
                 ::CreateFileA((path + "\\" + LockName).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
             ASSERT_NE(lock, INVALID_HANDLE_VALUE);
             heldLocks.push_back(lock);
         },
         false},
        {"old-with-a-folder-inside",
         [&](const std::string &path) {
             runFolder(path, old);
             ASSERT_TRUE(::CreateDirectoryA((path + "\\inner").c_str(), nullptr));
             writeAll(path + "\\inner\\kept", "kept");
             ageBy(path, old);
         },
         false},
        {"old-plain-file", [&](const std::string &path) { writeAll(path, "MZ"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make(temp.path() + "\\" + prefix + c.name);
    }
    // Another program's folder, named otherwise.
    runFolder(temp.path() + "\\tarnwick-other", old);

    const std::string made = makeRunFolder(temp.path());

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!exists(temp.path() + "\\" + prefix + c.name), c.removed);
    }
    EXPECT_TRUE(exists(temp.path() + "\\tarnwick-other\\tarnwick.exe"));
    EXPECT_TRUE(exists(made));
    EXPECT_EQ(readAll(temp.path() + "\\" + prefix + "old-with-a-folder-inside\\inner\\kept"),
              "kept");
    for (const HANDLE lock : heldLocks)
        ::CloseHandle(lock);
}

// A link (reparse point) with the folders' name, to an old run folder
// elsewhere: neither it nor what it points to is touched.
TEST(RunFolder, CleanUpLeavesALinkAndWhatItPointsTo)
{
    ScratchFolder temp;
    ScratchFolder elsewhere;
    const std::string target = elsewhere.path() + "\\target";
    ASSERT_TRUE(::CreateDirectoryA(target.c_str(), nullptr));
    writeAll(target + "\\tarnwick.exe", "MZ");
    ageBy(target, std::chrono::hours(48));
    const std::string link = temp.path() + "\\" + std::string(RunFolderPrefix) + "link";
    if (!::CreateSymbolicLinkA(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
        GTEST_SKIP() << "no right to make symbolic links here (error " << ::GetLastError() << ")";
    const DWORD attributes = ::GetFileAttributesA(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "CreateSymbolicLinkA made no link"
                     << (underWine() ? " (wine 8 only pretends to)" : "");

    tzl::platform::removeOldRunFolders(temp.path(), std::chrono::hours(0));

    EXPECT_TRUE(exists(link));
    EXPECT_EQ(readAll(target + "\\tarnwick.exe"), "MZ");
    ::RemoveDirectoryA(link.c_str());
}

} // namespace
