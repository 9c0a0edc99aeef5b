// SPDX-License-Identifier: MIT
// The program entry, where the program is put together: this system's
// services under the Linux program (the Qt window over the wizard, or a run
// without a window), which reads the command line and gives the exit code.
#include "app/linux_program.h"
#include "composition/platform_services.h"

int main(int argc, char **argv)
{
    return tzl::runLinuxProgram(
        argc, argv, [] { return tzl::composition::withPlatformServices<WindowServices>(); });
}
