// SPDX-License-Identifier: MIT
// The program and the system in one line, for the support log's start.
#include "platform/locale/system_description.h"

#include "routines/build_settings.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/utsname.h>
#endif

namespace
{

TEST(SystemDescription, NamesTheProgramItsVersionAndTheSystem)
{
    const std::string system = tzl::platform::systemDescription();
    EXPECT_EQ(tzl::platform::programDescription(), std::string(tzl::build::ProgramName) + " " +
                                                       std::string(tzl::build::ProgramVersion) +
                                                       " on " + system);
    EXPECT_TRUE(
        std::regex_match(std::string(tzl::build::ProgramVersion), std::regex(R"(\d+\.\d+\.\d+)")))
        << tzl::build::ProgramVersion;
#if defined(_WIN32)
    // Wine answers the version of the Windows it plays (wine 8: Windows 7,
    // "Windows 6.1.7601 x64"), not its own.
    EXPECT_TRUE(std::regex_match(system, std::regex(R"(Windows \d+\.\d+\.\d+ (x64|x86|arm64))")))
        << system;
#else
    struct utsname names {
    };
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(system, std::string(names.sysname) + " " + names.release + " " + names.machine);
#endif
}

} // namespace
