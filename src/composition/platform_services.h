// SPDX-License-Identifier: MIT
// Where the program is put together: the wizard's services as this system
// gives them. Each program's main takes them from here, and so do the tests
// that run the real program's services, overriding what they must.
#pragma once

#include "routines/support/support_log.h"
#include "wizard/wizard_services.h"

#include <memory>
#include <string>

namespace tzl::composition
{

// The system's services: its date, temporary folder, path rules and text
// encoding, its files, folders and free space, sockets, TLS, proxy and
// sign-on, its shell, the signature check with the build's trust, and the
// program's description. No support log: the command line names its file
// (openSupportLog).
wizard::WizardServices platformServices();

// The support log in the file at the path, appended to, made readable by
// the user alone when it is new (platform/files/support_log_file.h).
// Throws a std::runtime_error, "The log file <path> cannot be written:
// <reason>.", when it cannot be opened.
std::shared_ptr<support::SupportLog> openSupportLog(const std::string &path);

// The same inside a view's own services, which extend the wizard's.
template <typename ViewServices> ViewServices withPlatformServices(ViewServices services = {})
{
    static_cast<wizard::WizardServices &>(services) = platformServices();
    return services;
}

} // namespace tzl::composition
