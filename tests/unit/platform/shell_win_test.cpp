// SPDX-License-Identifier: MIT
// The shell requests on Windows (ShellExecuteExW). Only what is safe and the
// same on every machine is asked for: files that do not exist, and a
// program of the tests that records how it was started and ends with the
// exit code it is told. Opening a document or showing a folder would start
// whatever this machine has for it.
#include "platform/shell/shell.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"

namespace
{

using namespace std::chrono_literals;
using tzl::launch::FinishedRun;
using tzl::launch::ShellResult;
using tzl::launch::ShowCommand;
using tzl::platform::makePlatformShell;
using tzl::platform::test::readAll;
using tzl::platform::test::ScratchFolder;

namespace tp = tzl::platform;

// The absolute Windows form of a path (under wine, "/x/y" is "Z:\x\y").
std::string fullPath(const std::string &path)
{
    char full[MAX_PATH + 1];
    const DWORD length = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return std::string(full, length);
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(WindowsShell, WhatDoesNotExistFailsAsNotFound)
{
    const auto shell = makePlatformShell();
    ScratchFolder folder;
    const std::string missingFile = fullPath(folder / "no such file.exe");
    const std::string missingFolder = fullPath(folder / "no such folder");
    for (const ShellResult result :
         {shell->open(missingFile, "", folder.path(), ShowCommand::Normal),
          shell->open(fullPath(folder / "no such folder/setup.exe"), "", folder.path(),
                      ShowCommand::Normal),
          shell->explore(missingFolder)}) {
        EXPECT_TRUE(result == ShellResult::FileNotFound || result == ShellResult::PathNotFound)
            << static_cast<int>(result);
    }
}

TEST(WindowsShell, OpenStartsAProgramWithItsParametersInTheDefaultFolder)
{
    ScratchFolder scratch;
    // Blanks in the folder: it is passed whole.
    const std::string folder = fullPath(scratch / "my files");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string record = folder + "\\shell-recorder.txt";

    const auto shell = makePlatformShell();
    const ShellResult result = shell->open(
        fullPath(TZL_SHELL_RECORDER), "\"first argument\" second", folder, ShowCommand::Normal);
    EXPECT_EQ(result, ShellResult::Done);

    // The program runs on its own; its record appears when it is done.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(record)) << "the program did not run in " << folder;
    EXPECT_EQ(linesOf(readAll(record)),
              (std::vector<std::string>{folder, "first argument", "second"}));
}

// The entry at a UTF-8 path.
std::filesystem::path at(const std::string &utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A run to its end hands the program each argument whole, however it is
// made (the line is split by CommandLineToArgvW, as the recorder's C
// runtime and most programs do), starts it in the folder, waits for it and
// gives back its exit code.
TEST(WindowsShell, RunToEndHandsOnEveryArgumentWholeAndGivesTheExitCode)
{
    ScratchFolder scratch;
    const std::string folder = fullPath(scratch.path()) + "\\my caf\xc3\xa9 files";
    ASSERT_TRUE(std::filesystem::create_directory(at(folder)));
    const std::string record = folder + "\\shell-recorder.txt";
    const std::vector<std::string> awkward = {
        "/quiet",
        "INSTALLDIR=C:\\Program Files\\Zolvane\\",
        "say \"hi\"",
        "",
        "\\\\server\\share\\",
        "a\\\\\"b",
        "tab\there",
        "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
    };
    struct Case {
        const char *name;
        int exitCode;
    };
    const Case cases[] = {
        {"done", 0},
        {"done, restart needed", 3010},
        {"cancelled by the user", 1602},
        // An NTSTATUS, as a crash leaves it: a negative int.
        {"access violation", static_cast<int>(0xC0000005u)},
    };
    const auto shell = makePlatformShell();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(at(record));
        std::vector<std::string> arguments = awkward;
        arguments.push_back("--exit-code=" + std::to_string(c.exitCode));
        const FinishedRun run = shell->runToEnd(fullPath(TZL_SHELL_RECORDER), arguments, folder);
        EXPECT_EQ(run.result, ShellResult::Done);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Waited for: the record is there at once.
        std::ifstream in(at(record), std::ios::binary);
        ASSERT_TRUE(in) << "the program did not run in " << folder;
        std::vector<std::string> expected = {folder};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(linesOf({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}),
                  expected);
    }

    EXPECT_EQ(shell->runToEnd(fullPath(scratch / "no such file.exe"), {}, folder).result,
              ShellResult::FileNotFound);
}

} // namespace
