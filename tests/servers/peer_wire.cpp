// SPDX-License-Identifier: MIT
#include "servers/peer_wire.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tzl::test::wire
{

namespace
{

// Exchanges length-prefixed messages with a peer process over a socket that may be non-blocking.
// send() flattens a message into one byte string, and receive() rebuilds it by reading a count,
// then a length and that many bytes for each field. Both try the socket call first and wait in
// waitFor() only when it would block. ask() pairs one send() with one receive(), so a socket
// carries one request at a time and answers come back in order. Failures surface as
// std::runtime_error; the socket stays the caller's to close.
constexpr int WaitMs = 30000;

void waitFor(sockets::Socket s, bool forWriting)
{
    sockets::PollEntry entry{s, forWriting, false};
    // The limit covers this one wait. A long message that keeps trickling in starts a fresh 30
    // seconds at each pause.
    const int n = sockets::pollSockets(&entry, 1, WaitMs);
    if (n < 0)
        throw std::runtime_error("native peer: poll failed: " + sockets::lastErrorText());
    if (n == 0)
        throw std::runtime_error("native peer: no answer within 30 s");
}

void sendBytes(sockets::Socket s, const char *data, std::size_t size)
{
    while (size > 0) {
        // A send may take only part of the data, so the pointer and the remaining size move on by
        // what was accepted.
        const long n = sockets::sendSome(s, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && sockets::lastCallWouldBlock()) {
            waitFor(s, true);
        } else {
            throw std::runtime_error("native peer: send failed: " + sockets::lastErrorText());
        }
    }
}

// False when the connection ended before the first byte.
bool receiveBytes(sockets::Socket s, char *data, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const long n = sockets::receiveSome(s, data + got, size - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && sockets::lastCallWouldBlock()) {
            waitFor(s, false);
        } else if (n == 0 && got == 0) {
            // Only an orderly close before any byte counts as a clean end. An error, or a close
            // after the first byte, throws below.
            return false;
        } else {
            throw std::runtime_error("native peer: the connection ended mid-message");
        }
    }
    return true;
}

// A length on a line of its own; false at the end of the connection.
bool receiveLength(sockets::Socket s, std::size_t &length)
{
    std::string line;
    char c = 0;
    while (true) {
        // Reading byte by byte keeps the bytes after the newline in the socket, where the next
        // receiveBytes() call expects them.
        if (!receiveBytes(s, &c, 1)) {
            if (line.empty())
                return false;
            throw std::runtime_error("native peer: the connection ended mid-message");
        }
        if (c == '\n')
            break;
        // Signs, spaces and a CR are refused too. Ten digits pass; an eleventh is refused because
        // ten are already held.
        if (c < '0' || c > '9' || line.size() > 9)
            throw std::runtime_error("native peer: a malformed message");
        line += c;
    }
    length = static_cast<std::size_t>(std::stoul(line));
    return true;
}

} // namespace

void send(sockets::Socket s, const Message &message)
{
    // {"ask", "ab"} becomes "2\n3\nask2\nab". No newline follows a field's bytes, since its length
    // already tells where it ends; fields may thus hold newlines themselves.
    std::string bytes = std::to_string(message.size()) + "\n";
    for (const std::string &field : message)
        bytes += std::to_string(field.size()) + "\n" + field;
    sendBytes(s, bytes.data(), bytes.size());
}

Message receive(sockets::Socket s)
{
    std::size_t count = 0;
    if (!receiveLength(s, count))
        return {};
    Message message;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t length = 0;
        // Once the count has been read, an end of the connection is an error, not an empty
        // message.
        if (!receiveLength(s, length))
            throw std::runtime_error("native peer: the connection ended mid-message");
        std::string field(length, '\0');
        if (length > 0 && !receiveBytes(s, field.data(), length))
            throw std::runtime_error("native peer: the connection ended mid-message");
        message.push_back(std::move(field));
    }
    return message;
}

sockets::Socket connectToNativePeer()
{
    sockets::startUp();
    const char *folder = std::getenv("TZL_NATIVE_PEER_DIR");
    if (folder == nullptr)
        throw std::runtime_error("no native peer: TZL_NATIVE_PEER_DIR names no folder where the "
                                 "test fixture started one");
    int port = 0;
    // A missing or unreadable file leaves port at 0, and a number too large for int becomes the
    // largest int, so the range check below catches both.
    std::ifstream(std::string(folder) + "/port") >> port;
    if (port <= 0 || port > 65535)
        throw std::runtime_error("the native peer's port file holds no port");
    const sockets::Socket s = sockets::startConnecting(static_cast<std::uint16_t>(port));
    if (s == sockets::NoSocket)
        throw std::runtime_error("no socket for the native peer");
    try {
        // The connection attempt may still be under way; the socket turns writable when it has
        // finished. A failed attempt ends the wait as well and shows at the first send.
        waitFor(s, true);
    } catch (...) {
        sockets::closeSocket(s);
        throw;
    }
    return s;
}

Message ask(sockets::Socket s, const Message &request)
{
    send(s, request);
    Message answer = receive(s);
    if (answer.empty())
        throw std::runtime_error("native peer: no answer to \"" + request.front() + "\"");
    // {"error", "no such CA"} throws with "no such CA"; a lone word other than "ok" is itself used
    // as the text.
    if (answer.front() != "ok")
        throw std::runtime_error("native peer: " + (answer.size() > 1 ? answer[1] : answer[0]));
    // Callers see the values only: {"ok", "a"} returns {"a"}, and a bare "ok" returns an empty
    // message.
    answer.erase(answer.begin());
    return answer;
}

} // namespace tzl::test::wire
