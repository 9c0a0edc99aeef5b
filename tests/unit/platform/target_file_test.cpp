// SPDX-License-Identifier: MIT
// The target file on every system: the download goes into the part file
// beside it, shared with nobody while it is open, and replaces the file at
// the path only when it is complete. What each system shows of a file, and
// what it accepts or refuses at the path, come from that system's test
// (target_file_posix_test.cpp, target_file_win_test.cpp).
#include "platform/files/target_file.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"
#include "support/target_file_probes.h"

namespace
{

namespace fs = std::filesystem;

using tzl::platform::TargetFile;
using tzl::platform::TargetFileError;
using tzl::platform::test::acceptedAtTarget;
using tzl::platform::test::At;
using tzl::platform::test::checkPathCases;
using tzl::platform::test::creationFailure;
using tzl::platform::test::describeFolder;
using tzl::platform::test::expectOwnerOnly;
using tzl::platform::test::freeForOthers;
using tzl::platform::test::Held;
using tzl::platform::test::mostOpenDefaults;
using tzl::platform::test::PathCase;
using tzl::platform::test::readAll;
using tzl::platform::test::refusal;
using tzl::platform::test::refusedCases;
using tzl::platform::test::ScratchFolder;
using tzl::platform::test::TargetFileTest;
using tzl::platform::test::writeAll;
using tzl::platform::test::writeBlocksOfADownload;
using tzl::platform::test::writeFailure;

TEST_F(TargetFileTest, DownloadGoesIntoThePartFileAndTakesThePathAtTheCommit)
{
    std::optional<Held> openDefaults{mostOpenDefaults()};
    TargetFile file(path);
    openDefaults.reset();
    EXPECT_EQ(file.path(), path);
    EXPECT_EQ(file.partPath(), part);
    EXPECT_TRUE(fs::exists(part));
    expectOwnerOnly(part);
    EXPECT_EQ(readAll(part), "");
    EXPECT_FALSE(fs::exists(path));

    file.write("complete", 8);
    EXPECT_FALSE(fs::exists(path));
    file.commit();
    EXPECT_EQ(readAll(path), "complete");
    expectOwnerOnly(path);
    EXPECT_FALSE(fs::exists(part));

    // Later calls do nothing.
    file.commit();
    file.keepPartial();
    EXPECT_EQ(readAll(path), "complete");
    EXPECT_EQ(writeFailure(file, "x"), "Cannot write to file \"" + part + "\": it is closed");
}

// The commit leaves at the path exactly the bytes of the last attempt, in
// order, whatever lay there before.
TEST_F(TargetFileTest, CommitLeavesExactlyTheBytesOfTheLastAttempt)
{
    struct BytesCase {
        const char *name;
        const char *previous; // the file at the path before; null: none
        // Writes the download and returns what the path must hold.
        std::function<std::string(TargetFile &)> download;
    };
    const BytesCase cases[] = {
        {"the blocks of a download, with NULs and every byte value", nullptr,
         [](TargetFile &file) {
             return writeBlocksOfADownload(file);
         }},
        // A download that starts over empties the part file and writes
        // from its first byte again.
        {"a restart drops what arrived and the file starts again", nullptr,
         [](TargetFile &file) {
             file.write("the first attempt, longer than the second", 41);
             file.restart();
             file.write("second", 6);
             return std::string("second");
         }},
        {"an empty download leaves an empty file", "the previous download",
         [](TargetFile &) {
             return std::string();
         }},
    };
    for (const BytesCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const std::string target = scratch / "setup.exe";
        if (c.previous != nullptr)
            writeAll(target, c.previous);
        TargetFile file(target);
        const std::string expected = c.download(file);
        file.commit();
        EXPECT_TRUE(fs::is_regular_file(target));
        EXPECT_EQ(readAll(target), expected);
        EXPECT_FALSE(fs::exists(target + ".part"));
    }
}

// What lies at the final path is checked and, when accepted, left as it was
// (all that describeFolder shows of it) until the commit replaces it; a
// refused one stays so, and no part file is made for it.
TEST_F(TargetFileTest, FileAtThePathIsCheckedAndLeftAsItWasUntilTheCommit)
{
    std::vector<PathCase> cases = {
        {"no file", [](const std::string &, const ScratchFolder &) { return Held{}; }, ""},
    };
    for (const PathCase &c : acceptedAtTarget())
        cases.push_back(c);
    for (const PathCase &c : refusedCases())
        cases.push_back(c);

    checkPathCases(
        cases, At::Target,
        [](const ScratchFolder &scratch, const std::string &target, const std::string &before) {
            TargetFile file(target);
            file.write("new", 3);
            EXPECT_EQ(describeFolder(scratch.path(), "setup.exe.part"), before);
            file.commit();
            EXPECT_EQ(readAll(target), "new");
            expectOwnerOnly(target);
            EXPECT_FALSE(fs::exists(target + ".part"));
        });
}

TEST_F(TargetFileTest, PartFileIsSharedWithNobodyAndTheDestructorOnlyClosesIt)
{
    writeAll(path, "the previous download");
    {
        TargetFile file(path);
        file.write("abc", 3);
        EXPECT_FALSE(freeForOthers(part));
        // A second download to the same path: the file at the path is free,
        // the part file is not.
        EXPECT_EQ(creationFailure(path), refusal(part, "it is in use by another program"));
    }
    EXPECT_TRUE(freeForOthers(part));
    EXPECT_EQ(readAll(part), "abc");
    EXPECT_EQ(readAll(path), "the previous download");
}

TEST_F(TargetFileTest, KeepPartialRemovesAnEmptyPartFileAndKeepsWhatArrived)
{
    for (const std::string received : {"", "the first half"}) {
        SCOPED_TRACE(received);
        writeAll(path, "the previous download");
        TargetFile file(path);
        file.write(received.data(), received.size());
        file.keepPartial();
        EXPECT_EQ(fs::exists(part) ? readAll(part) : "<none>",
                  received.empty() ? "<none>" : received);
        // Both files are let go of: another program may use them now.
        EXPECT_TRUE(freeForOthers(path));
        if (!received.empty()) {
            EXPECT_TRUE(freeForOthers(part));
        }
        // Later calls do nothing.
        file.commit();
        file.keepPartial();
        EXPECT_THROW(file.write("x", 1), TargetFileError);
        EXPECT_EQ(readAll(path), "the previous download");
        EXPECT_EQ(fs::exists(part), !received.empty());
        fs::remove(part);
    }
}

} // namespace
