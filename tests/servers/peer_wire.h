// SPDX-License-Identifier: MIT
// The messages between a Windows test under wine and the native peer
// (native_peer.cpp) that serves what only Linux can run: OpenSSL's TLS
// server and a test CA, tinyproxy. A message is a list of strings, each
// sent as its length on a line of its own and then its bytes. A request
// names what it asks for first; the answer is "ok" and its values, or
// "error" and a text.
#pragma once

#include "servers/sockets.h"

#include <string>
#include <vector>

namespace tzl::test::wire
{

using Message = std::vector<std::string>;

// Each throws std::runtime_error when the peer has gone or a wait for it
// lasts longer than 30 seconds.
void send(sockets::Socket s, const Message &message);
// Empty when the other end closed the connection before a message.
Message receive(sockets::Socket s);

// A connection to the native peer named by TZL_NATIVE_PEER_DIR, where the
// peer's fixture leaves its port.
sockets::Socket connectToNativePeer();
// Sends the request and returns the values of an "ok" answer; an "error"
// becomes a std::runtime_error with its text.
Message ask(sockets::Socket s, const Message &request);

} // namespace tzl::test::wire
