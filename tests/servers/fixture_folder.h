// SPDX-License-Identifier: MIT
// The folder where a CTest fixture that runs a peer natively beside wine
// leaves what the Windows tests need of it: a file "port" with the port
// the peer listens on, and the peer's logs. The test finds the folder
// through an environment variable that the fixture sets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tzl::test::fixture
{

// The folder that the variable names; empty when it names none.
inline std::string folderIn(const char *variable)
{
    const char *folder = std::getenv(variable);
    return folder != nullptr ? folder : "";
}

// A file of the fixture's, whole; empty when it is missing.
inline std::string contentsOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// True when the folder holds the port file of a peer the fixture started.
inline bool holdsAPort(const std::string &folder)
{
    return !folder.empty() && std::ifstream(folder + "/port").good();
}

// The port in the folder's port file; `noPort` is the failure's text when
// it holds none.
inline std::uint16_t portIn(const std::string &folder, const std::string &noPort)
{
    int port = 0;
    std::istringstream(contentsOf(folder + "/port")) >> port;
    if (port <= 0 || port > 65535)
        throw std::runtime_error(noPort);
    return static_cast<std::uint16_t>(port);
}

} // namespace tzl::test::fixture
