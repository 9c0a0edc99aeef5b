// SPDX-License-Identifier: MIT
// The target file on Windows: a file that is no plain file of its own is
// refused and keeps its contents, and what is the system's own (sharing
// modes, read-only files, devices, pipes and links). The tests that every
// system runs are in target_file_test.cpp; the probes they use are defined
// here.
//
// Where the system words a failure, Windows' text is expected, and wine 8's
// where it has one of its own (FormatMessage texts of its own, e.g. "Path
// not found." for "The system cannot find the path specified.").
#include "platform/files/private_access_win.h"
#include "platform/files/target_file.h"
#include "routines/text/utf16.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include "servers/wine.h"
#include "support/scratch_folder.h"
#include "support/target_file_probes.h"

namespace
{

using tzl::platform::TargetFile;
using tzl::platform::test::At;
using tzl::platform::test::checkPathCases;
using tzl::platform::test::commitFailure;
using tzl::platform::test::creationFailure;
using tzl::platform::test::describeFolder;
using tzl::platform::test::Held;
using tzl::platform::test::inNameOrder;
using tzl::platform::test::PathCase;
using tzl::platform::test::readAll;
using tzl::platform::test::refusal;
using tzl::platform::test::refusedCases;
using tzl::platform::test::ScratchFolder;
using tzl::platform::test::TargetFileTest;
using tzl::platform::test::writeAll;
using tzl::test::underWine;

// The system's text for an error code: Windows' own, or wine's.
std::string systemText(const char *windows, const char *wine)
{
    return underWine() ? wine : windows;
}

bool exists(const std::string &path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// An open of the file by another program, with the given sharing;
// INVALID_HANDLE_VALUE when the system refuses it.
HANDLE openElsewhere(const std::string &path,
                     DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
{
    return ::CreateFileA(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Another program's open of the file, held until the case ends.
Held heldElsewhere(const std::string &path)
{
    const HANDLE other = openElsewhere(path);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    return Held([other] { ::CloseHandle(other); });
}

} // namespace

// What a test can see of an entry here: attributes, size, time of the last
// write and contents.
std::string tzl::platform::test::describeFolder(const std::string &folder, const std::string &skip)
{
    std::vector<std::string> lines;
    WIN32_FIND_DATAA found{};
    const HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return "<cannot list " + folder + ">";
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == ".." || name == skip)
            continue;
        std::string line = name + ": attributes " + std::to_string(found.dwFileAttributes) +
                           ", size " + std::to_string(found.nFileSizeLow) + ", written " +
                           std::to_string(found.ftLastWriteTime.dwHighDateTime) + ":" +
                           std::to_string(found.ftLastWriteTime.dwLowDateTime);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            line += ", \"" + readAll(folder + "\\" + name) + "\"";
        lines.push_back(line);
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
    return inNameOrder(std::move(lines));
}

// Another program's open of the file stands for its use of it; one that
// the system refuses must be refused for the file's sharing.
bool tzl::platform::test::freeForOthers(const std::string &path)
{
    const HANDLE other = openElsewhere(path);
    if (other == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << path;
        return false;
    }
    ::CloseHandle(other);
    return true;
}

// The file is the user's, and its access list its own (nothing inherited
// from the folder): the user, SYSTEM and the Administrators group, nobody
// else.
//
// Wine keeps no access lists: it neither stores the list a file is made
// with or given nor narrows the file's POSIX mode after it, and reports a
// list made up from that mode (SYSTEM and the user full, everyone read and
// run, not protected). Under wine only the owner, which it does report as
// the user, is checked; the sharing rules, which it does enforce, are
// tested with the other cases.
void tzl::platform::test::expectOwnerOnly(const std::string &path)
{
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(tzl::text::wideFromUtf8(path).c_str(), SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &list, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS))
        << path;
    const std::unique_ptr<void, tzl::platform::LocalFreer> guard(descriptor);
    std::vector<BYTE> user = tzl::platform::currentUserSid();
    ASSERT_FALSE(user.empty());
    EXPECT_TRUE(owner != nullptr && ::EqualSid(owner, user.data())) << path;
    if (underWine())
        return;

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << path << ": the folder's entries are inherited";
    ASSERT_NE(list, nullptr) << path << ": no access list, which lets everybody in";
    PSID system = nullptr;
    PSID administrators = nullptr;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    ASSERT_TRUE(::AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                           &system));
    ASSERT_TRUE(::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                           DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                           &administrators));
    std::vector<std::string> granted;
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void *entry = nullptr;
        ASSERT_TRUE(::GetAce(list, i, &entry));
        const auto *header = static_cast<const ACE_HEADER *>(entry);
        ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE) << path;
        const auto *allowed = static_cast<const ACCESS_ALLOWED_ACE *>(entry);
        const PSID sid = const_cast<DWORD *>(&allowed->SidStart);
        granted.push_back(::EqualSid(sid, user.data())      ? "the user"
                          : ::EqualSid(sid, system)         ? "SYSTEM"
                          : ::EqualSid(sid, administrators) ? "Administrators"
                                                            : "someone else");
    }
    ::FreeSid(system);
    ::FreeSid(administrators);
    EXPECT_EQ(granted, (std::vector<std::string>{"the user", "SYSTEM", "Administrators"})) << path;
}

Held tzl::platform::test::mostOpenDefaults()
{
    return Held{};
}

std::vector<PathCase> tzl::platform::test::acceptedAtTarget()
{
    return {
        {"a file of ours",
         [](const std::string &path, const ScratchFolder &) {
             writeAll(path, "the previous download, longer than the new one");
             return Held{};
         },
         ""},
    };
}

// What both files refuse here. Devices, pipes, read-only files and links
// have tests of their own.
std::vector<PathCase> tzl::platform::test::refusedCases()
{
    return {
        // A folder cannot be opened for writing.
        {"a folder",
         [](const std::string &path, const ScratchFolder &) {
             EXPECT_TRUE(::CreateDirectoryA(path.c_str(), nullptr));
             return Held{};
         },
         systemText("Access is denied.", "Access denied.")},
        // A second name made elsewhere would let its maker read the file.
        {"a file with a second name",
         [](const std::string &path, const ScratchFolder &folder) {
             writeAll(folder / "second name", "shared");
             EXPECT_TRUE(
                 ::CreateHardLinkA(path.c_str(), (folder / "second name").c_str(), nullptr));
             return Held{};
         },
         "other names (hard links) lead to it"},
        {"a file open in another program",
         [](const std::string &path, const ScratchFolder &) {
             writeAll(path, "being run");
             return heldElsewhere(path);
         },
         "it is in use by another program"},
    };
}

namespace
{

// The part file follows the rules the target file has: a stale one is
// emptied and taken, anything else refused and left as it was, with the
// file at the final path.
TEST_F(TargetFileTest, PartFileOfAnEarlierRunIsReusedAndAnythingElseRefused)
{
    std::vector<PathCase> cases = {
        {"a part file left by an earlier run",
         [](const std::string &part, const ScratchFolder &) {
             writeAll(part, "the first half of an earlier download");
             return Held{};
         },
         ""},
    };
    for (const PathCase &c : refusedCases())
        cases.push_back(c);

    checkPathCases(cases, At::PartFile,
                   [](const ScratchFolder &, const std::string &target, const std::string &) {
                       TargetFile file(target);
                       file.write("new", 3);
                       file.keepPartial();
                       EXPECT_EQ(readAll(target + ".part"), "new");
                       EXPECT_EQ(readAll(target), "the previous download");
                   });
}

// A commit that fails leaves both files as they were: the part file with
// every byte it received, the file at the path untouched.
TEST_F(TargetFileTest, CommitThatCannotReplaceTheFileKeepsBoth)
{
    struct CommitCase {
        const char *name;
        std::function<HANDLE(const std::string &target)> block;
        std::string reason;
    };
    const CommitCase cases[] = {
        {"the path became a folder",
         [](const std::string &target) {
             EXPECT_TRUE(::DeleteFileA(target.c_str()));
             EXPECT_TRUE(::CreateDirectoryA(target.c_str(), nullptr));
             return INVALID_HANDLE_VALUE;
         },
         systemText("Access is denied.", "Access denied.")},
        // Opened without FILE_SHARE_DELETE, as a running program is: the
        // system refuses to replace it.
        {"the file at the path is open in another program",
         [](const std::string &target) {
             const HANDLE other = openElsewhere(target, FILE_SHARE_READ);
             EXPECT_NE(other, INVALID_HANDLE_VALUE);
             return other;
         },
         systemText("Access is denied.", "Access denied.")},
    };
    for (const CommitCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const std::string target = scratch / "setup.exe";
        writeAll(target, "the previous download");
        TargetFile file(target);
        file.write("complete", 8);
        const HANDLE held = c.block(target);
        const std::string before = describeFolder(scratch.path(), "setup.exe.part");

        const std::string failure = commitFailure(file);
        if (held != INVALID_HANDLE_VALUE)
            ::CloseHandle(held);
        EXPECT_EQ(failure,
                  "Cannot rename file \"" + target + ".part\" to \"" + target + "\": " + c.reason);
        EXPECT_EQ(describeFolder(scratch.path(), "setup.exe.part"), before);
        EXPECT_EQ(readAll(target + ".part"), "complete");
        // Later calls do nothing, whatever came first.
        const std::string after = describeFolder(scratch.path());
        file.commit();
        file.keepPartial();
        EXPECT_EQ(describeFolder(scratch.path()), after);
    }
}

TEST_F(TargetFileTest, MissingFolderIsNamedWithThePartFile)
{
    const std::string missing = folder / "no such folder/setup.exe";
    EXPECT_EQ(creationFailure(missing),
              refusal(missing + ".part",
                      systemText("The system cannot find the path specified.", "Path not found.")));
}

// Paths are UTF-8 inside: a folder named in Polish and Japanese letters,
// which no ANSI code page holds both of, takes the download whole.
TEST_F(TargetFileTest, APathInAnyLettersTakesTheFile)
{
    const std::string inner = folder / "\xC5\x81ukasz \xE6\x9D\xB1\xE4\xBA\xAC";
    ASSERT_TRUE(::CreateDirectoryW(tzl::text::wideFromUtf8(inner).c_str(), nullptr));
    const std::string target = inner + "\\tarnwick.exe";
    {
        tzl::platform::TargetFile file(target);
        file.write("MZ whole", 8);
        file.commit();
    }
    const std::wstring wide = tzl::text::wideFromUtf8(target);
    EXPECT_NE(::GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(::GetFileAttributesW((wide + L".part").c_str()), INVALID_FILE_ATTRIBUTES);
    tzl::platform::test::expectOwnerOnly(target);
    ::DeleteFileW(wide.c_str());
    ::RemoveDirectoryW(tzl::text::wideFromUtf8(inner).c_str());
}

TEST_F(TargetFileTest, ReadOnlyFileIsRefusedAndKeepsItsContents)
{
    writeAll(path, "read only");
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    // Wine keeps the attribute as the Unix permissions, which do not bind
    // root: run as root, as CI runs, wine opens the file for writing where
    // Windows refuses.
    const HANDLE writable = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writable != INVALID_HANDLE_VALUE) {
        ::CloseHandle(writable);
        ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "this system lets the user write to a read-only file"
                     << (underWine() ? " (wine run as root)" : "");
    }
    const std::string failure = creationFailure(path);
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(failure, refusal(path, systemText("Access is denied.", "Access denied.")));
    EXPECT_EQ(readAll(path), "read only");
    EXPECT_FALSE(exists(part));
}

TEST_F(TargetFileTest, DevicesAndPipesAreNoFiles)
{
    EXPECT_EQ(creationFailure("NUL"), refusal("NUL", "it is not a regular file"));

    const std::string pipe =
        "\\\\.\\pipe\\tzl-target-file-" + std::to_string(::GetCurrentProcessId());
    const HANDLE server = ::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                             4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    EXPECT_EQ(creationFailure(pipe), refusal(pipe, "it is not a regular file"));
    ::CloseHandle(server);
}

// Windows: a symbolic link at either path is opened itself, not followed,
// and refused. Wine 8 cannot show it: its CreateSymbolicLinkA reports
// success and makes nothing, and a Linux symbolic link made from outside
// looks like the plain file it points to, to every Windows program under
// wine, so it is followed.
TEST_F(TargetFileTest, SymbolicLinkIsRefusedAndItsTargetLeftAlone)
{
    const std::string ours = folder / "ours.txt";
    writeAll(ours, "keep me");
    for (const std::string &link : {path, part}) {
        SCOPED_TRACE(link);
        if (!::CreateSymbolicLinkA(link.c_str(), ours.c_str(), 0))
            GTEST_SKIP() << "no right to make symbolic links here (error " << ::GetLastError()
                         << ")";
        const DWORD attributes = ::GetFileAttributesA(link.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            GTEST_SKIP() << "CreateSymbolicLinkA made no link"
                         << (underWine() ? " (wine 8 only pretends to)" : "");

        EXPECT_EQ(creationFailure(path),
                  refusal(link, "it is a symbolic link or another reparse point"));
        EXPECT_EQ(readAll(ours), "keep me");
        EXPECT_TRUE(::DeleteFileA(link.c_str()));
    }
}

} // namespace
