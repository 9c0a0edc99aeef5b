// SPDX-License-Identifier: MIT
#include "routines/progress/progress.h"

#include <cmath>
#include <limits>

namespace tzl::progress
{

// The figures are defined in x87 extended precision. MSVC (and clang-cl)
// make long double a double, and AArch64 a 128-bit quad: there the texts can
// differ in the last digit, which is accepted rather than emulated.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(_MSC_VER) &&                             \
    (defined(__i386__) || defined(__x86_64__))
static_assert(std::numeric_limits<long double>::digits == 64,
              "progress figures need the 64-bit significand of x87 extended precision");
#endif

namespace
{

using Extended = long double;

constexpr Extended Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr Extended Int32Max = std::numeric_limits<std::int32_t>::max();

// trunc toward zero into the 32-bit range, without the undefined behaviour of
// converting an out-of-range floating value.
std::int32_t truncToInt32(Extended value)
{
    const Extended t = std::trunc(value);
    if (t <= Int32Min)
        return std::numeric_limits<std::int32_t>::min();
    if (t >= Int32Max)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(t);
}

// Nearest integer, halves to the even neighbour, whatever rounding mode the
// floating-point unit is in; saturated to the 32-bit range.
std::int32_t nearestEvenToInt32(Extended value)
{
    if (value <= Int32Min)
        return std::numeric_limits<std::int32_t>::min();
    if (value >= Int32Max)
        return std::numeric_limits<std::int32_t>::max();
    const Extended lower = std::floor(value);
    const Extended fraction = value - lower; // exact below 2^63
    Extended nearest = lower;
    if (fraction > 0.5L || (fraction == 0.5L && std::fmod(lower, 2.0L) != 0))
        nearest = lower + 1;
    return static_cast<std::int32_t>(nearest);
}

// trunc toward zero of a value that lies within the 64-bit range.
std::int64_t truncToInt64(Extended value)
{
    constexpr Extended Int64Max = Extended(std::numeric_limits<std::int64_t>::max());
    const Extended t = std::trunc(value);
    if (t >= Int64Max)
        return std::numeric_limits<std::int64_t>::max();
    if (t <= -Int64Max)
        return -std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(t);
}

std::string rateText(std::int64_t received, std::int32_t elapsed)
{
    std::int64_t rate = 0;
    if (elapsed >= 1)
        rate = truncToInt64(Extended(received) / Extended(elapsed) / 1024.0L);
    return std::to_string(rate) + " KB/Sec";
}

// A count of hundredths with two decimals and the thousands separators.
std::string hundredthsText(bool negative, unsigned long long magnitude,
                           const NumberSeparators &separators)
{
    const std::string whole = std::to_string(magnitude / 100);
    std::string text = negative ? "-" : "";
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            text += separators.thousands;
        text += whole[i];
    }
    const unsigned long long cents = magnitude % 100;
    text += separators.decimal;
    text += static_cast<char>('0' + cents / 10);
    text += static_cast<char>('0' + cents % 10);
    return text;
}

} // namespace

std::string formatSize(long double value, const NumberSeparators &separators)
{
    // Every size here is a 32-bit count over a power of two, so value * 100
    // is exact in a 64-bit significand and a half is a true half.
    const long long hundredths = std::llround(value * 100.0L);
    const bool negative = hundredths < 0;
    const unsigned long long magnitude = negative
                                             ? 0ULL - static_cast<unsigned long long>(hundredths)
                                             : static_cast<unsigned long long>(hundredths);
    return hundredthsText(negative, magnitude, separators);
}

std::string sizeText(std::int64_t bytes, const NumberSeparators &separators)
{
    if (bytes < 1024)
        return formatSize(Extended(bytes) / 1024.0L, separators) + " KB";
    // bytes / 2^20 in hundredths, rounded half up, in integers: above 2^31
    // bytes the product with 100 no longer fits a 64-bit significand, and
    // below it this is exactly what the extended-precision form gives.
    const auto count = static_cast<unsigned long long>(bytes);
    const unsigned long long whole = count >> 20;
    const unsigned long long rest = count & ((1ULL << 20) - 1);
    const unsigned long long magnitude = whole * 100 + ((rest * 100 + (1ULL << 19)) >> 20);
    return hundredthsText(false, magnitude, separators) + " MB";
}

std::string durationText(std::int32_t seconds)
{
    // In 64 bits so that no subtraction below can overflow.
    const std::int64_t t = seconds;
    const std::int64_t hours = t >= 3600 ? t / 3600 : 0;
    const std::int64_t minutes = (t - 3600 * hours) >= 60 ? (t - 3600 * hours) / 60 : 0;
    const std::int64_t rest = t - 3600 * hours - 60 * minutes;

    std::string text;
    if (hours > 0)
        text += std::to_string(hours) + " hour ";
    if (minutes > 0)
        text += std::to_string(minutes) + " min ";
    text += std::to_string(rest) + " sec";
    return text;
}

std::int32_t secondsLeft(std::int32_t elapsed, std::int64_t position, std::int64_t total)
{
    if (position <= 0 || total <= 0)
        return 0;
    const Extended e = elapsed;
    return nearestEvenToInt32((e / Extended(position)) * Extended(total) - e);
}

WorkTexts workTexts(std::int32_t elapsed, std::int64_t position, std::int64_t total,
                    const NumberSeparators &separators)
{
    WorkTexts texts;
    // The division first, then the multiplication, truncated: that order
    // rounds 100/total down, so the whole of a 97-byte file (or of 149 or
    // 185 bytes) reads 99, not 100. The texts keep that (a test row pins it).
    const std::int32_t percentage =
        total > 0 ? truncToInt32((100.0L / Extended(total)) * Extended(position)) : 0;
    texts.percentage = std::to_string(percentage);
    texts.timeLeftText = durationText(secondsLeft(elapsed, position, total)) + " (" +
                         sizeText(position, separators) + " of " + sizeText(total, separators) +
                         " copied)";
    texts.rateText = rateText(position, elapsed);
    return texts;
}

std::string workCaption(std::string_view percentage, std::string_view fileName)
{
    std::string caption(percentage);
    caption += "% of ";
    caption += fileName;
    caption += " Completed";
    return caption;
}

std::string endText(std::int64_t total, std::int32_t elapsed, const NumberSeparators &separators)
{
    return sizeText(total, separators) + " in " + std::to_string(elapsed) + " sec";
}

UnknownTotalTexts unknownTotalTexts(std::int32_t elapsed, std::int64_t received,
                                    const NumberSeparators &separators)
{
    UnknownTotalTexts texts;
    texts.received = sizeText(received, separators);
    texts.timeLeftText = durationText(elapsed) + " elapsed (" + texts.received + " copied)";
    texts.rateText = rateText(received, elapsed);
    return texts;
}

std::string unknownTotalCaption(std::string_view receivedSize, std::string_view fileName)
{
    std::string caption(fileName);
    caption += " - ";
    caption += receivedSize;
    caption += " received";
    return caption;
}

std::string unknownTotalEndText(std::int64_t received, std::int32_t elapsed,
                                const NumberSeparators &separators)
{
    return endText(received, elapsed, separators);
}

std::string partialEndText(std::int64_t received, std::int64_t total, std::int32_t elapsed,
                           const NumberSeparators &separators)
{
    if (total <= 0)
        return endText(received, elapsed, separators);
    return sizeText(received, separators) + " of " + sizeText(total, separators) + " in " +
           std::to_string(elapsed) + " sec";
}

std::int32_t elapsedSeconds(std::chrono::nanoseconds sinceStart)
{
    const auto full = std::chrono::duration_cast<std::chrono::seconds>(sinceStart).count();
    if (full < 0)
        return 1;
    if (full >= std::numeric_limits<std::int32_t>::max() - 1)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(full) + 1;
}

int litBlocks(std::int64_t minimum, std::int64_t maximum, std::int64_t position, int blocks)
{
    if (maximum <= minimum || blocks <= 0)
        return 0; // an empty range lights nothing
    // The small term keeps a value that is a whole number of blocks from
    // falling just short of it.
    const long double perBlock =
        (static_cast<long double>(maximum) - static_cast<long double>(minimum)) /
        static_cast<long double>(blocks);
    const long double lit =
        (static_cast<long double>(position) - static_cast<long double>(minimum)) / perBlock +
        0.00000001L;
    if (lit <= 0)
        return 0;
    return static_cast<int>(std::min<long double>(std::floor(lit), blocks));
}

} // namespace tzl::progress
