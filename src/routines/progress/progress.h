// SPDX-License-Identifier: MIT
// The figures and texts of the Progress page while a file arrives and when it
// has arrived.
//
// E is the elapsed seconds (counted from 1), P the bytes received as the
// progress bar holds them, M the announced total; P and M are 64-bit counts,
// which 80-bit extended precision holds exactly. Every fractional step is
// computed in that precision (long double of x86 GCC and Clang),
// rounded to nearest, ties to even, in the order written below; that is what
// makes a complete body read "99%" for M = P = 97. Where long double is a
// plain double (MSVC) or wider (AArch64) a figure can differ in its last
// digit.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tzl::progress
{

// The locale's separators, for sizes.
struct NumberSeparators {
    std::string thousands = ",";
    std::string decimal = ".";
};

// A number with two decimals (format ",0.00"): at least one digit before the
// decimal separator, exactly two after it, rounded half away from zero, and a
// thousands separator between groups of three digits. Exact wherever value
// * 100 is (bytes / 1024 or / 1024 / 1024 of a 32-bit count); sizeText
// rounds larger counts in integers instead.
std::string formatSize(long double value, const NumberSeparators &separators);

// A byte count for reading: below 1024 bytes "<bytes/1024> KB", from 1024
// bytes on "<bytes/1024/1024> MB" (the threshold is 1024 bytes, not 1024 KB).
// Exact for every count up to 2^63 - 1.
std::string sizeText(std::int64_t bytes, const NumberSeparators &separators);

// A count of seconds as "[H hour ][Mi min ]S sec"; the hours and minutes
// appear only when above 0.
std::string durationText(std::int32_t seconds);

// Seconds left: the integer nearest to ((E / P) * M) - E, halves to even,
// saturated to the 32-bit range. With nothing received yet (P <= 0) or no
// total (M <= 0) there is no estimate and the result is 0.
std::int32_t secondsLeft(std::int32_t elapsed, std::int64_t position, std::int64_t total);

// What one work event shows for a known total.
struct WorkTexts {
    std::string percentage;   // trunc((100 / M) * P), for the caption
    std::string timeLeftText; // "<time left> (<P size> of <M size> copied)"
    std::string rateText;     // "<trunc((P / E) / 1024)> KB/Sec"
};

// The texts of a work event for a known total M > 0 and 0 <= P <= M (what the
// bar can hold). The function is total: M <= 0 gives the percentage 0, and
// M <= 0 or P <= 0 gives a time left of "0 sec" (no estimate); E below 1 gives
// a rate of 0. For a reply without an announced total use unknownTotalTexts.
WorkTexts workTexts(std::int32_t elapsed, std::int64_t position, std::int64_t total,
                    const NumberSeparators &separators);

// How many of a segmented bar's blocks are lit for a position in the range
// [minimum, maximum]: whole blocks only; none for an empty range.
int litBlocks(std::int64_t minimum, std::int64_t maximum, std::int64_t position, int blocks);

// The window caption during the transfer: "<percentage>% of <name> Completed".
std::string workCaption(std::string_view percentage, std::string_view fileName);

// The time line at the end: "<M size> in <E> sec" (M is the announced total,
// so a cancelled transfer still shows the total).
std::string endText(std::int64_t total, std::int32_t elapsed, const NumberSeparators &separators);

// What one work event shows when the reply announced no total (it is read
// until the server closes the connection, and the bar has an empty range).
// There is no percentage and no time left; the page shows what has arrived:
//   received  "<size>", for the caption (see unknownTotalCaption)
//   timeLeftText   "<E as [H hour ][Mi min ]S sec> elapsed (<size> copied)"
//   rateText   "<trunc((received / E) / 1024)> KB/Sec", as for a known total
// Sizes follow the unit rule of sizeText.
struct UnknownTotalTexts {
    std::string received;
    std::string timeLeftText;
    std::string rateText;
};

// The texts of a work event without a total, from the bytes taken in so far.
UnknownTotalTexts unknownTotalTexts(std::int32_t elapsed, std::int64_t received,
                                    const NumberSeparators &separators);

// The window caption without a total: "<name> - <size> received".
std::string unknownTotalCaption(std::string_view receivedSize, std::string_view fileName);

// The time line at the end without a total: the bytes actually received,
// "<received size> in <E> sec".
std::string unknownTotalEndText(std::int64_t received, std::int32_t elapsed,
                                const NumberSeparators &separators);

// The time line of a transfer that was cancelled or failed: what arrived,
// "<received size> of <total size> in <E> sec", or without a total (M <= 0)
// "<received size> in <E> sec".
std::string partialEndText(std::int64_t received, std::int64_t total, std::int32_t elapsed,
                           const NumberSeparators &separators);

// The seconds the texts show for a transfer that has run this long: 1 from
// its start, one more at each full second (1 for 0-999 ms, 2 for
// 1000-1999 ms), saturated to the 32-bit range.
std::int32_t elapsedSeconds(std::chrono::nanoseconds sinceStart);

} // namespace tzl::progress
