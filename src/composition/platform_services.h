// SPDX-License-Identifier: MIT
// Where the program is put together: the wizard's services as this system
// gives them. Each program's main takes them from here, and so do the tests
// that run the real program's services, overriding what they must.
#pragma once

#include "wizard/wizard_services.h"

namespace tzl::composition
{

// The system's services: its date, temporary folder, path rules and text
// encoding, its files, sockets, TLS, proxy and sign-on, its shell, and the
// signature check with the build's trust.
wizard::WizardServices platformServices();

// The same inside a view's own services, which extend the wizard's.
template <typename ViewServices> ViewServices withPlatformServices(ViewServices services = {})
{
    static_cast<wizard::WizardServices &>(services) = platformServices();
    return services;
}

} // namespace tzl::composition
