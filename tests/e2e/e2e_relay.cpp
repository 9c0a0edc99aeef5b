// SPDX-License-Identifier: MIT
// A relay for the end-to-end tests that breaks a download in the middle of
// its body (cutting_relay.h):
//   e2e_relay UPSTREAM_PORT CUT_AFTER_BYTES CUTS PORT_FILE
// passes every connection on to 127.0.0.1:UPSTREAM_PORT, resets the first
// CUTS of them that carry more than CUT_AFTER_BYTES towards the client
// there, writes its own port to PORT_FILE and runs until it is killed.
#include "cutting_relay.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::cerr << "usage: e2e_relay UPSTREAM_PORT CUT_AFTER_BYTES CUTS PORT_FILE\n";
        return 2;
    }
    tzl::test::CuttingRelay relay(static_cast<std::uint16_t>(std::atoi(argv[1])),
                                  std::atoll(argv[2]), std::atoi(argv[3]));
    {
        std::ofstream(argv[4]) << relay.port() << '\n';
    }
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
