// SPDX-License-Identifier: MIT
// The support log's file on every system: one line per event with its time,
// appended by each open and by two writers at once without mixing lines,
// and refused when no plain file can be had at the name. What each system
// keeps others from (permissions, links) is in its own test
// (support_log_file_posix_test.cpp, support_log_file_win_test.cpp).
#include "platform/files/support_log_file.h"

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "servers/wine.h"
#include "support/scratch_folder.h"

namespace
{

namespace fs = std::filesystem;

using namespace std::chrono;
using tzl::platform::openSupportLog;
using tzl::platform::SupportLogError;
using tzl::platform::supportLogLine;
using tzl::platform::test::readAll;
using tzl::platform::test::ScratchFolder;
using tzl::platform::test::writeAll;

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The time stamp a line starts with, and the space after it.
const std::regex Stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*)$)");

// The events of the file's lines, each line checked for its stamp.
std::vector<std::string> eventsIn(const std::string &path)
{
    std::vector<std::string> events;
    for (const std::string &line : linesOf(readAll(path))) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, Stamped)) << line;
        events.push_back(match.size() > 1 ? match[1].str() : line);
    }
    return events;
}

// The failure openSupportLog throws for the path; empty when it throws none.
std::string failureOf(const std::string &path)
{
    try {
        openSupportLog(path);
    } catch (const SupportLogError &error) {
        return error.what();
    }
    return {};
}

TEST(SupportLogLine, IsTheTimeInUtcToTheMillisecondAndTheEventOnOneLine)
{
    const sys_days day = 2026y / December / 18;
    struct Case {
        const char *name;
        system_clock::time_point time;
        std::string event;
        std::string line;
    };
    const Case cases[] = {
        {"an event", day + 9h + 1min + 2s + 345ms, "Discovery: GET http://www.zolvane.com/x",
         "2026-12-18T09:01:02.345Z Discovery: GET http://www.zolvane.com/x\n"},
        {"the first millisecond of a year", sys_days{2027y / January / 1}, "a",
         "2027-01-01T00:00:00.000Z a\n"},
        {"the last one before it", sys_days{2027y / January / 1} - 1ms, "a",
         "2026-12-31T23:59:59.999Z a\n"},
        {"microseconds cut, not rounded", day + 999'999us, "a", "2026-12-18T00:00:00.999Z a\n"},
        {"before 1970", sys_days{1969y / July / 20} + 20h + 17min + 40s, "a",
         "1969-07-20T20:17:40.000Z a\n"},
        {"an empty event", day, "", "2026-12-18T00:00:00.000Z \n"},
        {"LF", day, "one\ntwo", "2026-12-18T00:00:00.000Z one two\n"},
        {"CR LF is one line end", day, "one\r\ntwo", "2026-12-18T00:00:00.000Z one two\n"},
        {"CR", day, "one\rtwo", "2026-12-18T00:00:00.000Z one two\n"},
        {"LF CR are two", day, "one\n\rtwo", "2026-12-18T00:00:00.000Z one  two\n"},
        {"at the end", day, "one\r\n", "2026-12-18T00:00:00.000Z one \n"},
        {"UTF-8 and tabs kept", day, "caf\xc3\xa9\tok",
         "2026-12-18T00:00:00.000Z caf\xc3\xa9\tok\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(supportLogLine(c.time, c.event), c.line);
    }
}

TEST(SupportLogFile, AppendsOneStampedLinePerEventAndEachOpenAppendsAgain)
{
    ScratchFolder scratch;
    const std::string path = scratch / "support.log";
    const auto before = floor<milliseconds>(system_clock::now());
    {
        const auto log = openSupportLog(path);
        log->write("tarnwick_setup 1.0.0 on this system");
        log->write("a line end\ninside stays on one line");
    }
    {
        const auto log = openSupportLog(path);
        log->write("the second run");
    }
    const auto after = system_clock::now();
    EXPECT_EQ(eventsIn(path),
              (std::vector<std::string>{"tarnwick_setup 1.0.0 on this system",
                                        "a line end inside stays on one line", "the second run"}));
    // The stamp is the time of the write, in UTC.
    const std::string first = readAll(path).substr(0, 24);
    EXPECT_GE(first, supportLogLine(before, "").substr(0, 24));
    EXPECT_LE(first, supportLogLine(after, "").substr(0, 24));

    // A file that is there keeps what it holds.
    writeAll(scratch / "kept.log", "an earlier line\n");
    openSupportLog(scratch / "kept.log")->write("appended");
    const std::vector<std::string> lines = linesOf(readAll(scratch / "kept.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "an earlier line");
    EXPECT_TRUE(lines[1].ends_with("Z appended")) << lines[1];
}

// Each line goes to the end of the file in one write: two logs open on one
// file (two runs at once) never mix their lines, however they take turns.
//
// POSIX: O_APPEND. Windows: a handle that may only append, whose writes
// the file system puts at the end of the file one at a time. Wine 8 does
// not make such a write one step: two handles at once overwrite each
// other's lines (a few in every thousand here), so the case is skipped
// there.
TEST(SupportLogFile, TwoWritersAtOnceNeverMixTheirLines)
{
    if (tzl::test::underWine())
        GTEST_SKIP() << "wine 8 does not append atomically through two handles";
    ScratchFolder scratch;
    const std::string path = scratch / "shared.log";
    constexpr int Lines = 2000;
    const auto writeMany = [&](char letter) {
        const auto log = openSupportLog(path);
        for (int i = 0; i < Lines; ++i)
            log->write(std::string(1, letter) + std::to_string(i) + std::string(300, letter));
    };
    std::thread first(writeMany, 'a');
    std::thread second(writeMany, 'b');
    first.join();
    second.join();

    const std::vector<std::string> events = eventsIn(path);
    ASSERT_EQ(events.size(), 2u * Lines);
    int next[2] = {0, 0};
    for (const std::string &event : events) {
        const int writer = event.front() == 'a' ? 0 : 1;
        const char letter = writer == 0 ? 'a' : 'b';
        // Each writer's lines whole and in its own order.
        ASSERT_EQ(event,
                  std::string(1, letter) + std::to_string(next[writer]) + std::string(300, letter));
        ++next[writer];
    }
}

TEST(SupportLogFile, WhatCannotBeOpenedIsAFailureThatNamesTheFile)
{
    ScratchFolder scratch;
    fs::create_directory(scratch / "a folder");
#if defined(_WIN32)
    const std::string folderReason = "it is a folder";
#else
    const std::string folderReason = "Is a directory";
#endif
    EXPECT_EQ(failureOf(scratch / "a folder"),
              "The log file " + scratch / "a folder" + " cannot be written: " + folderReason + ".");
    // The system's reason, which on Windows ends in a full stop of its own:
    // one full stop at the end all the same.
    const std::string missing = scratch / "missing/support.log";
    const std::string failure = failureOf(missing);
    const std::string start = "The log file " + missing + " cannot be written: ";
    EXPECT_TRUE(failure.starts_with(start)) << failure;
    EXPECT_GT(failure.size(), start.size() + 1) << failure;
    EXPECT_TRUE(failure.ends_with(".") && !failure.ends_with("..")) << failure;
    EXPECT_FALSE(fs::exists(scratch / "missing"));
    EXPECT_TRUE(fs::is_directory(scratch / "a folder"));
    EXPECT_TRUE(fs::is_empty(scratch / "a folder"));
}

} // namespace
