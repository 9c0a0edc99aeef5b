// SPDX-License-Identifier: MIT
// What the wizard takes from outside, so that tests can hand in their own.
#pragma once

#include "platform/files/temp_folder.h"
#include "platform/locale/local_date.h"
#include "platform/net/platform_proxy_sign_on.h"
#include "platform/net/system_proxy.h"
#include "platform/net/tcp_socket.h"
#include "platform/shell/shell.h"
#include "platform/signature/platform_signature_check.h"
#include "platform/tls/tls_transport.h"
#include "routines/http/secure_channel.h"
#include "routines/http/transport.h"
#include "routines/launch/signature_check.h"
#include "routines/sites/sites.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tzl::wizard
{

struct WizardServices {
    // The two download sites; a test points them at its own server.
    sites::SiteSettings sites = sites::buildSiteSettings();
    // The local date; the mirror of the day is chosen from it.
    std::function<std::chrono::year_month_day()> today = [] {
        return platform::localDate();
    };
    // The temporary-files folder as the system reports it.
    std::function<std::string()> tempFolder = [] {
        return platform::temporaryFolder();
    };
    // The connection the HTTP client talks over.
    std::function<std::unique_ptr<http::Transport>()> transport = [] {
        return platform::makePlatformTransport();
    };
    // Where a request goes while the Proxy page names no proxy: the
    // system's proxy for the address (the environment, then the system's
    // settings). Empty: the site itself; a test that must not depend on the
    // machine's settings leaves it so.
    std::function<proxy::SystemRoute(const std::string &address, const proxy::RouteTarget &target,
                                     std::chrono::steady_clock::time_point deadline,
                                     const http::WaitHook &hook)>
        systemProxy = platform::systemRouteFor;
    // Signs on at a proxy that asks for Negotiate or NTLM; null: Basic only.
    std::shared_ptr<http::ProxySignOn> proxySignOn = platform::makePlatformProxySignOn();
    // TLS for https addresses; null: they fail.
    std::shared_ptr<http::SecureChannel> secureChannel = platform::makePlatformSecureChannel();
    // Starts a file or shows a folder.
    std::shared_ptr<platform::Shell> shell = platform::makePlatformShell();
    // Verifies a downloaded file before it is started.
    std::shared_ptr<launch::SignatureCheck> signatureCheck =
        platform::makePlatformSignatureCheck(platform::buildSigningTrust());
    // A silent peer ends a request in a failure after this long.
    std::chrono::milliseconds readTimeout = std::chrono::seconds(60);
    // The clock the seconds of a transfer, and the waits before another
    // attempt, are read from.
    std::function<std::chrono::steady_clock::time_point()> clock = [] {
        return std::chrono::steady_clock::now();
    };
    // Lets this much time pass: the wait before another attempt goes in
    // slices of it, the window answering between them. A test moves its
    // clock instead.
    std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds slice) {
        std::this_thread::sleep_for(slice);
    };
};

} // namespace tzl::wizard
