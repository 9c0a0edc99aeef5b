// SPDX-License-Identifier: MIT
// The freedesktop shell requests against a recording opener: a small script
// that writes down its arguments, its working directory and its standard
// streams, then exits as the test says. A run to its end waits for that
// opener and gives back its exit code.
#include "platform/shell/shell.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"

namespace
{

using namespace std::chrono_literals;
using tzl::launch::FinishedRun;
using tzl::launch::Shell;
using tzl::launch::ShellResult;
using tzl::launch::ShowCommand;
using tzl::platform::makeOpenerShell;
using tzl::platform::test::readAll;
using tzl::platform::test::ScratchFolder;
using tzl::platform::test::writeAll;

namespace tp = tzl::platform;

class ShellTest : public ::testing::Test
{
protected:
    ShellTest()
    {
        std::filesystem::create_directory(tools.path() + "/bin");
        std::filesystem::create_directory(filesFolder);
    }

    // An opener script that records, then runs ending (exit 0 unless told).
    std::string opener(const std::string &ending = "exit 0")
    {
        const std::string script = tools / "bin/opener";
        const std::string at = "'" + tools.path() + "/";
        std::string text = "#!/bin/sh\n";
        text += "pwd -P > " + at + "cwd'\n";
        // Read through a command substitution, so that no redirection of
        // this shell's own streams is in the way.
        text += "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n";
        text += "printf '%s\\n' \"$streams\" > " + at + "streams'\n";
        text += "printf '%s\\0' \"$@\" > " + at + "args'\n";
        text += ending + "\n";
        writeAll(script, text);
        ::chmod(script.c_str(), 0700);
        return script;
    }

    bool ran() const { return std::filesystem::exists(tools / "args"); }

    // The arguments the opener got, without its own name.
    std::vector<std::string> arguments() const
    {
        std::vector<std::string> result;
        const std::string recorded = readAll(tools / "args");
        std::size_t start = 0;
        for (std::size_t end; (end = recorded.find('\0', start)) != std::string::npos;
             start = end + 1)
            result.push_back(recorded.substr(start, end - start));
        return result;
    }

    std::string workingFolder() const
    {
        std::string cwd = readAll(tools / "cwd");
        if (!cwd.empty() && cwd.back() == '\n')
            cwd.pop_back();
        return cwd;
    }

    void forget() { std::filesystem::remove(tools / "args"); }

    std::string file(const std::string &name)
    {
        const std::string path = filesFolder + "/" + name;
        writeAll(path, "MZ");
        return path;
    }

    ScratchFolder tools;
    // Blanks in the folder too: it becomes the opener's working directory.
    std::string filesFolder = tools / "my files";
};

TEST_F(ShellTest, OpenPassesTheAbsolutePathAsOneArgumentInTheDefaultFolder)
{
    // Names that a command interpreter would split, expand or run.
    const char *names[] = {
        "with blanks.exe",
        "quote\" and 'single'.exe",
        "$(touch pwned).exe",
        "`touch pwned`.exe",
        "a;touch pwned&&b|c.exe",
        "-rf.exe",
        "*.exe",
        "line\nbreak.exe",
        "back\\slash.exe",
        "caf\xc3\xa9.exe",
    };
    auto shell = makeOpenerShell(opener());
    for (const char *name : names) {
        SCOPED_TRACE(name);
        const std::string path = file(name);
        forget();
        EXPECT_EQ(shell->open(path, "", filesFolder, ShowCommand::Show), ShellResult::Done);
        EXPECT_EQ(arguments(), std::vector<std::string>{path});
        EXPECT_EQ(workingFolder(), std::filesystem::canonical(filesFolder).string());
    }
    EXPECT_FALSE(std::filesystem::exists(filesFolder + "/pwned"));
    EXPECT_FALSE(std::filesystem::exists(tools / "pwned"));
    EXPECT_EQ(readAll(tools / "streams"), "/dev/null\n/dev/null\n/dev/null\n");
}

TEST_F(ShellTest, RelativePathsAreFoundInTheDefaultFolderAndNeverReadAsOptions)
{
    struct Case {
        const char *name;
        const char *passed;
    };
    const Case cases[] = {
        {"-name.exe", "./-name.exe"},
        {"--help", "./--help"},
        {"http:setup.exe", "./http:setup.exe"},
        {"plain.exe", "./plain.exe"},
    };
    auto shell = makeOpenerShell(opener());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        file(c.name);
        forget();
        EXPECT_EQ(shell->open(c.name, "", filesFolder, ShowCommand::Show), ShellResult::Done);
        EXPECT_EQ(arguments(), std::vector<std::string>{c.passed});
        EXPECT_EQ(workingFolder(), std::filesystem::canonical(filesFolder).string());
    }
}

TEST_F(ShellTest, OpenersExitStatusGivesTheResult)
{
    struct Case {
        const char *ending;
        ShellResult expected;
    };
    const Case cases[] = {
        {"exit 0", ShellResult::Done},
        {"exit 1", ShellResult::NoAssociation}, // bad command line
        {"exit 2", ShellResult::FileNotFound},  // the file went away meanwhile
        {"exit 3", ShellResult::NoAssociation}, // a required tool is missing
        {"exit 4", ShellResult::NoAssociation}, // the action failed
        {"kill -KILL $$", ShellResult::NoAssociation},
    };
    const std::string path = file("setup.exe");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ending);
        auto shell = makeOpenerShell(opener(c.ending));
        EXPECT_EQ(shell->open(path, "", filesFolder, ShowCommand::Show), c.expected);
        EXPECT_EQ(shell->explore(filesFolder), c.expected);
    }
}

TEST_F(ShellTest, OpenerThatCannotBeStartedIsAFailure)
{
    const std::string path = file("setup.exe");
    for (const std::string &program :
         {tools / "bin/missing-opener", std::string("tzl-no-such-opener-on-path")}) {
        SCOPED_TRACE(program);
        auto shell = makeOpenerShell(program);
        EXPECT_EQ(shell->open(path, "", filesFolder, ShowCommand::Show),
                  ShellResult::NoAssociation);
        EXPECT_EQ(shell->explore(filesFolder), ShellResult::NoAssociation);
    }
}

TEST_F(ShellTest, WhatDoesNotExistFailsWithoutRunningTheOpener)
{
    const std::string path = file("setup.exe");
    auto shell = makeOpenerShell(opener());

    EXPECT_EQ(shell->open(filesFolder + "/deleted.exe", "", filesFolder, ShowCommand::Show),
              ShellResult::FileNotFound);
    EXPECT_EQ(shell->open("", "", filesFolder, ShowCommand::Show), ShellResult::FileNotFound);
    EXPECT_EQ(shell->open("deleted.exe", "", filesFolder, ShowCommand::Show),
              ShellResult::FileNotFound);
    EXPECT_EQ(shell->open(path, "", tools / "gone", ShowCommand::Show), ShellResult::PathNotFound);
    EXPECT_EQ(shell->open(path, "", path, ShowCommand::Show),
              ShellResult::PathNotFound); // not a folder
    EXPECT_EQ(shell->open(path + "/x", "", filesFolder, ShowCommand::Show),
              ShellResult::PathNotFound);

    EXPECT_EQ(shell->explore(tools / "gone"), ShellResult::PathNotFound);
    EXPECT_EQ(shell->explore(path), ShellResult::PathNotFound);
    EXPECT_EQ(shell->explore(""), ShellResult::PathNotFound);
    EXPECT_FALSE(ran());
}

TEST_F(ShellTest, ExplorePassesTheFolderAsOneArgument)
{
    auto shell = makeOpenerShell(opener());
    EXPECT_EQ(shell->explore(filesFolder), ShellResult::Done);
    EXPECT_EQ(arguments(), std::vector<std::string>{filesFolder});

    // A relative folder from the current directory.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(tools.path());
    forget();
    EXPECT_EQ(shell->explore("my files"), ShellResult::Done);
    std::filesystem::current_path(previous);
    EXPECT_EQ(arguments(), std::vector<std::string>{"./my files"});
}

// Linux takes paths of up to PATH_MAX - 1 (4095) bytes; one that long is
// passed whole. A longer one cannot name a file on this system at all, for
// us or for the opener, so it fails as a path that cannot be found.
TEST_F(ShellTest, LongPathsArePassedWhole)
{
    std::string deep = filesFolder;
    while (deep.size() < 3800)
        deep += "/" + std::string(200, 'd');
    std::filesystem::create_directories(deep);
    const std::string path = deep + "/" + std::string(4090 - deep.size() - 1, 's');
    ASSERT_EQ(path.size(), 4090u);
    writeAll(path, "MZ");

    auto shell = makeOpenerShell(opener());
    EXPECT_EQ(shell->open(path, "", filesFolder, ShowCommand::Show), ShellResult::Done);
    EXPECT_EQ(arguments(), std::vector<std::string>{path});
    forget();
    EXPECT_EQ(shell->explore(deep), ShellResult::Done);
    EXPECT_EQ(arguments(), std::vector<std::string>{deep});

    forget();
    const std::string tooLong = deep + std::string(5000 - deep.size(), '/');
    ASSERT_EQ(tooLong.size(), 5000u);
    EXPECT_NE(shell->explore(tooLong), ShellResult::Done);
    EXPECT_NE(shell->open(tooLong + "x", "", filesFolder, ShowCommand::Show), ShellResult::Done);
    EXPECT_FALSE(ran());
}

// Children of this process that have ended and wait to be reaped.
int zombieChildren()
{
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end between the listing and the read.
        std::string stat;
        try {
            stat = readAll(entry.path().string() + "/stat");
        } catch (const std::exception &) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size())
            continue;
        const char state = stat[close + 2];
        const long parent = std::strtol(stat.c_str() + close + 4, nullptr, 10);
        if (state == 'Z' && parent == ::getpid())
            ++count;
    }
    return count;
}

// An opener that keeps running past the wait counts as carried out; once it
// has ended, the next request reaps it, and so does the shell's end.
TEST_F(ShellTest, SlowOpenerCountsAsCarriedOutAndIsReapedLater)
{
    const std::string path = file("setup.exe");
    {
        auto shell = makeOpenerShell(opener("sleep 0.3"), 20ms);
        EXPECT_EQ(shell->open(path, "", filesFolder, ShowCommand::Show), ShellResult::Done);
        // The shell stopped waiting after 20 ms, which may be before the
        // opener has even recorded its arguments on a busy machine.
        std::this_thread::sleep_for(800ms);
        EXPECT_EQ(arguments(), std::vector<std::string>{path});
        EXPECT_EQ(zombieChildren(), 1);
        EXPECT_EQ(shell->explore(tools / "gone"), ShellResult::PathNotFound); // runs nothing
        EXPECT_EQ(zombieChildren(), 0);

        EXPECT_EQ(shell->explore(filesFolder), ShellResult::Done);
        std::this_thread::sleep_for(800ms);
        EXPECT_EQ(zombieChildren(), 1);
    }
    EXPECT_EQ(zombieChildren(), 0);
}

// A run to its end waits for the opener however long it takes (far past
// the wait of open(), 20 ms here) and gives back the opener's own exit
// code, not the result open() would read from it.
TEST_F(ShellTest, RunToEndWaitsForTheOpenerAndGivesItsExitCode)
{
    struct Case {
        const char *ending;
        int exitCode;
    };
    const Case cases[] = {
        {"exit 0", 0},
        {"exit 2", 2}, // open() would read "file not found"
        {"exit 3", 3}, // open() would read "no association"
        {"exit 255", 255},
        {"sleep 0.4; exit 7", 7},
        {"kill -TERM $$", 128 + SIGTERM}, // as a command interpreter reports it
    };
    const std::string path = file("setup.exe");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ending);
        forget();
        auto shell = makeOpenerShell(opener(c.ending), 20ms);
        const FinishedRun run = shell->runToEnd(path, {}, filesFolder);
        EXPECT_EQ(run.result, ShellResult::Done);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(arguments(), std::vector<std::string>{path});
        EXPECT_EQ(workingFolder(), std::filesystem::canonical(filesFolder).string());
        EXPECT_EQ(zombieChildren(), 0);
    }

    // A relative name is the folder's file, never an option.
    forget();
    file("-setup.exe");
    const FinishedRun relative =
        makeOpenerShell(opener("exit 5"))->runToEnd("-setup.exe", {}, filesFolder);
    EXPECT_EQ(relative.result, ShellResult::Done);
    EXPECT_EQ(relative.exitCode, 5);
    EXPECT_EQ(arguments(), std::vector<std::string>{"./-setup.exe"});
}

// What cannot be started fails as open() does, without running anything;
// the opener cannot hand arguments on, so any make the run fail.
TEST_F(ShellTest, RunToEndThatCannotStartSaysWhyWithoutRunningAnything)
{
    const std::string path = file("setup.exe");
    const std::string script = opener("exit 0");
    struct Case {
        const char *name;
        std::string opener;
        std::string file;
        std::vector<std::string> arguments;
        std::string folder;
        ShellResult result;
    };
    const Case cases[] = {
        {"arguments", script, path, {"/quiet"}, filesFolder, ShellResult::Failed},
        {"an empty argument", script, path, {""}, filesFolder, ShellResult::Failed},
        {"a missing file",
         script,
         filesFolder + "/gone.exe",
         {},
         filesFolder,
         ShellResult::FileNotFound},
        {"a missing relative file", script, "gone.exe", {}, filesFolder, ShellResult::FileNotFound},
        {"no file", script, "", {}, filesFolder, ShellResult::FileNotFound},
        {"a missing folder", script, path, {}, tools / "gone", ShellResult::PathNotFound},
        {"a folder that is a file", script, path, {}, path, ShellResult::PathNotFound},
        {"no opener",
         tools / "bin/missing-opener",
         path,
         {},
         filesFolder,
         ShellResult::NoAssociation},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FinishedRun run = makeOpenerShell(c.opener)->runToEnd(c.file, c.arguments, c.folder);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_FALSE(ran());
    }
}

} // namespace
