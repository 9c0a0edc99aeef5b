// SPDX-License-Identifier: MIT
// A faulty web server for the end-to-end tests, on the scripted server:
//   e2e_peer MODE PORT_FILE REQUEST_LOG
// writes its port to PORT_FILE and answers every request as MODE says:
//   stall     headers announcing 4 MB, 64 KB of body, then nothing more
//   reset     headers announcing 4 MB, 64 KB of body, then a reset
//   notfound  404 with a small HTML body
// and keeps the heads of the requests it took in REQUEST_LOG, in order. It
// runs until it is killed.
#include "servers/scripted_server.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

using tzl::test::Reply;

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::cerr << "usage: e2e_peer stall|reset|notfound PORT_FILE REQUEST_LOG\n";
        return 2;
    }
    const std::string mode = argv[1];
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 4194304\r\n\r\n";
    const std::string part(65536, 'z');
    tzl::test::ScriptedServer server;
    for (int i = 0; i < 16; ++i) {
        if (mode == "stall")
            server.expect(Reply::raw(head + part).stall());
        else if (mode == "reset")
            server.expect(Reply::raw(head + part).pause(std::chrono::milliseconds(300)).reset());
        else
            server.expect(Reply::status(404, "Not Found", "<html><body>Not here</body></html>"));
    }
    {
        std::ofstream(argv[2]) << server.port() << '\n';
    }
    std::size_t logged = 0;
    for (;;) {
        server.waitForRequests(logged + 1, std::chrono::milliseconds(100));
        const auto requests = server.requests();
        if (requests.size() == logged)
            continue;
        std::ofstream log(argv[3], std::ios::app | std::ios::binary);
        for (; logged < requests.size(); ++logged)
            log << requests[logged].raw;
    }
}
