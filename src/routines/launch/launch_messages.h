// SPDX-License-Identifier: MIT
// The texts shown when the site cannot be reached, or when the downloaded
// file cannot be started or its folder shown. A message box breaks its line
// at each carriage return; no line feed is used.
//
// Every text here is UTF-8, and so is every part handed in: a path comes as
// the window shows it, made fit to show beforehand (WizardServices::
// textAsUtf8).
#pragma once

#include <string>
#include <string_view>

namespace tzl::launch
{

// Continue could not get the download address from the primary site. The
// site is named by its home address, the scheme the build asks it with
// included: "http://www.example.test" or "https://www.example.test"
// (sites::primaryHomeAddress).
std::string discoveryFailureMessage(std::string_view primarySiteAddress);

// The downloaded file at this path could not be started.
std::string launchFailureMessage(std::string_view path);

// This folder could not be shown.
std::string openFailureMessage(std::string_view folder);

// Why a downloaded file was not started: the path, the reason the
// signature check gave and the signer where one is known.
std::string refusalMessage(std::string_view path, std::string_view reason, std::string_view signer);

} // namespace tzl::launch
