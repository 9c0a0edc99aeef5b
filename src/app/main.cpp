// SPDX-License-Identifier: MIT
// The program entry, where the program is put together: the Qt window over
// the wizard, with this system's services. It takes no arguments and always
// ends with exit code 0.
#include "composition/platform_services.h"
#include "window/program.h"

int main(int argc, char **argv)
{
    return tzl::runProgram(argc, argv,
                           [] { return tzl::composition::withPlatformServices<WindowServices>(); });
}
