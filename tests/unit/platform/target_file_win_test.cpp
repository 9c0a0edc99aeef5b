// SPDX-License-Identifier: MIT
// The target file on Windows: shared with nobody while it is open, and
// refused, with its contents kept, when it is no plain file of its own.
//
// Where the system words a failure, Windows' text is expected, and wine 8's
// where it has one of its own (FormatMessage texts of its own, e.g. "Path
// not found." for "The system cannot find the path specified.").
#include "platform/files/target_file.h"

#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "scratch_folder.h"
#include "servers/wine.h"

namespace
{

using tzl::platform::TargetFile;
using tzl::platform::TargetFileError;
using tzl::platform::test::readAll;
using tzl::platform::test::ScratchFolder;
using tzl::platform::test::writeAll;
using tzl::test::underWine;

std::string creationFailure(const std::string &path)
{
    try {
        TargetFile file(path);
    } catch (const TargetFileError &error) {
        return error.what();
    }
    ADD_FAILURE() << "a target file was opened at " << path;
    return {};
}

std::string refusal(const std::string &path, const std::string &reason)
{
    return "Cannot create file \"" + path + "\": " + reason;
}

// The system's text for an error code: Windows' own, or wine's.
std::string systemText(const char *windows, const char *wine)
{
    return underWine() ? wine : windows;
}

// An open of the file by another program, with the widest sharing that
// program could ask for; INVALID_HANDLE_VALUE when the system refuses it.
HANDLE openElsewhere(const std::string &path)
{
    return ::CreateFileA(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

class TargetFileTest : public ::testing::Test
{
protected:
    ScratchFolder folder;
    std::string path = folder / "setup.exe";
};

TEST_F(TargetFileTest, NewFileIsEmptyAndAnOldOneIsEmptied)
{
    {
        TargetFile file(path);
        EXPECT_EQ(file.path(), path);
    }
    EXPECT_EQ(readAll(path), "");

    writeAll(path, "the previous download, longer than the new one");
    TargetFile file(path);
    file.write("new", 3);
    file.close();
    EXPECT_EQ(readAll(path), "new");
}

TEST_F(TargetFileTest, WritesExactlyTheBytesInOrder)
{
    std::string expected;
    {
        TargetFile file(path);
        for (const std::size_t size : {1u, 0u, 32768u, 7u, 1u << 20}) {
            std::string block(size, '\0');
            for (std::size_t i = 0; i < size; ++i)
                block[i] = static_cast<char>((i * 131 + size) & 0xff);
            file.write(block.data(), block.size());
            expected += block;
        }
        file.close();
        file.close(); // a second close does nothing
        EXPECT_THROW(file.write("x", 1), TargetFileError);
    }
    EXPECT_EQ(readAll(path), expected);
}

TEST_F(TargetFileTest, IsSharedWithNobodyWhileOpenAndReleasedByTheDestructor)
{
    {
        TargetFile file(path);
        file.write("abc", 3);
        const HANDLE other = openElsewhere(path);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (other != INVALID_HANDLE_VALUE)
            ::CloseHandle(other);
        EXPECT_EQ(creationFailure(path), refusal(path, "it is in use by another program"));
    }
    const HANDLE other = openElsewhere(path);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    ::CloseHandle(other);
    EXPECT_EQ(readAll(path), "abc");
}

TEST_F(TargetFileTest, FileOpenInAnotherProgramIsRefusedAndKeepsItsContents)
{
    writeAll(path, "being run");
    const HANDLE other = openElsewhere(path);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);

    EXPECT_EQ(creationFailure(path), refusal(path, "it is in use by another program"));
    EXPECT_EQ(readAll(path), "being run");

    ::CloseHandle(other);
    TargetFile file(path);
    EXPECT_EQ(readAll(path), "");
}

TEST_F(TargetFileTest, FailuresOfTheSystemNameThePathAndItsReason)
{
    const std::string missing = folder / "no such folder/setup.exe";
    EXPECT_EQ(creationFailure(missing),
              refusal(missing,
                      systemText("The system cannot find the path specified.", "Path not found.")));

    // A folder cannot be opened for writing.
    const std::string directory = folder / "a folder";
    ASSERT_TRUE(::CreateDirectoryA(directory.c_str(), nullptr));
    EXPECT_EQ(creationFailure(directory),
              refusal(directory, systemText("Access is denied.", "Access denied.")));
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

// A second name made elsewhere would let its maker read the file.
TEST_F(TargetFileTest, FileWithASecondNameIsRefusedAndKeepsItsContents)
{
    const std::string elsewhere = folder / "second name";
    writeAll(elsewhere, "shared");
    ASSERT_TRUE(::CreateHardLinkA(path.c_str(), elsewhere.c_str(), nullptr));
    EXPECT_EQ(creationFailure(path), refusal(path, "other names (hard links) lead to it"));
    EXPECT_EQ(readAll(path), "shared");
}

// Windows: a symbolic link at the path is opened itself, not followed, and
// refused. Wine 8 cannot show it: its CreateSymbolicLinkA reports success
// and makes nothing, and a Linux symbolic link made from outside looks like
// the plain file it points to, to every Windows program under wine, so it
// is followed.
TEST_F(TargetFileTest, SymbolicLinkIsRefusedAndItsTargetLeftAlone)
{
    const std::string ours = folder / "ours.txt";
    writeAll(ours, "keep me");
    if (!::CreateSymbolicLinkA(path.c_str(), ours.c_str(), 0))
        GTEST_SKIP() << "no right to make symbolic links here (error " << ::GetLastError() << ")";
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "CreateSymbolicLinkA made no link"
                     << (underWine() ? " (wine 8 only pretends to)" : "");

    EXPECT_EQ(creationFailure(path),
              refusal(path, "it is a symbolic link or another reparse point"));
    EXPECT_EQ(readAll(ours), "keep me");
}

} // namespace
