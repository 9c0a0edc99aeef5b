// SPDX-License-Identifier: MIT
#include "routines/progress/progress.h"

#include <gtest/gtest.h>

#include <limits>

namespace tzl::progress
{
namespace
{

// Checks the texts of a download's progress: percentage, time left, rate, sizes, captions and the
// closing line. Most tests run a table of hand-checked numbers through one function and compare
// whole strings. Two rounding rules exist side by side and must not be merged: seconds left round
// halves to the even neighbour, sizes round halves away from zero. Rates are cut off rather than
// rounded. The tables also go to the 32-bit and 64-bit limits, where results must saturate or stay
// exact.
constexpr std::int32_t MiB = 1048576;
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t GiB = 1073741824;

// The thousands separator comes first, then the decimal one.
const NumberSeparators English{",", "."};
const NumberSeparators German{".", ","};

// One moment of a download with a known total: seconds counted so far, bytes received and bytes
// expected, followed by the three texts they must give.
struct WorkCase {
    const char *name;
    std::int32_t elapsed;
    std::int64_t position, total;
    const char *percentage;
    const char *timeLeftText;
    const char *rateText;
};

// Time left is elapsed * (total - position) / position: 60 * 9 MiB / 1 MiB is 540, shown as "9 min
// 0 sec". The rate is position / elapsed in whole KB: 10240 KB in 7 seconds is 1462.86 and shows
// 1462. Sizes below 1024 bytes are shown in KB, larger ones in MB. A finished download need not
// read 100: 97 of 97 bytes gives 99, while 10 MiB of 10 MiB gives 100, and both are expected.
const WorkCase WorkCases[] = {
    // The published results, character for character.
    {"TenthOfTenMiB", 60, MiB, 10 * MiB, "10", "9 min 0 sec (1.00 MB of 10.00 MB copied)",
     "17 KB/Sec"},
    {"HalfKilobyte", 5, 512, 1000, "51", "5 sec (0.50 KB of 0.98 KB copied)", "0 KB/Sec"},
    {"HourMinuteSecond", 3661, 1, 2, "50", "1 hour 1 min 1 sec (0.00 KB of 0.00 KB copied)",
     "0 KB/Sec"},
    {"HourNoMinutes", 1, 1, 3601, "0", "1 hour 0 sec (0.00 KB of 0.00 MB copied)", "0 KB/Sec"},
    {"JustBelowOneKilobyte", 1, 1023, 2048, "49", "1 sec (1.00 KB of 0.00 MB copied)", "0 KB/Sec"},
    {"OneKilobyteIsMegabytes", 1, 1024, 2048, "50", "1 sec (0.00 MB of 0.00 MB copied)",
     "1 KB/Sec"},
    {"TwoAndHalfToEven", 1, 2, 7, "28", "2 sec (0.00 KB of 0.01 KB copied)", "0 KB/Sec"},
    {"HalfToEvenZero", 1, 2, 3, "66", "0 sec (0.00 KB of 0.00 KB copied)", "0 KB/Sec"},
    {"SizeHalfAwayFromZero", 1, 128, 1000, "12", "7 sec (0.13 KB of 0.98 KB copied)", "0 KB/Sec"},
    {"CompleteReads99", 1, 97, 97, "99", "0 sec (0.09 KB of 0.09 KB copied)", "0 KB/Sec"},
    // Further cases worked out by hand from the same rules.
    {"OneAndHalfToEven", 1, 2, 5, "40", "2 sec (0.00 KB of 0.00 KB copied)", "0 KB/Sec"},
    {"LongDownload", 100, 2 * MiB, 100 * MiB, "2",
     "1 hour 21 min 40 sec (2.00 MB of 100.00 MB copied)", "20 KB/Sec"},
    {"ThousandsSeparator", 10, 512 * MiB, 1024 * MiB, "50",
     "10 sec (512.00 MB of 1,024.00 MB copied)", "52428 KB/Sec"},
    {"Complete", 7, 10 * MiB, 10 * MiB, "100", "0 sec (10.00 MB of 10.00 MB copied)",
     "1462 KB/Sec"},
    {"LargestTotal", 1, 1, Int32Max, "0",
     "596523 hour 14 min 6 sec (0.00 KB of 2,048.00 MB copied)", "0 KB/Sec"},
    // The time left saturates at the 32-bit limit instead of wrapping.
    {"TimeLeftSaturates", Int32Max, 1, Int32Max, "0",
     "596523 hour 14 min 7 sec (0.00 KB of 2,048.00 MB copied)", "0 KB/Sec"},
    // Files of 2 GiB and more follow the same rules.
    {"PastTwoGiB", 10, 2 * GiB, 4 * GiB, "50", "10 sec (2,048.00 MB of 4,096.00 MB copied)",
     "209715 KB/Sec"},
    {"ThreeGiBFile", 20, 2 * GiB + MiB, 3 * GiB, "66", "10 sec (2,049.00 MB of 3,072.00 MB copied)",
     "104908 KB/Sec"},
    {"NearTheLargestCount", 1, Int64Max / 3, Int64Max, "33",
     "2 sec (2,932,031,007,402.67 MB of 8,796,093,022,208.00 MB copied)",
     "3002399751580330 KB/Sec"},
    // The time left saturates here too, rather than wrapping.
    {"TimeLeftOfTheLargestCount", 2, 1, Int64Max, "0",
     "596523 hour 14 min 7 sec (0.00 KB of 8,796,093,022,208.00 MB copied)", "0 KB/Sec"},
    // Outside what the bar can hold: defined, without dividing by zero.
    {"NothingReceived", 5, 0, 1000, "0", "0 sec (0.00 KB of 0.98 KB copied)", "0 KB/Sec"},
    {"NoTotal", 3, 0, 0, "0", "0 sec (0.00 KB of 0.00 KB copied)", "0 KB/Sec"},
    {"NoSecondCounted", 0, 2048, 4096, "50", "0 sec (0.00 MB of 0.00 MB copied)", "0 KB/Sec"},
};

class WorkEvent : public ::testing::TestWithParam<WorkCase>
{
};

TEST_P(WorkEvent, Texts)
{
    const WorkCase &c = GetParam();
    // All three texts come from one call, so they always describe the same moment. The separators
    // are passed in, which keeps the result independent of the machine's locale.
    const WorkTexts texts = workTexts(c.elapsed, c.position, c.total, English);
    EXPECT_EQ(texts.percentage, c.percentage);
    EXPECT_EQ(texts.timeLeftText, c.timeLeftText);
    EXPECT_EQ(texts.rateText, c.rateText);
}

INSTANTIATE_TEST_SUITE_P(Rows, WorkEvent, ::testing::ValuesIn(WorkCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(WorkCaption, PercentageOfName)
{
    EXPECT_EQ(workCaption("0", "tarnwick.exe"), "0% of tarnwick.exe Completed");
    // The percentage text of workTexts goes straight into the caption. The name is inserted
    // unchanged, even with a query and line breaks in it.
    EXPECT_EQ(workCaption(workTexts(1, 97, 97, English).percentage, "tarnwick.exe?v=2\r\n"),
              "99% of tarnwick.exe?v=2\r\n Completed");
}

TEST(SecondsLeft, HalvesGoToTheEvenNeighbour)
{
    // The arguments are elapsed, position and total: 1 * (7 - 2) / 2 is 2.5, and the even
    // neighbour is 2. The next row, 1 * (5 - 2) / 2 = 1.5, also gives 2, so neither plain rounding
    // up nor cutting off would pass both.
    EXPECT_EQ(secondsLeft(1, 2, 7), 2); // 2.5
    EXPECT_EQ(secondsLeft(1, 2, 5), 2); // 1.5
    EXPECT_EQ(secondsLeft(1, 2, 3), 0); // 0.5
    EXPECT_EQ(secondsLeft(1, 2, 9), 4); // 3.5
    EXPECT_EQ(secondsLeft(3, 2, 5), 4); // 4.5
    // Only exact halves go to the even side; 0.75 and 0.25 round to the nearest whole as usual.
    EXPECT_EQ(secondsLeft(1, 4, 7), 1); // 0.75
    EXPECT_EQ(secondsLeft(1, 4, 5), 0); // 0.25
    // The true value is about 2^62 seconds, so the result is held at the largest 32-bit number.
    EXPECT_EQ(secondsLeft(Int32Max, 1, Int32Max), Int32Max);
}

TEST(Duration, HourAndMinuteOnlyWhenAboveZero)
{
    // Seconds are shown even at zero, so the text is never empty.
    EXPECT_EQ(durationText(0), "0 sec");
    EXPECT_EQ(durationText(59), "59 sec");
    EXPECT_EQ(durationText(60), "1 min 0 sec");
    EXPECT_EQ(durationText(3599), "59 min 59 sec");
    // The minutes are left out when they are zero, even between hours and seconds.
    EXPECT_EQ(durationText(3600), "1 hour 0 sec");
    EXPECT_EQ(durationText(3660), "1 hour 1 min 0 sec");
    // Hours are the largest unit: 90000 / 3600 is 25 hours, with no day split off.
    EXPECT_EQ(durationText(90000), "25 hour 0 sec");
}

// The closing line of a finished download. The separators are a pointer so that each row can
// choose its own set without copying it; it must not be null, as the test dereferences it.
struct EndCase {
    const char *name;
    std::int64_t total;
    std::int32_t elapsed;
    const NumberSeparators *separators;
    const char *timeLeftText;
};

// The seconds stay one plain number here: 61 gives "61 sec", not the "1 min 1 sec" of the running
// display.
const EndCase EndCases[] = {
    {"TenMiB", 10 * MiB, 61, &English, "10.00 MB in 61 sec"},
    {"BelowOneKilobyte", 1000, 5, &English, "0.98 KB in 5 sec"},
    {"OneGibibyte", 1073741824, 12, &English, "1,024.00 MB in 12 sec"},
    {"OneGibibyteGerman", 1073741824, 12, &German, "1.024,00 MB in 12 sec"},
    {"OneKilobyte", 1024, 1, &English, "0.00 MB in 1 sec"},
    {"Zero", 0, 1, &English, "0.00 KB in 1 sec"},
    {"ThreeGiB", 3 * GiB, 48, &English, "3,072.00 MB in 48 sec"},
    {"LargestCountGerman", Int64Max, 1, &German, "8.796.093.022.208,00 MB in 1 sec"},
};

class WorkEnd : public ::testing::TestWithParam<EndCase>
{
};

TEST_P(WorkEnd, SizeAndSeconds)
{
    const EndCase &c = GetParam();
    EXPECT_EQ(endText(c.total, c.elapsed, *c.separators), c.timeLeftText);
}

INSTANTIATE_TEST_SUITE_P(Rows, WorkEnd, ::testing::ValuesIn(EndCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct FormatCase {
    const char *name;
    long double value;
    const NumberSeparators *separators;
    const char *text;
};

// A no-break space takes two bytes in UTF-8, so a separator has to be a string and not a single
// char.
const NumberSeparators NoBreakSpace{"\xC2\xA0", ","};
// An empty thousands separator simply joins the groups.
const NumberSeparators NoGrouping{"", "."};

// The eighths are exact in binary, so 0.125 is a true tie and shows the rounding rule itself.
// Rounding has to come before grouping: 1048575 / 1024 is 1023.999, becomes 1024.00 and only then
// needs a separator. A negative value loses its sign if it rounds to zero. The no-break space text
// is split into two literals because a hex escape would otherwise also swallow the digits 048.
const FormatCase FormatCases[] = {
    {"Zero", 0.0L, &English, "0.00"},
    {"EighthUp", 0.125L, &English, "0.13"}, // half away from zero, not to even
    {"ThreeEighthsUp", 0.375L, &English, "0.38"},
    {"FiveEighthsUp", 0.625L, &English, "0.63"},
    {"Below", 0.0009765625L, &English, "0.00"},
    {"SmallestHundredth", 0.0068359375L, &English, "0.01"},
    {"Thousand", 1024.0L, &English, "1,024.00"},
    {"GibibyteInMegabytes", 1073741824.0L / 1024 / 1024, &English, "1,024.00"},
    {"CarryIntoThousands", 1048575.0L / 1024, &English, "1,024.00"},
    {"CarryIntoWhole", 0.998046875L, &English, "1.00"},
    {"NineHundredNinetyNine", 999.0L, &English, "999.00"},
    {"Millions", 1234567.5L, &English, "1,234,567.50"},
    {"GermanSeparators", 1024.0L, &German, "1.024,00"},
    {"GermanMillions", 1234567.25L, &German, "1.234.567,25"},
    {"MultiByteSeparator", 2048.0L, &NoBreakSpace,
     "2\xC2\xA0"
     "048,00"},
    {"NoGrouping", 1234567.0L, &NoGrouping, "1234567.00"},
    {"Negative", -1024.125L, &English, "-1,024.13"},
    {"NegativeRoundsToZero", -0.001L, &English, "0.00"},
};

class SizeFormat : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(SizeFormat, TwoDecimalsWithGrouping)
{
    const FormatCase &c = GetParam();
    EXPECT_EQ(formatSize(c.value, *c.separators), c.text);
}

INSTANTIATE_TEST_SUITE_P(Values, SizeFormat, ::testing::ValuesIn(FormatCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SizeText, UnitChosenAtOneKilobyte)
{
    // 1023 bytes are 0.999 KB and round to 1.00 KB, yet the unit stays KB: it is chosen from the
    // byte count and not from the rounded number.
    EXPECT_EQ(sizeText(1023, English), "1.00 KB");
    // One byte more switches to MB, where 1024 bytes are only 0.00098 and show as 0.00.
    EXPECT_EQ(sizeText(1024, English), "0.00 MB");
    EXPECT_EQ(sizeText(5243, English), "0.01 MB"); // 0.005000114...
    EXPECT_EQ(sizeText(Int32Max, German), "2.048,00 MB");
}

// Above 2^31 the hundredths are rounded in integers; the rule stays "half
// away from zero" on each side of the limit, where the product with 100
// no longer fits a 64-bit significand.
TEST(SizeText, HundredthsRoundTheSameOnEachSideOf2GiB)
{
    // 5243 bytes past a whole MB is 0.005000114 MB: up; 5242 is 0.004999 MB.
    EXPECT_EQ(sizeText(Int32Max - MiB + 1 + 5243, English), "2,047.01 MB");
    // The same 5243 extra bytes as in the line above, now on a whole 2 GiB, so the two lines
    // straddle the limit.
    EXPECT_EQ(sizeText(2 * GiB + 5243, English), "2,048.01 MB");
    EXPECT_EQ(sizeText(2 * GiB + 5242, English), "2,048.00 MB");
    // Int64Max - MiB + 1 is exactly 8,796,093,022,207 MB. Subtracting first keeps the sum in
    // range; Int64Max + 1 would overflow.
    EXPECT_EQ(sizeText(Int64Max - MiB + 1 + 5243, English), "8,796,093,022,207.01 MB");
    EXPECT_EQ(sizeText(Int64Max - MiB + 1 + 5242, English), "8,796,093,022,207.00 MB");
    // The hundredth that carries into the next whole MB.
    EXPECT_EQ(sizeText(3 * GiB - 1, English), "3,072.00 MB");
    // One byte short of 2^63, so the fraction rounds up and must carry through to the whole
    // number.
    EXPECT_EQ(sizeText(Int64Max, English), "8,796,093,022,208.00 MB");
}

TEST(UnknownTotal, ShowsWhatArrivedWithoutDividingByZero)
{
    // 3 * MiB / 2 is 1.5 MiB, and 1536 KB in 65 seconds is 23.6, cut off to 23.
    const UnknownTotalTexts texts = unknownTotalTexts(65, 3 * MiB / 2, English);
    EXPECT_EQ(texts.received, "1.50 MB");
    EXPECT_EQ(texts.timeLeftText, "1 min 5 sec elapsed (1.50 MB copied)");
    EXPECT_EQ(texts.rateText, "23 KB/Sec");
    // The received text is reused for the caption, so the title and the window's text can't
    // disagree about the size.
    EXPECT_EQ(unknownTotalCaption(texts.received, "tarnwick.exe"),
              "tarnwick.exe - 1.50 MB received");
    EXPECT_EQ(unknownTotalEndText(3 * MiB / 2, 65, English), "1.50 MB in 65 sec");

    // With nothing received yet, size and rate must still be proper zeros.
    const UnknownTotalTexts start = unknownTotalTexts(1, 0, English);
    EXPECT_EQ(start.received, "0.00 KB");
    EXPECT_EQ(start.timeLeftText, "1 sec elapsed (0.00 KB copied)");
    EXPECT_EQ(start.rateText, "0 KB/Sec");

    EXPECT_EQ(unknownTotalTexts(3600, 1024 * MiB, German).timeLeftText,
              "1 hour 0 sec elapsed (1.024,00 MB copied)");
    // With no second counted there is nothing to divide by, so the rate is 0 even though 1000
    // bytes have arrived.
    EXPECT_EQ(unknownTotalTexts(0, 1000, English).rateText, "0 KB/Sec");

    // 3 GiB no longer fits in 32 bits; 3145728 KB in 48 seconds is exactly 65536 KB/Sec.
    const UnknownTotalTexts big = unknownTotalTexts(48, 3 * GiB, English);
    EXPECT_EQ(big.timeLeftText, "48 sec elapsed (3,072.00 MB copied)");
    EXPECT_EQ(big.rateText, "65536 KB/Sec");
    EXPECT_EQ(unknownTotalEndText(3 * GiB, 48, English), "3,072.00 MB in 48 sec");
}

// A transfer that did not finish shows what arrived, never the total alone.
TEST(PartialEnd, WhatArrivedOfTheTotal)
{
    // Each size picks its own unit, so an early stop can read "0.00 KB of 10.00 MB", as in the
    // next line.
    EXPECT_EQ(partialEndText(2 * MiB, 10 * MiB, 12, English), "2.00 MB of 10.00 MB in 12 sec");
    EXPECT_EQ(partialEndText(0, 10 * MiB, 3, English), "0.00 KB of 10.00 MB in 3 sec");
    EXPECT_EQ(partialEndText(512, 1000, 1, English), "0.50 KB of 0.98 KB in 1 sec");
    EXPECT_EQ(partialEndText(1536 * MiB, 3 * GiB, 61, German),
              "1.536,00 MB of 3.072,00 MB in 61 sec");
    // Without a total: what arrived alone.
    EXPECT_EQ(partialEndText(3 * MiB / 2, 0, 65, English), "1.50 MB in 65 sec");
}

// The seconds start at 1 and go up by one at each full second of the clock.
TEST(ElapsedSeconds, OneFromTheStartThenOneMorePerFullSecond)
{
    using namespace std::chrono_literals;
    // The count is the number of full seconds plus one, so 1999 ms still gives 2. A negative span,
    // as from a clock that went back, gives 1. A hundred years are 3,153,600,000 seconds: this
    // fits in 64-bit nanoseconds but not in the 32-bit result, which stops at its maximum.
    const struct {
        std::chrono::nanoseconds since;
        std::int32_t seconds;
    } cases[] = {{0ns, 1},
                 {999ms, 1},
                 {1000ms, 2},
                 {1999ms, 2},
                 {61s, 62},
                 {-5ms, 1},
                 {-3s, 1},
                 {std::chrono::hours(24 * 365 * 100), std::numeric_limits<std::int32_t>::max()}};
    for (const auto &c : cases)
        EXPECT_EQ(elapsedSeconds(c.since), c.seconds) << c.since.count() << " ns";
}

} // namespace
} // namespace tzl::progress
