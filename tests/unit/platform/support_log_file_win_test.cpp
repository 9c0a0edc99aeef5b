// SPDX-License-Identifier: MIT
// The support log's file on Windows: a file made gets the private access
// list with its creation, the name is never followed when it is a reparse
// point, and a device or a file with a second name is refused. Two logs
// and a reader share the file.
//
// Under wine 8 part of this cannot be seen. Wine keeps no access lists: it
// stores none a file is made with and reports one made up from the file's
// POSIX mode, so only the owner is checked there (expectOwnerOnly). Its
// CreateSymbolicLinkW reports success and makes nothing, and a Linux
// symbolic link looks like the file it points to, so the link case is
// skipped there.
#include "platform/files/support_log_file.h"
#include "routines/text/utf16.h"

#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "servers/wine.h"
#include "support/scratch_folder.h"
#include "support/target_file_probes.h"

namespace
{

using tzl::platform::openSupportLog;
using tzl::platform::SupportLogError;
using tzl::platform::test::expectOwnerOnly;
using tzl::platform::test::readAll;
using tzl::platform::test::ScratchFolder;
using tzl::platform::test::writeAll;
using tzl::test::underWine;

std::string failureOf(const std::string &path)
{
    try {
        openSupportLog(path);
    } catch (const SupportLogError &error) {
        return error.what();
    }
    return {};
}

std::string refusal(const std::string &path, const std::string &reason)
{
    return "The log file " + path + " cannot be written: " + reason + ".";
}

TEST(SupportLogFileWindows, AFileMadeIsTheUsersAloneAndOthersMayReadAlong)
{
    ScratchFolder scratch;
    const std::string path = scratch / "caf\xc3\xa9 support.log";
    const auto log = openSupportLog(path);
    log->write("made");
    expectOwnerOnly(path);

    // An administrator reads the log while the run writes it, and a second
    // run opens it too.
    const HANDLE reader = ::CreateFileW(tzl::text::wideFromUtf8(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    openSupportLog(path)->write("second run");
    log->write("after");
    char bytes[256];
    DWORD read = 0;
    ASSERT_TRUE(::ReadFile(reader, bytes, sizeof bytes, &read, nullptr));
    ::CloseHandle(reader);
    const std::string text(bytes, read);
    EXPECT_NE(text.find("Z made\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Z second run\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("Z after\n")) << text;
}

TEST(SupportLogFileWindows, DevicesAndSecondNamesAreRefused)
{
    ScratchFolder scratch;
    writeAll(scratch / "target", "someone's file\n");
    ASSERT_TRUE(::CreateHardLinkW(tzl::text::wideFromUtf8(scratch / "second name.log").c_str(),
                                  tzl::text::wideFromUtf8(scratch / "target").c_str(), nullptr));
    EXPECT_EQ(failureOf(scratch / "second name.log"),
              refusal(scratch / "second name.log", "other names (hard links) lead to it"));
    EXPECT_EQ(readAll(scratch / "target"), "someone's file\n");
    EXPECT_EQ(failureOf("NUL"), refusal("NUL", "it is not a regular file"));
}

// Windows: a symbolic link at the name is opened itself, not followed, and
// refused; what it points to keeps its contents.
TEST(SupportLogFileWindows, SymbolicLinkIsRefusedAndItsTargetLeftAlone)
{
    ScratchFolder scratch;
    const std::string target = scratch / "target";
    const std::string link = scratch / "link.log";
    writeAll(target, "someone's file\n");
    if (!::CreateSymbolicLinkW(tzl::text::wideFromUtf8(link).c_str(),
                               tzl::text::wideFromUtf8(target).c_str(), 0))
        GTEST_SKIP() << "no right to make symbolic links here (error " << ::GetLastError() << ")";
    const DWORD attributes = ::GetFileAttributesW(tzl::text::wideFromUtf8(link).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "CreateSymbolicLinkW made no link"
                     << (underWine() ? " (wine 8 only pretends to)" : "");
    EXPECT_EQ(failureOf(link), refusal(link, "it is a symbolic link or another reparse point"));
    EXPECT_EQ(readAll(target), "someone's file\n");
}

} // namespace
