// SPDX-License-Identifier: MIT
// TcpSocket's name lookup: the hook keeps running while a name is looked
// up, the connect's deadline covers the lookup, the failures name the host,
// and numeric addresses are never looked up. TcpSocket's wait hook: one
// that closes the socket or throws ends the wait, and the socket never
// touches the closed handle again.
#include "platform/net/tcp_socket.h"

#include "servers/scripted_server.h"
#include "servers/sockets.h"
#include "servers/test_lookups.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using tzl::http::TransportError;
using tzl::platform::NameLookup;
using tzl::platform::NameLookupResult;
using tzl::platform::TcpSocket;
using tzl::test::Reply;
using tzl::test::ScriptedServer;
using tzl::test::slowLookup;
using tzl::test::StuckLookup;
using Kind = TransportError::Kind;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace
{

// The failure of a connect, or Kind::Other with "(no failure)".
TransportError connectFailure(TcpSocket &socket, const std::string &host, std::uint16_t port,
                              std::chrono::milliseconds timeout,
                              const tzl::http::WaitHook &hook = {})
{
    try {
        socket.connect(host, port, timeout, hook);
    } catch (const TransportError &e) {
        return e;
    }
    return TransportError(Kind::Other, "(no failure)");
}

// Counts the hook's calls and notes whether any came from another thread
// than the one that connects.
struct HookLog {
    int calls = 0;
    bool foreignThread = false;
    std::thread::id owner = std::this_thread::get_id();

    tzl::http::WaitHook hook()
    {
        return [this] {
            ++calls;
            if (std::this_thread::get_id() != owner)
                foreignThread = true;
        };
    }
};

// Sends a request over the socket and returns what comes back up to the
// end of the head.
std::string exchange(TcpSocket &socket, const std::string &request)
{
    socket.writeAll(request.data(), request.size(), 5s, {});
    std::string reply;
    char buffer[512];
    while (reply.find("\r\n\r\n") == std::string::npos) {
        const std::size_t n = socket.readSome(buffer, sizeof buffer, 5s, {});
        if (n == 0)
            break;
        reply.append(buffer, n);
    }
    return reply;
}

// A listener on 127.0.0.1 whose queue of connections is full, so that a
// further connect gets no answer: the kernel drops the SYN of a connection
// the listener has no room for, and the client only tries again a second
// later.
namespace sockets = tzl::test::sockets;

class FullListener
{
public:
    FullListener()
    {
        listener_ = sockets::listenOnLoopback(port_, 0);
        // Fill the queue; these connections are never accepted.
        for (int i = 0; i < 2; ++i)
            fillers_.push_back(sockets::startConnecting(port_));
        std::this_thread::sleep_for(100ms);
    }
    ~FullListener()
    {
        for (const auto c : fillers_)
            sockets::closeSocket(c);
        sockets::closeSocket(listener_);
    }
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;

    std::uint16_t port() const { return port_; }

private:
    sockets::Socket listener_ = sockets::NoSocket;
    std::uint16_t port_ = 0;
    std::vector<sockets::Socket> fillers_;
};

// Accepts the connection waiting at the listener, waiting up to 5 s for it.
sockets::Socket acceptWithin5s(sockets::Socket listener)
{
    const auto end = Clock::now() + 5s;
    for (;;) {
        const sockets::Socket s = sockets::acceptConnection(listener);
        if (s != sockets::NoSocket || Clock::now() >= end)
            return s;
        std::this_thread::sleep_for(1ms);
    }
}

// A TcpSocket connected to a peer of the test's that neither sends nor
// reads, so that a read waits, and a large enough write too.
class SilentPeer
{
public:
    SilentPeer()
    {
        listener_ = sockets::listenOnLoopback(port_);
        socket.connect("127.0.0.1", port_, 5s, {});
        peer_ = acceptWithin5s(listener_);
    }
    ~SilentPeer()
    {
        sockets::closeSocket(peer_);
        sockets::closeSocket(listener_);
    }
    SilentPeer(const SilentPeer &) = delete;
    SilentPeer &operator=(const SilentPeer &) = delete;

    // The peer sends these bytes to the socket.
    void send(const std::string &bytes) { sockets::sendSome(peer_, bytes.data(), bytes.size()); }

    TcpSocket socket;

private:
    sockets::Socket listener_ = sockets::NoSocket;
    sockets::Socket peer_ = sockets::NoSocket;
    std::uint16_t port_ = 0;
};

// A connection of someone else's, opened by a hook right after it has
// closed the socket: on POSIX it takes the lowest free descriptor, the one
// just closed. Its peer has sent it bytes by the time the hook returns, so
// a socket that still used its old handle would read them (or write to the
// peer), or fail on a handle that is no longer there.
class Intruder
{
public:
    Intruder() { listener_ = sockets::listenOnLoopback(port_); }
    ~Intruder()
    {
        sockets::closeSocket(client_);
        sockets::closeSocket(peer_);
        sockets::closeSocket(listener_);
    }
    Intruder(const Intruder &) = delete;
    Intruder &operator=(const Intruder &) = delete;

    void arrive()
    {
        client_ = sockets::startConnecting(port_);
        peer_ = acceptWithin5s(listener_);
        sockets::sendSome(peer_, Bytes, sizeof Bytes - 1);
        sockets::PollEntry readable{client_, false, false};
        sockets::pollSockets(&readable, 1, 5000);
    }

    // Whether the bytes the peer sent are all still there, untaken.
    bool bytesUntouched()
    {
        char buffer[64];
        const long n = sockets::receiveSome(client_, buffer, sizeof buffer);
        return n > 0 && std::string(buffer, static_cast<std::size_t>(n)) == Bytes;
    }

    // Whether the peer got any byte (or an end) from the client's side.
    bool peerHeardAnything()
    {
        sockets::PollEntry readable{peer_, false, false};
        return sockets::pollSockets(&readable, 1, 200) > 0;
    }

private:
    static constexpr char Bytes[] = "not the socket's";
    sockets::Socket listener_ = sockets::NoSocket;
    sockets::Socket client_ = sockets::NoSocket;
    sockets::Socket peer_ = sockets::NoSocket;
    std::uint16_t port_ = 0;
};

} // namespace

TEST(TcpSocketHook, HookThatClosesTheSocketEndsTheWaitForGood)
{
    enum class Call { Read, Write };
    struct Case {
        const char *name;
        Call call;
        bool throwsAfterClosing; // as the HTTP client does on a cancel
    };
    const std::vector<Case> cases = {
        {"read, hook closes", Call::Read, false},
        {"read, hook closes and throws", Call::Read, true},
        {"write, hook closes", Call::Write, false},
        {"write, hook closes and throws", Call::Write, true},
    };
    // More than the loopback buffers on both ends take in, so that the
    // write has to wait.
    const std::string large(32 * 1024 * 1024, 'x');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SilentPeer connection;
        ASSERT_TRUE(connection.socket.isOpen());
        Intruder intruder;
        int calls = 0;
        const auto hook = [&] {
            if (++calls > 1)
                return; // a wait that goes on: the checks below tell
            connection.socket.close();
            intruder.arrive();
            if (c.throwsAfterClosing)
                throw std::runtime_error("cancelled by the hook");
        };
        const auto call = [&] {
            if (c.call == Call::Read) {
                char buffer[64];
                connection.socket.readSome(buffer, sizeof buffer, 10s, hook);
            } else {
                connection.socket.writeAll(large.data(), large.size(), 10s, hook);
            }
        };

        const auto start = Clock::now();
        if (c.throwsAfterClosing) {
            EXPECT_THROW(call(), std::runtime_error);
        } else {
            try {
                call();
                ADD_FAILURE() << "the call went on after the socket was closed";
            } catch (const TransportError &e) {
                EXPECT_EQ(e.kind(), Kind::Other);
                EXPECT_STREQ(e.what(), "Not connected");
            }
        }
        EXPECT_LT(Clock::now() - start, 5s) << "the wait ends at the hook, not at the deadline";
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(connection.socket.isOpen());
        EXPECT_TRUE(intruder.bytesUntouched()) << "the closed handle was read";
        EXPECT_FALSE(intruder.peerHeardAnything()) << "the closed handle was written to";
    }
}

TEST(TcpSocketHook, HookThatThrowsLeavesTheConnectionUsable)
{
    SilentPeer connection;
    char buffer[64];
    const auto hook = [] {
        throw std::runtime_error("not now");
    };
    EXPECT_THROW(connection.socket.readSome(buffer, sizeof buffer, 10s, hook), std::runtime_error);
    ASSERT_TRUE(connection.socket.isOpen());

    connection.send("later");
    const std::size_t n = connection.socket.readSome(buffer, sizeof buffer, 5s, {});
    EXPECT_EQ(std::string(buffer, n), "later");
}

TEST(TcpSocketHook, HookThatClosesTheSocketEndsTheConnect)
{
    // During the name lookup, and during the connect proper.
    StuckLookup stuck;
    {
        TcpSocket socket(stuck.lookup());
        int calls = 0;
        const auto hook = [&] {
            if (++calls == 3)
                socket.close();
        };
        const TransportError e = connectFailure(socket, "stuck.test", 80, 60s, hook);
        EXPECT_EQ(e.kind(), Kind::Other);
        EXPECT_STREQ(e.what(), "Connect to stuck.test:80 ended: the socket was closed");
        EXPECT_EQ(calls, 3);
        EXPECT_FALSE(socket.isOpen());
    }
    stuck.release();
    EXPECT_TRUE(stuck.letGo(10s));

    FullListener listener;
    TcpSocket socket;
    int calls = 0;
    const auto hook = [&] {
        if (++calls == 3)
            socket.close();
    };
    const TransportError e = connectFailure(socket, "127.0.0.1", listener.port(), 60s, hook);
    if (calls < 3)
        GTEST_SKIP() << "this system answers connects beyond the listener's queue: " << e.what();
    EXPECT_EQ(e.kind(), Kind::Other);
    EXPECT_EQ(std::string(e.what()), "Connect to 127.0.0.1:" + std::to_string(listener.port()) +
                                         " ended: the socket was closed");
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(socket.isOpen());
}

TEST(NameLookup, SlowAnswerKeepsTheHookRunningThenConnects)
{
    ScriptedServer server;
    server.expect(Reply::ok("hello"));
    TcpSocket socket(slowLookup("slow.test", 300ms));
    HookLog log;
    socket.connect("slow.test", server.port(), 10s, log.hook());

    ASSERT_TRUE(socket.isOpen());
    // About one call per slice of the 300 ms lookup, as in a socket's waits;
    // a loaded machine may stretch the slices, but not threefold.
    EXPECT_GE(log.calls, 300ms / (3 * tzl::http::WaitHookInterval));
    EXPECT_FALSE(log.foreignThread) << "the hook runs on the connecting thread only";
    const std::string reply = exchange(socket, "GET / HTTP/1.1\r\nHost: slow.test\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(NameLookup, LookupThatNeverAnswersEndsAtTheDeadline)
{
    StuckLookup stuck;
    HookLog log;
    const auto start = Clock::now();
    {
        TcpSocket socket(stuck.lookup());
        const TransportError e = connectFailure(socket, "stuck.test", 80, 500ms, log.hook());
        EXPECT_EQ(e.kind(), Kind::TimedOut);
        EXPECT_STREQ(e.what(), "Could not resolve host stuck.test: timed out after 0.5 s");
        EXPECT_FALSE(socket.isOpen());
    }
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 500ms);
    EXPECT_LT(waited, 10s) << "the connect must not wait for the lookup";
    EXPECT_GE(log.calls, 5);
    EXPECT_FALSE(log.foreignThread);
    EXPECT_EQ(stuck.calls(), 1);

    // The answer that comes after the deadline, and after the socket is
    // gone, is dropped by the helper thread without touching either.
    stuck.release();
    EXPECT_TRUE(stuck.letGo(10s));
}

TEST(NameLookup, HookThatThrowsLeavesTheLookupToFinishAlone)
{
    StuckLookup stuck;
    {
        TcpSocket socket(stuck.lookup());
        int calls = 0;
        const auto hook = [&] {
            if (++calls == 3)
                throw std::runtime_error("cancelled by the hook");
        };
        EXPECT_THROW(socket.connect("stuck.test", 80, 60s, hook), std::runtime_error);
        EXPECT_EQ(calls, 3);
        EXPECT_FALSE(socket.isOpen());
    }
    stuck.release();
    EXPECT_TRUE(stuck.letGo(10s));
}

TEST(NameLookup, LookupAndConnectShareOneDeadline)
{
    FullListener listener;
    {
        // Only where the kernel leaves a connect to a full queue unanswered.
        TcpSocket probe;
        if (connectFailure(probe, "127.0.0.1", listener.port(), 300ms).kind() != Kind::TimedOut)
            GTEST_SKIP() << "this system answers connects beyond the listener's queue";
    }
    TcpSocket socket(slowLookup("slow.test", 1000ms));
    const auto start = Clock::now();
    const TransportError e = connectFailure(socket, "slow.test", listener.port(), 1500ms);
    const auto waited = Clock::now() - start;
    EXPECT_EQ(e.kind(), Kind::TimedOut);
    EXPECT_EQ(std::string(e.what()), "Connection to slow.test:" + std::to_string(listener.port()) +
                                         " timed out after 1.5 s");
    // A connect with a budget of its own after the 1 s lookup could not end
    // before 2.5 s.
    EXPECT_LT(waited, 2500ms);
}

TEST(NameLookup, NamesThatDoNotResolve)
{
    struct Case {
        const char *name;
        NameLookup lookup;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"reason given",
         [](const std::string &) {
             return NameLookupResult{{}, "Name or service not known"};
         },
         "Could not resolve host bad.test: Name or service not known"},
        {"no address and no reason", [](const std::string &) { return NameLookupResult{}; },
         "Could not resolve host bad.test: no address found"},
        {"answers that are no addresses",
         [](const std::string &) {
             return NameLookupResult{{"other.test", "300.1.2.3", ""}, {}};
         },
         "Could not resolve host bad.test: no address that can be connected to"},
        {"lookup throws",
         [](const std::string &) -> NameLookupResult { throw std::runtime_error("resolver gone"); },
         "Could not resolve host bad.test: resolver gone"},
        {"lookup throws something else", [](const std::string &) -> NameLookupResult { throw 42; },
         "Could not resolve host bad.test: the lookup failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TcpSocket socket(c.lookup);
        const TransportError e = connectFailure(socket, "bad.test", 80, 10s);
        EXPECT_EQ(e.kind(), Kind::NotFound);
        EXPECT_EQ(std::string(e.what()), c.expected);
        EXPECT_FALSE(socket.isOpen());
    }
}

TEST(NameLookup, SystemResolverFailsAReservedName)
{
    // .invalid is reserved never to resolve; the resolver says so without
    // asking the network.
    TcpSocket socket;
    const TransportError e = connectFailure(socket, "no-such-host.invalid", 80, 60s);
    const std::string prefix = "Could not resolve host no-such-host.invalid: ";
    EXPECT_EQ(e.kind(), Kind::NotFound) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
    EXPECT_GT(std::string(e.what()).size(), prefix.size()) << "the reason is given";
}

TEST(NameLookup, SystemResolverAnswersForLocalhost)
{
    // A name the system knows without the network goes the same way as any
    // other: through the lookup, then the connect.
    ScriptedServer server;
    server.expect(Reply::ok("hello"));
    TcpSocket socket;
    const TransportError e = connectFailure(socket, "localhost", server.port(), 10s);
    if (!socket.isOpen())
        GTEST_SKIP() << "localhost does not reach 127.0.0.1 here: " << e.what();
    const std::string reply = exchange(socket, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
}

TEST(NameLookup, NumericAddressesAreNeverLookedUp)
{
    ScriptedServer server;
    auto calls = std::make_shared<std::atomic<int>>(0);
    // Were it asked, this lookup would outlast every deadline below.
    const NameLookup lookup = [calls](const std::string &) {
        ++*calls;
        std::this_thread::sleep_for(2s);
        return NameLookupResult{{"127.0.0.1"}, {}};
    };

    TcpSocket v4(lookup);
    v4.connect("127.0.0.1", server.port(), 1s, {});
    EXPECT_TRUE(v4.isOpen());

    // ::1 may be refused or missing here; either way no lookup is made.
    TcpSocket v6(lookup);
    const TransportError e = connectFailure(v6, "::1", server.port(), 1s);
    EXPECT_TRUE(e.kind() == Kind::Connect || v6.isOpen()) << e.what();

    EXPECT_EQ(calls->load(), 0);
}
