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
#include "platform/files/target_file.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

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

// A new file takes the folder's access rules: nothing of its own to check.
void tzl::platform::test::expectOwnerOnly(const std::string &) {}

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
