// SPDX-License-Identifier: MIT
// The program entry. It takes no arguments and always ends with exit code 0.
#include "window/program.h"

int main(int argc, char **argv)
{
    return tzl::runProgram(argc, argv, [] { return WindowServices{}; });
}
