// SPDX-License-Identifier: MIT
#include "routines/sites/sites.h"

#include "routines/build_settings.h"

#include <chrono>

namespace tzl::sites
{

SiteSettings buildSiteSettings()
{
    return SiteSettings{std::string(build::PrimarySiteHost), std::string(build::MirrorSiteHost),
                        std::string(build::PrimarySiteDomain),
                        std::string(build::PrimarySiteScheme)};
}

int isoWeekday(int year, unsigned month, unsigned day)
{
    using namespace std::chrono;
    // For a day beyond the month's length (but below 32) sys_days counts on
    // from the first of the month; that keeps the function total.
    const year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                              std::chrono::day{day}};
    return static_cast<int>(weekday{sys_days{date}}.iso_encoding());
}

std::string_view mirrorIdForWeekday(int isoWeekday)
{
    return isoWeekday % 2 != 0 ? PrimaryMirrorId : SecondaryMirrorId;
}

bool isPrimaryMirror(std::string_view mirrorId)
{
    return mirrorId == PrimaryMirrorId;
}

std::string siteLabelText(std::string_view mirrorId, const SiteSettings &sites)
{
    if (isPrimaryMirror(mirrorId))
        return sites.primaryHost + " (primary download site)";
    return sites.mirrorHost + " (" + sites.primaryDomain + " official mirror site)";
}

std::string_view fromHost(std::string_view mirrorId, const SiteSettings &sites)
{
    return isPrimaryMirror(mirrorId) ? sites.primaryHost : sites.mirrorHost;
}

std::string fromText(std::string_view fileName, std::string_view mirrorId,
                     const SiteSettings &sites)
{
    std::string text(fileName);
    text += " from ";
    text += fromHost(mirrorId, sites);
    return text;
}

std::string_view mirrorFilePath(std::string_view mirrorId)
{
    return isPrimaryMirror(mirrorId) ? "/updates/zlv_mirror1.txt" : "/updates/zlv_mirror2.txt";
}

std::string primaryHomeAddress(const SiteSettings &sites)
{
    return sites.primaryScheme + "://" + sites.primaryHost;
}

std::string primarySiteAddress(const SiteSettings &sites, std::string_view path)
{
    std::string address = primaryHomeAddress(sites);
    address += path;
    return address;
}

} // namespace tzl::sites
