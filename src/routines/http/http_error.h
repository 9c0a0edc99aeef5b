// SPDX-License-Identifier: MIT
// The failure of an HTTP request.
#pragma once

#include <stdexcept>
#include <string>

namespace tzl::http
{

// Every failure of a request. what() is a clear text naming the cause; for a
// reply outside 2xx it is the reply's status line. It never holds a secret.
class HttpError : public std::runtime_error
{
public:
    // What failed, as far as another attempt is concerned.
    enum class Kind {
        Other,   // an address, a reply or a request that makes no sense
        Broken,  // the connection failed, broke off or went silent
        Refused, // TLS refused the peer: its certificate or the handshake
        Status,  // a reply outside 2xx: status() holds it
    };
    explicit HttpError(const std::string &text, Kind kind = Kind::Other, int status = 0)
        : std::runtime_error(text), kind_(kind), status_(status)
    {
    }
    Kind kind() const { return kind_; }
    int status() const { return status_; }

private:
    Kind kind_;
    int status_;
};

} // namespace tzl::http
