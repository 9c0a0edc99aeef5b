// SPDX-License-Identifier: MIT
// The HTTP client over an in-memory transport that fails at a chosen read,
// write or connect: every point of every exchange, not a sample. Whatever
// the point, a GET ends in a failure with a clear text, or in a success only
// where the whole reply had already arrived; it never crashes, hangs, hands
// a block to the sink twice or passes a truncated body for a complete one.
#include "routines/http/http_client.h"
#include "routines/http/secure_channel.h"
#include "routines/http/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tzl::http
{
namespace
{

// What the transport does at its failing point.
enum class Fault {
    Reset,    // the peer resets the connection
    TimedOut, // the deadline passes
    Closed,   // a read finds the connection closed (readSome returns 0)
};

const char *faultName(Fault fault)
{
    switch (fault) {
    case Fault::Reset:
        return "reset";
    case Fault::TimedOut:
        return "timeout";
    case Fault::Closed:
        return "close";
    }
    return "?";
}

// The server side of the in-memory transport: for each connection, in the
// order the client opens them, the replies it gives, one for each request
// written, served in reads of at most readSize bytes. It counts every call,
// and makes the one chosen call of each kind fail.
struct Script {
    std::vector<std::vector<std::string>> connections;
    std::size_t readSize = 7000;

    Fault fault = Fault::Reset;
    std::optional<int> failConnect; // index among all connects
    std::optional<int> failRead;    // index among all reads
    std::optional<int> failWrite;   // index among all writes

    int connects = 0;
    int reads = 0;
    int writes = 0;
    std::string written;
};

class MemoryTransport final : public Transport
{
public:
    explicit MemoryTransport(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    void connect(const std::string &host, std::uint16_t port, std::chrono::milliseconds,
                 const WaitHook &) override
    {
        close();
        const int index = script_->connects++;
        if (script_->failConnect == index)
            fail("connect");
        if (static_cast<std::size_t>(index) >= script_->connections.size())
            throw TransportError(TransportError::Kind::Connect,
                                 "Cannot connect to " + host + ":" + std::to_string(port) +
                                     ": no more connections in the script");
        replies_ = script_->connections[static_cast<std::size_t>(index)];
        incoming_.clear();
        offset_ = 0;
        open_ = true;
    }

    std::size_t readSome(char *data, std::size_t size, std::chrono::milliseconds,
                         const WaitHook &) override
    {
        requireOpen();
        // A client that keeps reading a finished stream would loop for ever
        // on a real socket too; end the test instead.
        if (script_->reads > 100000)
            throw std::logic_error("the client does not stop reading");
        if (script_->failRead == script_->reads++) {
            if (script_->fault == Fault::Closed)
                return 0;
            fail("read");
        }
        // Nothing to read while the server waits for a request would block
        // a real socket until the deadline.
        if (offset_ == incoming_.size() && !replies_.empty())
            throw std::logic_error("the client reads before it has sent its request");
        const std::size_t n = std::min({size, script_->readSize, incoming_.size() - offset_});
        std::copy_n(incoming_.data() + offset_, n, data);
        offset_ += n;
        return n;
    }

    void writeAll(const char *data, std::size_t size, std::chrono::milliseconds,
                  const WaitHook &) override
    {
        requireOpen();
        if (script_->failWrite == script_->writes++)
            fail("write");
        script_->written.append(data, size);
        // The server answers each request once it has it whole.
        if (!replies_.empty()) {
            incoming_ += replies_.front();
            replies_.erase(replies_.begin());
        }
    }

    bool isStale() const override { return !open_; }
    bool isOpen() const override { return open_; }
    void close() override { open_ = false; }

private:
    void requireOpen() const
    {
        if (!open_)
            throw TransportError(TransportError::Kind::Other, "Not connected");
    }

    [[noreturn]] void fail(const char *what)
    {
        open_ = false;
        if (script_->fault == Fault::TimedOut)
            throw TransportError(TransportError::Kind::TimedOut,
                                 std::string(what) + " timed out after 60 s");
        throw TransportError(TransportError::Kind::Reset, "Connection reset by peer");
    }

    std::shared_ptr<Script> script_;
    std::vector<std::string> replies_;
    std::string incoming_;
    std::size_t offset_ = 0;
    bool open_ = false;
};

// TLS stand-in for the sweep: the bytes pass unchanged, so that the failing
// point falls on the proxy's tunnel as well as on the requests inside it.
class PassThrough final : public Transport
{
public:
    explicit PassThrough(Transport &plain) : plain_(plain) {}
    void connect(const std::string &, std::uint16_t, std::chrono::milliseconds,
                 const WaitHook &) override
    {
        throw std::logic_error("a secured connection is never connected again");
    }
    std::size_t readSome(char *data, std::size_t size, std::chrono::milliseconds timeout,
                         const WaitHook &hook) override
    {
        return plain_.readSome(data, size, timeout, hook);
    }
    void writeAll(const char *data, std::size_t size, std::chrono::milliseconds timeout,
                  const WaitHook &hook) override
    {
        plain_.writeAll(data, size, timeout, hook);
    }
    bool isStale() const override { return plain_.isStale(); }
    bool isOpen() const override { return plain_.isOpen(); }
    void close() override { plain_.close(); }

private:
    Transport &plain_;
};

class PassThroughChannel final : public SecureChannel
{
public:
    std::unique_ptr<Transport> secure(Transport &plain, const std::string &,
                                      std::chrono::milliseconds, const WaitHook &) override
    {
        return std::make_unique<PassThrough>(plain);
    }
};

// Collects the body as the sink sees it and the work events.
class RecordingSink final : public BodySink
{
public:
    void write(const char *data, std::size_t size) override { body.append(data, size); }
    void restart() override { body.clear(); }
    std::string body;
};

struct EventCheck {
    int begins = 0;
    int ends = 0;
    bool open = false;
    std::int64_t lastCount = 0;
    std::string fault; // the first broken rule, if any

    void attach(HttpClient &client, const RecordingSink *sink)
    {
        client.events.begin = [this](std::int64_t) {
            if (open)
                note("begin inside a body");
            open = true;
            lastCount = 0;
            ++begins;
        };
        client.events.work = [this, sink](std::int64_t count) {
            if (!open)
                note("work outside a body");
            if (count <= lastCount)
                note("work count did not grow");
            lastCount = count;
            // The count is of this body (or chunk); the sink has it all.
            if (sink != nullptr && static_cast<std::size_t>(count) > sink->body.size())
                note("work count ahead of the sink");
        };
        client.events.end = [this] {
            if (!open)
                note("end without begin");
            open = false;
            ++ends;
        };
    }

    void note(const std::string &rule)
    {
        if (fault.empty())
            fault = rule;
    }
};

std::string body(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

std::string lengthReply(const std::string &content, bool close = false)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(content.size()) + "\r\n" +
           (close ? "Connection: close\r\n" : "") + "\r\n" + content;
}

std::string chunkedReply(const std::string &content, std::size_t chunk)
{
    std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < content.size(); at += chunk) {
        const std::string part = content.substr(at, chunk);
        char size[32];
        std::snprintf(size, sizeof size, "%zx", part.size());
        reply += std::string(size) + "\r\n" + part + "\r\n";
    }
    return reply + "0\r\n\r\n";
}

std::string closeDelimitedReply(const std::string &content)
{
    return "HTTP/1.0 200 OK\r\n\r\n" + content;
}

// One exchange: the replies on the first connection, the replies a second
// connection gives when the client opens one (a resend), the GETs and
// their bodies.
struct Exchange {
    const char *name;
    std::vector<std::vector<std::string>> connections;
    std::vector<std::string> bodies; // one GET per body, in order
    bool toSink;                     // the last GET writes into a sink
    // A close ends a close-delimited body by definition: the protocol cannot
    // tell it from a truncation, so an early close is no fault there.
    bool closeIsAnEnd;
    // Reads of at most this many bytes, so that the failing read falls on
    // every kind of place: inside a status line, a header, a chunk header,
    // a body.
    std::size_t readSize;
    // https through a proxy: each connection begins with the proxy's answer
    // to CONNECT.
    bool tunnel;
};

void PrintTo(const Exchange &exchange, std::ostream *out)
{
    *out << exchange.name;
}

const std::string Address = "http://www.example.test/updates/zlv_mirror1.txt";
const std::string Counter = "http://www.example.test/core/counter/zlv_counter.php";
const std::string SetupAddress = "http://www.example.test/files/setup.exe";
const std::string Established = "HTTP/1.1 200 Connection established\r\n\r\n";

std::string secured(const std::string &address)
{
    return "https" + address.substr(4);
}

std::vector<Exchange> exchanges()
{
    const std::string address = "http://downloads.example.test/setup.exe";
    const std::string counted = "ok";
    const std::string large = body(100000); // four blocks, the last one short
    const std::string chunked = body(70000);
    return {
        // The discovery: the address, then the counter on the same
        // connection; a resend of the counter gets a connection of its own.
        {"discovery",
         {{lengthReply(address), lengthReply(counted)}, {lengthReply(counted)}},
         {address, counted},
         false,
         false,
         5,
         false},
        {"length_body", {{lengthReply(large)}}, {large}, true, false, 7000, false},
        {"chunked_body", {{chunkedReply(chunked, 20000)}}, {chunked}, true, false, 3000, false},
        {"close_delimited_body", {{closeDelimitedReply(large)}}, {large}, true, true, 7000, false},
        {"tunnel_discovery",
         {{Established, lengthReply(address), lengthReply(counted)},
          {Established, lengthReply(counted)}},
         {address, counted},
         false,
         false,
         5,
         true},
        {"tunnel_length_body",
         {{Established, lengthReply(large)}},
         {large},
         true,
         false,
         7000,
         true},
    };
}

// The outcome of one run of an exchange with the script's failing point.
struct Outcome {
    bool succeeded = false;
    std::string failure;
    std::vector<std::string> got; // what each GET returned or sank
    EventCheck events;
};

Outcome run(const Exchange &exchange, const std::shared_ptr<Script> &script)
{
    Outcome outcome;
    HttpClient client(std::make_unique<MemoryTransport>(script),
                      std::make_shared<PassThroughChannel>());
    RecordingSink sink;
    outcome.events.attach(client, exchange.toSink ? &sink : nullptr);
    std::vector<std::string> urls = exchange.bodies.size() == 2
                                        ? std::vector<std::string>{Address, Counter}
                                        : std::vector<std::string>{SetupAddress};
    if (exchange.tunnel) {
        for (auto &url : urls)
            url = secured(url);
        client.proxyParams.proxyServer = "proxy.example.test";
        client.proxyParams.proxyPort = 3128;
        client.proxyParams.basicAuthentication = true;
        client.proxyParams.proxyUsername = "user";
        client.proxyParams.proxyPassword = "password";
    }
    try {
        for (std::size_t i = 0; i < urls.size(); ++i) {
            if (exchange.toSink && i + 1 == urls.size()) {
                outcome.got.emplace_back();
                client.get(urls[i], sink);
                outcome.got.back() = sink.body;
            } else {
                outcome.got.push_back(client.get(urls[i]));
            }
        }
        outcome.succeeded = true;
    } catch (const HttpError &e) {
        outcome.failure = e.what();
        if (exchange.toSink)
            outcome.got.push_back(sink.body);
    }
    return outcome;
}

// Checks one outcome; returns the first broken rule, or "".
std::string judge(const Exchange &exchange, const Outcome &outcome, bool faultIsAnEnd)
{
    if (!outcome.events.fault.empty())
        return outcome.events.fault;
    if (outcome.events.open || outcome.events.begins != outcome.events.ends)
        return "a body began without its end";
    if (outcome.succeeded) {
        if (outcome.got == exchange.bodies)
            return {};
        if (!faultIsAnEnd)
            return "success with a body that is not the reply's";
    }
    if (!outcome.succeeded && outcome.failure.empty())
        return "a failure without a text";
    // Whatever the sink got is the start of the body, each byte once.
    if (exchange.toSink && !outcome.got.empty()) {
        const std::string &sunk = outcome.got.back();
        const std::string &whole = exchange.bodies.back();
        if (sunk.size() > whole.size() || whole.compare(0, sunk.size(), sunk) != 0)
            return "the sink got bytes that are not the start of the body";
    }
    return {};
}

std::size_t occurrences(const std::string &text, const std::string &part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class FailingTransport : public ::testing::TestWithParam<Exchange>
{
};

TEST_P(FailingTransport, EveryReadWriteAndConnectPoint)
{
    const Exchange &exchange = GetParam();

    // The clean run: the exchange works, and tells how many calls it makes.
    auto clean = std::make_shared<Script>();
    clean->connections = exchange.connections;
    clean->readSize = exchange.readSize;
    const Outcome baseline = run(exchange, clean);
    ASSERT_TRUE(baseline.succeeded) << baseline.failure;
    ASSERT_EQ(baseline.got, exchange.bodies);
    ASSERT_GT(clean->reads, 3);

    int points = 0;
    int failures = 0;
    for (const Fault fault : {Fault::Reset, Fault::TimedOut, Fault::Closed}) {
        for (const char *kind : {"connect", "read", "write"}) {
            const int calls = std::string(kind) == "read"    ? clean->reads
                              : std::string(kind) == "write" ? clean->writes
                                                             : clean->connects;
            if (fault == Fault::Closed && std::string(kind) != "read")
                continue; // only a read can find the connection closed
            for (int at = 0; at < calls; ++at) {
                auto script = std::make_shared<Script>();
                script->connections = exchange.connections;
                script->readSize = exchange.readSize;
                script->fault = fault;
                if (std::string(kind) == "read")
                    script->failRead = at;
                else if (std::string(kind) == "write")
                    script->failWrite = at;
                else
                    script->failConnect = at;
                const Outcome outcome = run(exchange, script);
                std::string broken =
                    judge(exchange, outcome, fault == Fault::Closed && exchange.closeIsAnEnd);
                // The proxy's credentials go with CONNECT alone.
                if (broken.empty() && exchange.tunnel &&
                    occurrences(script->written, "Proxy-Authorization: ") !=
                        occurrences(script->written, "CONNECT "))
                    broken = "credentials outside a CONNECT request";
                EXPECT_EQ(broken, "")
                    << faultName(fault) << " at " << kind << " " << at << " of " << calls << ": "
                    << (outcome.succeeded ? "success" : outcome.failure);
                ++points;
                failures += outcome.succeeded ? 0 : 1;
            }
        }
    }
    // Most points must fail; a few may succeed where the reply was whole.
    EXPECT_GT(failures, points / 2);
}

INSTANTIATE_TEST_SUITE_P(Exchanges, FailingTransport, ::testing::ValuesIn(exchanges()),
                         [](const auto &info) { return std::string(info.param.name); });

// A close-delimited body cut short by the peer's close is all there is;
// a reset or a timeout in it, though, is a failure that keeps what came.
TEST(FailingTransportCloseDelimited, ResetAfterTheFirstBlockFailsAndKeepsIt)
{
    const std::string content = body(100000);
    auto script = std::make_shared<Script>();
    script->connections = {{closeDelimitedReply(content)}};
    script->readSize = 32768;
    script->failRead = 3;
    HttpClient client(std::make_unique<MemoryTransport>(script));
    RecordingSink sink;
    try {
        client.get(SetupAddress, sink);
        FAIL() << "no failure";
    } catch (const HttpError &e) {
        EXPECT_STREQ(e.what(), "Connection reset by peer");
    }
    EXPECT_TRUE(content.compare(0, sink.body.size(), sink.body) == 0)
        << "the sink got bytes that are not the start of the body";
    EXPECT_GE(sink.body.size(), 32768u * 2 - 100);
}

} // namespace
} // namespace tzl::http
