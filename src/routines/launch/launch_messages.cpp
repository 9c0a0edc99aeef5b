// SPDX-License-Identifier: MIT
#include "routines/launch/launch_messages.h"

namespace tzl::launch
{

namespace
{

// The path stands on a line of its own, set off by blanks on both sides.
std::string framedLine(std::string_view words, std::string_view subject)
{
    std::string text = "\r      ";
    text += words;
    text += ' ';
    text += subject;
    // The period follows the subject directly, so a start failure for "a.exe" reads "Unable to
    // execute a.exe." between the two carriage returns.
    text += ".      \r";
    return text;
}

} // namespace

std::string discoveryFailureMessage(std::string_view primarySiteAddress)
{
    std::string text = "Unable to connect to the ";
    text += primarySiteAddress;
    // The first carriage return ends the sentence, the second leaves an empty line before the
    // advice.
    text += " website\r\rPlease check your firewall or configure proxy settings";
    return text;
}

std::string launchFailureMessage(std::string_view path)
{
    return framedLine("Unable to execute", path);
}

std::string openFailureMessage(std::string_view folder)
{
    return framedLine("Unable to open", folder);
}

std::string refusalMessage(std::string_view path, std::string_view reason, std::string_view signer)
{
    std::string text = "The file ";
    text += path;
    text += " was not started: its code signature did not pass the check. ";
    text += reason;
    // The reason may come with or without its own period: "Expired" and "Expired." both end in
    // just one.
    if (!text.empty() && text.back() != '.')
        text += '.';
    // An empty signer means that none is known, so the whole sentence is left out.
    if (!signer.empty()) {
        text += " Signer: ";
        text += signer;
        text += '.';
    }
    return text;
}

} // namespace tzl::launch
