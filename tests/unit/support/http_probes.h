// SPDX-License-Identifier: MIT
// What the HTTP client's tests watch a request by: the body it hands over,
// the work events it fires, the text it fails with, the lines it logs; and
// bodies whose bytes tell where they belong.
#pragma once

#include "routines/http/body_sink.h"
#include "routines/http/http_client.h"
#include "routines/support/support_log.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tzl::test
{

// The User-Agent line every request carries.
inline const std::string UA = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

class StringSink : public http::BodySink
{
public:
    void write(const char *data, std::size_t size) override { text.append(data, size); }
    void restart() override
    {
        text.clear();
        ++restarts;
    }
    std::string text;
    int restarts = 0;
};

// Records the work events as "b<total>", "w<count>" and "e".
struct EventLog {
    std::vector<std::string> events;

    void attach(http::HttpClient &client)
    {
        client.events.begin = [this](std::int64_t total) {
            events.push_back("b" + std::to_string(total));
        };
        client.events.work = [this](std::int64_t count) {
            events.push_back("w" + std::to_string(count));
        };
        client.events.end = [this] {
            events.push_back("e");
        };
    }
};

// Keeps every line of the support log.
class RecordingLog final : public support::SupportLog
{
public:
    void write(std::string_view event) noexcept override { lines.emplace_back(event); }
    std::vector<std::string> lines;
};

// The text a GET fails with, or "(no failure)".
inline std::string failureOf(http::HttpClient &client, const std::string &url, http::BodySink &sink)
{
    try {
        client.get(url, sink);
    } catch (const http::HttpError &e) {
        return e.what();
    }
    return "(no failure)";
}

inline std::string failureOf(http::HttpClient &client, const std::string &url)
{
    StringSink sink;
    return failureOf(client, url, sink);
}

// n bytes of the alphabet over and over: a piece of it shows where it
// stood in the whole.
inline std::string bodyOf(std::size_t n)
{
    std::string body(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        body[i] = static_cast<char>('a' + i % 26);
    return body;
}

// The bytes cut into pieces of the size, the last one shorter.
inline std::vector<std::string> piecesOf(const std::string &bytes, std::size_t size)
{
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < bytes.size(); at += size)
        pieces.push_back(bytes.substr(at, size));
    return pieces;
}

// n characters of filler, for lines of a chosen length.
inline std::string pad(std::size_t n)
{
    return std::string(n, 'a');
}

// The text with every "{port}" replaced by the port.
inline std::string withPort(std::string text, std::uint16_t port)
{
    const std::string mark = "{port}";
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, mark.size(), std::to_string(port));
    return text;
}

// Sends the client's requests through the proxy on 127.0.0.1 at the port;
// with a user, under Basic authentication with the password. Without one
// the authentication settings stay as they are.
inline void useProxy(http::HttpClient &client, std::uint16_t port, const std::string &user = {},
                     const std::string &password = {})
{
    client.proxyParams.proxyServer = "127.0.0.1";
    client.proxyParams.proxyPort = port;
    if (user.empty())
        return;
    client.proxyParams.basicAuthentication = true;
    client.proxyParams.proxyUsername = user;
    client.proxyParams.proxyPassword = password;
}

} // namespace tzl::test
