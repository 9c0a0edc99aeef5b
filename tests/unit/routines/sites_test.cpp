// SPDX-License-Identifier: MIT
#include "routines/sites/sites.h"

#include <gtest/gtest.h>

namespace tzl::sites
{
namespace
{

const SiteSettings Sites{"www.primary.test", "mirror.secondary.test", "primary.test"};

struct DayCase {
    const char *name;
    int year;
    unsigned month, day;
    int weekday;
    std::string_view mirrorId;
};

// A whole week from a Sunday to the following Saturday and Sunday, plus dates
// that exercise leap years, century rules and the far ends of the calendar.
const DayCase DayCases[] = {
    {"Sunday_2024_06_02", 2024, 6, 2, 7, "mirror1"},
    {"Monday_2024_06_03", 2024, 6, 3, 1, "mirror1"},
    {"Tuesday_2024_06_04", 2024, 6, 4, 2, "mirror2"},
    {"Wednesday_2024_06_05", 2024, 6, 5, 3, "mirror1"},
    {"Thursday_2024_06_06", 2024, 6, 6, 4, "mirror2"},
    {"Friday_2024_06_07", 2024, 6, 7, 5, "mirror1"},
    {"Saturday_2024_06_08", 2024, 6, 8, 6, "mirror2"},
    {"Sunday_2024_06_09", 2024, 6, 9, 7, "mirror1"},
    {"LeapDay_2000_02_29", 2000, 2, 29, 2, "mirror2"},
    {"NonLeapCentury_2100_03_01", 2100, 3, 1, 1, "mirror1"},
    {"LeapCentury_2400_02_29", 2400, 2, 29, 2, "mirror2"},
    {"Epoch_1970_01_01", 1970, 1, 1, 4, "mirror2"},
    {"GregorianStart_1582_10_15", 1582, 10, 15, 5, "mirror1"},
    {"YearOne_0001_01_01", 1, 1, 1, 1, "mirror1"},
    {"NewYearsEve_2023_12_31", 2023, 12, 31, 7, "mirror1"},
};

class SiteOfTheDay : public ::testing::TestWithParam<DayCase>
{
};

TEST_P(SiteOfTheDay, WeekdayChoosesMirrorAndLabel)
{
    const DayCase &c = GetParam();
    const int weekday = isoWeekday(c.year, c.month, c.day);
    EXPECT_EQ(weekday, c.weekday);
    const std::string_view mirrorId = mirrorIdForWeekday(weekday);
    EXPECT_EQ(mirrorId, c.mirrorId);
    EXPECT_EQ(siteLabelText(mirrorId, Sites), c.mirrorId == "mirror1"
                                                  ? "www.primary.test (primary download site)"
                                                  : "mirror.secondary.test (primary.test official "
                                                    "mirror site)");
}

INSTANTIATE_TEST_SUITE_P(Days, SiteOfTheDay, ::testing::ValuesIn(DayCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct TableCase {
    const char *name;
    std::string_view mirrorId;
    const char *label5;
    const char *host;
    const char *mirrorFile;
};

// Only exactly "mirror1" is the primary site; every other text, an empty one
// and one that differs in case included, is the mirror site.
const TableCase TableCases[] = {
    {"Primary", "mirror1", "www.primary.test (primary download site)", "www.primary.test",
     "/updates/zlv_mirror1.txt"},
    {"Mirror", "mirror2", "mirror.secondary.test (primary.test official mirror site)",
     "mirror.secondary.test", "/updates/zlv_mirror2.txt"},
    {"Empty", "", "mirror.secondary.test (primary.test official mirror site)",
     "mirror.secondary.test", "/updates/zlv_mirror2.txt"},
    {"OtherCase", "Mirror1", "mirror.secondary.test (primary.test official mirror site)",
     "mirror.secondary.test", "/updates/zlv_mirror2.txt"},
    {"TrailingBlank", "mirror1 ", "mirror.secondary.test (primary.test official mirror site)",
     "mirror.secondary.test", "/updates/zlv_mirror2.txt"},
};

class SiteTable : public ::testing::TestWithParam<TableCase>
{
};

TEST_P(SiteTable, MirrorIdSelectsTextsAndPaths)
{
    const TableCase &c = GetParam();
    EXPECT_EQ(siteLabelText(c.mirrorId, Sites), c.label5);
    EXPECT_EQ(fromHost(c.mirrorId, Sites), c.host);
    EXPECT_EQ(fromText("tarnwick.exe", c.mirrorId, Sites),
              std::string("tarnwick.exe from ") + c.host);
    EXPECT_EQ(mirrorFilePath(c.mirrorId), c.mirrorFile);
}

INSTANTIATE_TEST_SUITE_P(MirrorIds, SiteTable, ::testing::ValuesIn(TableCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SiteAddresses, PrimarySiteAddressesKeepAPortOfTheHost)
{
    EXPECT_EQ(primaryHomeAddress(Sites), "http://www.primary.test");
    EXPECT_EQ(primarySiteAddress(Sites, mirrorFilePath("mirror1")),
              "http://www.primary.test/updates/zlv_mirror1.txt");
    EXPECT_EQ(CounterPath, "/core/counter/zlv_counter.php");

    const SiteSettings local{"127.0.0.1:8780", "127.0.0.1:8781", "localhost"};
    EXPECT_EQ(primarySiteAddress(local, CounterPath),
              "http://127.0.0.1:8780/core/counter/zlv_counter.php");
    EXPECT_EQ(primaryHomeAddress(local), "http://127.0.0.1:8780");
}

TEST(SiteAddresses, PrimarySchemeLeadsEveryPrimaryAddress)
{
    SiteSettings secure = Sites;
    secure.primaryScheme = "https";
    EXPECT_EQ(primaryHomeAddress(secure), "https://www.primary.test");
    EXPECT_EQ(primarySiteAddress(secure, mirrorFilePath("mirror2")),
              "https://www.primary.test/updates/zlv_mirror2.txt");
    EXPECT_EQ(primarySiteAddress(secure, CounterPath),
              "https://www.primary.test/core/counter/zlv_counter.php");
    // The mirror texts name hosts, never a scheme.
    EXPECT_EQ(siteLabelText("mirror1", secure), "www.primary.test (primary download site)");
}

} // namespace
} // namespace tzl::sites
