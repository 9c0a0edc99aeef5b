// SPDX-License-Identifier: MIT
// The two download sites: which one is named today, and their texts and paths.
#pragma once

#include <string>
#include <string_view>

namespace tzl::sites
{

// Host names of the two sites and the primary site's bare domain. A host may
// carry a port ("127.0.0.1:8780") so that a local site can stand in.
struct SiteSettings {
    std::string primaryHost;
    std::string mirrorHost;
    std::string primaryDomain;
    // "http" or "https": how the primary site's addresses are asked.
    std::string primaryScheme = "http";
};

// The values compiled into this build (CMake cache variables).
SiteSettings buildSiteSettings();

// ISO 8601 weekday of a proleptic Gregorian date: Monday 1 ... Sunday 7.
// The caller gives the local date. A day past the month's end counts on from
// its first day (so 2024-02-30 is taken as 2024-03-01).
int isoWeekday(int year, unsigned month, unsigned day);

inline constexpr std::string_view PrimaryMirrorId = "mirror1";
inline constexpr std::string_view SecondaryMirrorId = "mirror2";

// The MirrorId of a weekday: odd days (Mon, Wed, Fri, Sun) go to the primary
// site, even days (Tue, Thu, Sat) to the mirror site.
std::string_view mirrorIdForWeekday(int isoWeekday);

// True only for exactly "mirror1"; any other text names the mirror site.
bool isPrimaryMirror(std::string_view mirrorId);

// The site line of the Choice page (beside "From:").
std::string siteLabelText(std::string_view mirrorId, const SiteSettings &sites);

// The host named after " from " while the file is being downloaded.
std::string_view fromHost(std::string_view mirrorId, const SiteSettings &sites);

// The whole "from" line: file name, " from ", host.
std::string fromText(std::string_view fileName, std::string_view mirrorId,
                     const SiteSettings &sites);

// Path of the mirror file on the primary site; both files live there.
std::string_view mirrorFilePath(std::string_view mirrorId);

// Path of the download counter on the primary site.
inline constexpr std::string_view CounterPath = "/core/counter/zlv_counter.php";

// The primary site's home address, as the Welcome page names it: the
// primary scheme, "://" and the primary host.
std::string primaryHomeAddress(const SiteSettings &sites);

// Absolute address of a path (starting with "/") on the primary site.
std::string primarySiteAddress(const SiteSettings &sites, std::string_view path);

} // namespace tzl::sites
