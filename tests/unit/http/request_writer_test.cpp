// SPDX-License-Identifier: MIT
// Address parsing and the request bytes, without a network.
#include "routines/http/request_writer.h"
#include "routines/http/url.h"

#include <gtest/gtest.h>

using namespace tzl::http;

namespace
{

TEST(Base64, Rfc4648TestVectors)
{
    // RFC 4648, section 10, plus the lone colon of empty credentials.
    const std::pair<const char *, const char *> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {":", "Og=="},
    };
    for (const auto &[in, out] : vectors)
        EXPECT_EQ(base64Encode(in), out) << in;
    // Bytes above 0x7f (a code-page password) and the characters that map to
    // the last two letters of the alphabet.
    EXPECT_EQ(base64Encode("\xfb\xff\xbf"), "+/+/");
}

TEST(Url, TakesAnAbsoluteAddressApart)
{
    struct Case {
        const char *text;
        const char *scheme;
        const char *host;
        int port;
        const char *target;
    };
    const Case cases[] = {
        {"http://www.example.test/updates/zlv_mirror1.txt", "http", "www.example.test", 80,
         "/updates/zlv_mirror1.txt"},
        {"HTTP://Example.Test:8780/a?b=c", "http", "Example.Test", 8780, "/a?b=c"},
        {"http://example.test", "http", "example.test", 80, "/"},
        {"http://example.test?x=1", "http", "example.test", 80, "/?x=1"},
        {"http://example.test:80/x#part", "http", "example.test", 80, "/x"},
        {"http://[::1]:8080/x", "http", "[::1]", 8080, "/x"},
        {"http://127.0.0.1:65535/", "http", "127.0.0.1", 65535, "/"},
        {"https://www.example.test/dl/setup.exe", "https", "www.example.test", 443,
         "/dl/setup.exe"},
        {"HTTPS://Example.Test:8443?x=1#top", "https", "Example.Test", 8443, "/?x=1"},
        {"hTTpS://[::1]", "https", "[::1]", 443, "/"},
        // Each scheme has its own default port; the other's is just a port.
        {"https://example.test:80/", "https", "example.test", 80, "/"},
        {"http://example.test:443/", "http", "example.test", 443, "/"},
    };
    for (const auto &c : cases) {
        const Url url = parseUrl(c.text);
        EXPECT_EQ(url.scheme, c.scheme) << c.text;
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(url.pathAndQuery, c.target) << c.text;
    }
    EXPECT_EQ(parseUrl("http://[::1]:8080/").hostForResolver(), "::1");
}

TEST(RequestWriter, HostCarriesThePortOnlyWhenItIsNot80)
{
    RequestOptions direct;
    direct.userAgent = "UA";
    EXPECT_EQ(writeGetRequest(parseUrl("http://www.example.test/f.exe"), direct),
              "GET /f.exe HTTP/1.1\r\nContent-Type: text/html\r\nHost: www.example.test\r\n"
              "Accept: text/html, */*\r\nUser-Agent: UA\r\n\r\n");
    EXPECT_EQ(writeGetRequest(parseUrl("http://www.example.test:8780/f.exe"), direct),
              "GET /f.exe HTTP/1.1\r\nContent-Type: text/html\r\nHost: www.example.test:8780\r\n"
              "Accept: text/html, */*\r\nUser-Agent: UA\r\n\r\n");
}

TEST(RequestWriter, HostLeavesOutOnlyTheDefaultPortOfTheScheme)
{
    RequestOptions direct;
    direct.userAgent = "UA";
    const std::pair<const char *, const char *> cases[] = {
        {"https://www.example.test/f.exe", "www.example.test"},
        {"https://www.example.test:443/f.exe", "www.example.test"},
        {"https://www.example.test:8443/f.exe", "www.example.test:8443"},
        {"https://www.example.test:80/f.exe", "www.example.test:80"},
        {"http://www.example.test:443/f.exe", "www.example.test:443"},
        {"https://[::1]/f.exe", "[::1]"},
    };
    for (const auto &[address, host] : cases) {
        // Inside TLS the request is byte for byte the one of http.
        EXPECT_EQ(writeGetRequest(parseUrl(address), direct),
                  std::string("GET /f.exe HTTP/1.1\r\nContent-Type: text/html\r\nHost: ") + host +
                      "\r\nAccept: text/html, */*\r\nUser-Agent: UA\r\n\r\n")
            << address;
    }
}

TEST(RequestWriter, ConnectNamesHostAndPortAndCarriesTheCredentials)
{
    RequestOptions proxy;
    proxy.viaProxy = true;
    proxy.userAgent = "UA";
    EXPECT_EQ(writeConnectRequest(parseUrl("https://www.example.test/f.exe?x=1"), proxy),
              "CONNECT www.example.test:443 HTTP/1.1\r\nHost: www.example.test:443\r\n"
              "User-Agent: UA\r\n\r\n");
    EXPECT_EQ(writeConnectRequest(parseUrl("https://[::1]:8443/"), proxy),
              "CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\nUser-Agent: UA\r\n\r\n");
    proxy.basicAuthentication = true;
    proxy.proxyUsername = "Aladdin";
    proxy.proxyPassword = "open sesame";
    EXPECT_EQ(writeConnectRequest(parseUrl("https://www.example.test:8443/"), proxy),
              "CONNECT www.example.test:8443 HTTP/1.1\r\nHost: www.example.test:8443\r\n"
              "User-Agent: UA\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
}

TEST(RequestWriter, ProxyFormAlwaysWritesThePort)
{
    RequestOptions proxy;
    proxy.viaProxy = true;
    proxy.userAgent = "UA";
    proxy.basicAuthentication = true;
    proxy.proxyUsername = "u";
    proxy.proxyPassword = "p";
    EXPECT_EQ(writeGetRequest(parseUrl("http://www.example.test/f.exe"), proxy),
              "GET http://www.example.test:80/f.exe HTTP/1.1\r\nContent-Type: text/html\r\n"
              "Host: www.example.test\r\nAccept: text/html, */*\r\nUser-Agent: UA\r\n"
              "Proxy-Authorization: Basic dTpw\r\n\r\n");
}

} // namespace
