// SPDX-License-Identifier: MIT
// A name lookup the caller waits for the way it waits for the network: in
// short slices, its hook running between them, until its own deadline.
#pragma once

#include "platform/net/tcp_socket.h"

#include <chrono>
#include <string>
#include <vector>

namespace tzl::platform
{

// Runs the lookup of host on a helper thread and waits for its answer until
// the deadline, calling the hook (on the calling thread only) about every
// http::WaitHookInterval meanwhile. Returns the addresses found. Throws
// TransportError: NotFound "Could not resolve host NAME: REASON" when the
// name does not resolve, TimedOut "Could not resolve host NAME: timed out
// after <timeout>" when the deadline passes first; timeout only names the
// budget in that text. The helper thread is left to finish on its own at
// the deadline.
std::vector<std::string> lookUpInTime(const NameLookup &lookup, const std::string &host,
                                      std::chrono::steady_clock::time_point deadline,
                                      std::chrono::milliseconds timeout,
                                      const http::WaitHook &hook);

} // namespace tzl::platform
