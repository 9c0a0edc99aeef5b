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
    // What more is known of where the failure lies.
    enum class Cause {
        Unstated,
        // The name of the address's host does not resolve.
        NameNotFound,
        // The proxy could not be reached: its name, its port, its silence.
        ProxyUnreached,
        // The server's replies did not fit the file in hand, after the one
        // start over from the first byte.
        Mismatch,
    };
    explicit HttpError(const std::string &text, Kind kind = Kind::Other, int status = 0,
                       Cause cause = Cause::Unstated)
        : std::runtime_error(text), kind_(kind), status_(status), cause_(cause), reason_(text)
    {
    }
    // The failure of a request after its attempts: text names their number
    // when there were more than one, reason is the last attempt's alone.
    HttpError(const std::string &text, const std::string &reason, int attempts, Kind kind,
              int status, Cause cause)
        : std::runtime_error(text), kind_(kind), status_(status), cause_(cause), reason_(reason),
          attempts_(attempts)
    {
    }
    Kind kind() const { return kind_; }
    int status() const { return status_; }
    Cause cause() const { return cause_; }
    // What failed, without the number of attempts.
    const std::string &reason() const { return reason_; }
    // The attempts the request made.
    int attempts() const { return attempts_; }

private:
    Kind kind_;
    int status_;
    Cause cause_;
    std::string reason_;
    int attempts_ = 1;
};

} // namespace tzl::http
