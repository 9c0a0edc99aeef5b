// SPDX-License-Identifier: MIT
// TLS for https addresses, as the HTTP client sees it: something that turns
// an open connection into one whose bytes travel inside TLS. The platform
// layer implements it; a build without one fails every https address.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "routines/http/transport.h"

namespace tzl::http
{

class SecureChannel
{
public:
    virtual ~SecureChannel() = default;

    // Runs the TLS handshake with host over the open connection plain (to
    // the site itself, or a proxy's tunnel to it) and returns the connection
    // that carries the bytes inside TLS. host is a name or an IP address (an
    // IPv6 literal without brackets); the server's certificate must be
    // valid for it and lead to a trusted root. Each wait for the peer lasts
    // at most timeout.
    //
    // The returned transport reads and writes through plain, which must
    // outlive it. Its readSome returns 0 only once the peer has ended TLS
    // with its close_notify; a connection that ends without it fails with
    // TransportError::Kind::Reset, so that a body read until the close is
    // never cut short unnoticed. Its close() closes plain as well; its
    // connect() is not for use. Every failure, of the handshake, of the
    // certificate check or of TLS later on, is a TransportError whose text
    // names host and the cause.
    virtual std::unique_ptr<Transport> secure(Transport &plain, const std::string &host,
                                              std::chrono::milliseconds timeout,
                                              const WaitHook &hook) = 0;
};

} // namespace tzl::http
