// SPDX-License-Identifier: MIT
// The Windows build has no TLS of its own yet: an https address fails at
// once with a clear text, and nothing reaches the network.
#include "routines/http/http_client.h"

#include "platform/net/tcp_socket.h"
#include "platform/tls/tls_transport.h"

#include "servers/scripted_server.h"

#include <gtest/gtest.h>

#include <string>

using tzl::http::HttpClient;
using tzl::http::HttpError;
using tzl::platform::makePlatformSecureChannel;
using tzl::platform::makePlatformTransport;
using tzl::test::ScriptedServer;

namespace
{

TEST(HttpsOnWindows, FailsWithAClearTextBeforeAnyConnection)
{
    ScriptedServer server;
    ASSERT_EQ(makePlatformSecureChannel(), nullptr);
    ASSERT_EQ(makePlatformSecureChannel("-----BEGIN CERTIFICATE-----"), nullptr);
    HttpClient client(makePlatformTransport(), makePlatformSecureChannel());
    try {
        client.get("https://127.0.0.1:" + std::to_string(server.port()) + "/setup.exe");
        FAIL() << "no failure";
    } catch (const HttpError &e) {
        EXPECT_STREQ(e.what(), "HTTPS is not supported in this build");
    }
    EXPECT_EQ(server.connectionCount(), 0);
}

} // namespace
