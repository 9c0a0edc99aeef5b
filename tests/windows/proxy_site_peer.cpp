// SPDX-License-Identifier: MIT
// The product's site and the user's proxy in one, for the roads of the real
// program under wine, on the scripted server:
//   proxy_site_peer SETUP_FILE ADDRESS PORT_FILE REQUEST_LOG
// The program asks it, as its proxy, for the mirror file, the counter and
// the setup file in turn; it answers ADDRESS, an empty count and the bytes
// of SETUP_FILE. It writes its port to PORT_FILE and keeps the first line of
// every request taken so far in REQUEST_LOG. It runs until it is ended.
//
// A real web server cannot stand in: asked in proxy form
// ("GET http://host:80/path") with a Host header without the port, as the
// program asks, lighttpd refuses the request as one with two hosts.
#include "servers/scripted_server.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

using tzl::test::Reply;

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::cerr << "usage: proxy_site_peer SETUP_FILE ADDRESS PORT_FILE REQUEST_LOG\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string setup{std::istreambuf_iterator<char>(in), {}};
    if (setup.empty()) {
        std::cerr << "proxy_site_peer: cannot read " << argv[1] << '\n';
        return 1;
    }
    tzl::test::ScriptedServer server;
    server.expect(Reply::ok(argv[2]));
    server.expect(Reply::ok(""));
    server.expect(Reply::ok(setup));
    {
        std::ofstream(argv[3]) << server.port() << '\n';
    }
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::ofstream log(argv[4], std::ios::trunc);
        for (const auto &request : server.requests())
            log << request.raw.substr(0, request.raw.find("\r\n")) << '\n';
    }
}
