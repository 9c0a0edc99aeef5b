// SPDX-License-Identifier: MIT
// TcpSocket on every OS: the endpoints to try, the deadlines, the waits and
// the failure texts. The socket stays non-blocking; every wait goes in short
// slices, so that the caller's hook runs while the network is slow. The
// system calls themselves are in tcp_socket_posix.cpp and tcp_socket_win.cpp
// (socket_calls.h).
//
// The hook may throw, and may close this very socket. Either way the call
// that waited never looks at its handle again: once closed, the handle's
// number may already belong to another socket or file.
#include "platform/net/tcp_socket.h"

#include "platform/net/name_lookup.h"
#include "platform/net/socket_calls.h"
#include "platform/net/wait_texts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The resolver's calls, spelt alike on both systems.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#endif

namespace tzl::platform
{

namespace
{

using http::TransportError;
using sockets::Direction;
using sockets::Handle;
using sockets::NoHandle;
using sockets::Outcome;

using Clock = std::chrono::steady_clock;
// The wait hook runs between slices this long.
constexpr std::chrono::milliseconds Slice = http::WaitHookInterval;

enum class Waited { Ready, TimedOut, Closed };

// What the socket waits on in the caller's slice wait, for one waitFor().
class CallersWait
{
public:
    CallersWait(const http::SliceWait &wait, Handle handle, Direction direction,
                const std::uint64_t &closes)
        : wait_(wait), handle_(handle), closes_(closes), closesBefore_(closes)
    {
        if (!wait_)
            return;
        request_.waitable = sockets::beginWaitable(handle, direction);
        request_.forWriting = direction == Direction::Write;
        request_.abandoned = [this] {
            return closes_ != closesBefore_;
        };
    }
    ~CallersWait()
    {
        if (wait_)
            sockets::endWaitable(handle_, request_.waitable, closes_ != closesBefore_);
    }
    CallersWait(const CallersWait &) = delete;
    CallersWait &operator=(const CallersWait &) = delete;

    // Spends the slice in the caller's wait; false when there is none, or it
    // cannot serve this one.
    bool spend(std::chrono::milliseconds slice)
    {
        if (!wait_ || request_.waitable == NoHandle)
            return false;
        request_.slice = slice;
        return wait_(request_);
    }

private:
    const http::SliceWait &wait_;
    Handle handle_;
    const std::uint64_t &closes_;
    std::uint64_t closesBefore_;
    http::SocketWait request_;
};

// Waits until the socket is ready for the direction, until the deadline, in
// slices, calling the hook between them; each slice in the caller's wait
// where there is one, else in the system's. closes counts the socket's
// close() calls: when the hook, or what the caller's wait served, has
// closed it, the wait ends at once.
Waited waitFor(Handle handle, Direction direction, Clock::time_point deadline,
               const http::WaitHook &hook, const http::SliceWait &sliceWait,
               const std::uint64_t &closes)
{
    const std::uint64_t closesBefore = closes;
    CallersWait callersWait(sliceWait, handle, direction, closes);
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline)
            return Waited::TimedOut;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        const auto slice = std::max<std::chrono::milliseconds>(std::min(left, Slice),
                                                               std::chrono::milliseconds{1});
        sockets::ErrorCode error = 0;
        sockets::Readiness readiness;
        if (callersWait.spend(slice)) {
            if (closes != closesBefore)
                return Waited::Closed;
            readiness = sockets::waitReady(handle, direction, std::chrono::milliseconds{0}, error);
        } else {
            readiness = sockets::waitReady(handle, direction, slice, error);
        }
        switch (readiness) {
        case sockets::Readiness::Ready:
            return Waited::Ready;
        case sockets::Readiness::Failed:
            throw TransportError(TransportError::Kind::Other,
                                 std::string(sockets::waitCallName()) +
                                     " failed: " + sockets::errorText(error));
        case sockets::Readiness::NotYet:
            break;
        }
        if (hook)
            hook();
        if (closes != closesBefore)
            return Waited::Closed;
    }
}

// Thrown through the name lookup by a hook that has closed the socket.
struct ClosedInHook {
};

TransportError notConnected()
{
    return TransportError(TransportError::Kind::Other, "Not connected");
}

TransportError closedWhileConnecting(const std::string &host, std::uint16_t port)
{
    return TransportError(TransportError::Kind::Other, "Connect to " + endpointText(host, port) +
                                                           " ended: the socket was closed");
}

// What a read or write call came to: true when it moved bytes (or, for a
// read, found the end); false when it is to be made again, maybe after a
// wait for the socket. Throws for a failure, and when the wait times out or
// the hook closes the socket.
bool movedBytes(const sockets::CallResult &r, Handle handle, Direction direction,
                Clock::time_point deadline, std::chrono::milliseconds timeout,
                const http::WaitHook &hook, const http::SliceWait &sliceWait,
                const std::uint64_t &closes)
{
    const char *const what = direction == Direction::Read ? "Read" : "Write";
    switch (r.outcome) {
    case Outcome::Done:
        return true;
    case Outcome::Interrupted:
        return false;
    case Outcome::Reset:
        throw TransportError(TransportError::Kind::Reset, "Connection reset by peer");
    case Outcome::Failed:
        throw TransportError(TransportError::Kind::Other,
                             std::string(what) + " failed: " + sockets::errorText(r.error));
    case Outcome::WouldBlock:
        break;
    }
    switch (waitFor(handle, direction, deadline, hook, sliceWait, closes)) {
    case Waited::Ready:
        break;
    case Waited::TimedOut:
        throw TransportError(TransportError::Kind::TimedOut,
                             std::string(what) + " timed out after " + secondsText(timeout));
    case Waited::Closed:
        throw notConnected();
    }
    return false;
}

struct AddrInfoFree {
    void operator()(addrinfo *a) const { ::freeaddrinfo(a); }
};

// One address to try, ready for socket() and connect().
struct Endpoint {
    int family = 0;
    int socktype = 0;
    int protocol = 0;
    sockaddr_storage address{};
    std::size_t length = 0;
};

// The endpoints a numeric host ("192.0.2.7", "::1") stands for; none when
// it is a name. Asks no resolver, so it never waits.
std::vector<Endpoint> numericEndpoints(const std::string &host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return {};
    const std::unique_ptr<addrinfo, AddrInfoFree> list(found);
    std::vector<Endpoint> endpoints;
    for (const addrinfo *a = list.get(); a != nullptr; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Endpoint e;
        e.family = a->ai_family;
        e.socktype = a->ai_socktype;
        e.protocol = a->ai_protocol;
        std::memcpy(&e.address, a->ai_addr, a->ai_addrlen);
        e.length = a->ai_addrlen;
        endpoints.push_back(e);
    }
    return endpoints;
}

} // namespace

// The plain blocking getaddrinfo: the socket runs it on a helper thread
// (name_lookup.cpp says why rather than each system's asynchronous calls).
NameLookupResult systemNameLookup(const std::string &host)
{
    sockets::startUp();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0)
        return {{}, sockets::lookupErrorText(rc)};
    const std::unique_ptr<addrinfo, AddrInfoFree> list(found);
    NameLookupResult result;
    for (const addrinfo *a = list.get(); a != nullptr; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text,
                          nullptr, 0, NI_NUMERICHOST) == 0)
            result.addresses.emplace_back(text);
    }
    if (result.addresses.empty())
        result.failure = "no address that can be connected to";
    return result;
}

TcpSocket::TcpSocket() : TcpSocket(NameLookup{}) {}

TcpSocket::TcpSocket(NameLookup lookup)
    : lookup_(lookup ? std::move(lookup) : NameLookup(systemNameLookup)), handle_(NoHandle)
{
}

TcpSocket::~TcpSocket()
{
    close();
}

bool TcpSocket::isOpen() const
{
    return handle_ != NoHandle;
}

void TcpSocket::close()
{
    if (handle_ != NoHandle) {
        sockets::closeHandle(handle_);
        handle_ = NoHandle;
    }
    ++closes_;
}

void TcpSocket::connect(const std::string &host, std::uint16_t port,
                        std::chrono::milliseconds timeout, const http::WaitHook &hook)
{
    sockets::startUp();
    close();
    const std::uint64_t closesBefore = closes_;
    // One deadline for the lookup and the connect: the caller's timeout is
    // the time it is prepared to wait for a connection, however it is spent.
    const auto deadline = Clock::now() + timeout;

    std::vector<Endpoint> endpoints = numericEndpoints(host, port);
    if (endpoints.empty()) {
        http::WaitHook lookupHook;
        if (hook)
            lookupHook = [&] {
                hook();
                if (closes_ != closesBefore)
                    throw ClosedInHook{};
            };
        std::vector<std::string> addresses;
        try {
            addresses = lookUpInTime(lookup_, host, deadline, timeout, lookupHook);
        } catch (const ClosedInHook &) {
            throw closedWhileConnecting(host, port);
        }
        for (const std::string &address : addresses) {
            const auto more = numericEndpoints(address, port);
            endpoints.insert(endpoints.end(), more.begin(), more.end());
        }
        if (endpoints.empty())
            throw TransportError(TransportError::Kind::NotFound,
                                 "Could not resolve host " + host +
                                     ": no address that can be connected to");
    }

    sockets::ErrorCode lastError = 0;
    for (const Endpoint &a : endpoints) {
        sockets::ErrorCode openError = 0;
        const Handle s = sockets::openSocket(a.family, a.socktype, a.protocol, openError);
        if (s == NoHandle) {
            lastError = openError;
            continue;
        }

        const sockets::CallResult started = sockets::startConnect(s, &a.address, a.length);
        sockets::ErrorCode err = started.error;
        if (started.outcome == Outcome::WouldBlock) {
            // The socket is not this object's yet: a close() in the hook
            // leaves it open, for this loop to close.
            Waited waited = Waited::TimedOut;
            try {
                waited = waitFor(s, Direction::Write, deadline, hook, sliceWait_, closes_);
            } catch (...) {
                sockets::closeHandle(s);
                throw;
            }
            if (waited != Waited::Ready) {
                sockets::closeHandle(s);
                if (waited == Waited::Closed)
                    throw closedWhileConnecting(host, port);
                throw TransportError(TransportError::Kind::TimedOut,
                                     "Connection to " + endpointText(host, port) +
                                         " timed out after " + secondsText(timeout));
            }
            err = sockets::connectError(s);
        }
        if (err == 0) {
            handle_ = s;
            return;
        }
        sockets::closeHandle(s);
        lastError = err;
    }
    throw TransportError(TransportError::Kind::Connect, "Cannot connect to " +
                                                            endpointText(host, port) + ": " +
                                                            sockets::errorText(lastError));
}

std::size_t TcpSocket::readSome(char *data, std::size_t size, std::chrono::milliseconds timeout,
                                const http::WaitHook &hook)
{
    if (!isOpen())
        throw notConnected();
    const Handle s = handle_;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const sockets::CallResult r = sockets::receive(s, data, size);
        if (movedBytes(r, s, Direction::Read, deadline, timeout, hook, sliceWait_, closes_))
            return r.bytes;
    }
}

void TcpSocket::writeAll(const char *data, std::size_t size, std::chrono::milliseconds timeout,
                         const http::WaitHook &hook)
{
    if (!isOpen())
        throw notConnected();
    const Handle s = handle_;
    auto deadline = Clock::now() + timeout;
    while (size > 0) {
        const sockets::CallResult r = sockets::send(s, data, size);
        if (movedBytes(r, s, Direction::Write, deadline, timeout, hook, sliceWait_, closes_)) {
            data += r.bytes;
            size -= r.bytes;
            deadline = Clock::now() + timeout;
        }
    }
}

void TcpSocket::setSliceWait(http::SliceWait wait)
{
    sliceWait_ = std::move(wait);
}

bool TcpSocket::isStale() const
{
    if (!isOpen())
        return true;
    if (!sockets::readableNow(handle_))
        return false; // quiet: still usable
    const Outcome peeked = sockets::peek(handle_).outcome;
    // Closed (a byte-less Done), reset, or bytes that belong to no request of
    // ours.
    return peeked != Outcome::WouldBlock && peeked != Outcome::Interrupted;
}

std::unique_ptr<http::Transport> makePlatformTransport()
{
    return std::make_unique<TcpSocket>();
}

} // namespace tzl::platform
