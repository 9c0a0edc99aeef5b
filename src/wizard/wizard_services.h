// SPDX-License-Identifier: MIT
// What the wizard takes from outside. The program puts the system's services
// together where it starts (composition/platform_services.h); tests hand in
// their own. A service without a value here has none until then.
#pragma once

#include "routines/addressing/addressing.h"
#include "routines/http/proxy_sign_on.h"
#include "routines/http/route.h"
#include "routines/http/secure_channel.h"
#include "routines/http/transport.h"
#include "routines/launch/download_target.h"
#include "routines/launch/shell.h"
#include "routines/launch/signature_check.h"
#include "routines/sites/sites.h"
#include "routines/support/support_log.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tzl::wizard
{

struct WizardServices {
    // The two download sites; a test points them at its own server.
    sites::SiteSettings sites = sites::buildSiteSettings();
    // The local date; the mirror of the day is chosen from it.
    std::function<std::chrono::year_month_day()> today;
    // The temporary-files folder as the system reports it.
    std::function<std::string()> tempFolder;
    // Makes a new folder for one Run inside the given temporary folder, the
    // user's alone, and returns its path; folders that earlier runs left
    // there may go first. Throws a failure that names the folder and the
    // reason when none can be made.
    std::function<std::string(const std::string &tempFolder)> makeRunFolder;
    // Makes the folder, and the folders above it, where missing (a layout's
    // folder, which others may read). Throws a failure that names the
    // folder and the reason.
    std::function<void(const std::string &folder)> makeFolder;
    // Removes a file; false when it could not. Never throws.
    std::function<bool(const std::string &path)> removeFile;
    // The bytes free for this user in the folder; nothing when the system
    // cannot tell, and then no download is refused for its size. Empty: no
    // check.
    std::function<std::optional<std::int64_t>(const std::string &folder)> freeSpace;
    // The support log; null: none.
    std::shared_ptr<support::SupportLog> log;
    // The program and the system, for the first line of the support log.
    std::string programDescription;
    // The rules of the system's paths.
    addressing::PathRules pathRules{addressing::PathStyle::Posix};
    // A path or a name as the system gave it, made fit to be shown (UTF-8).
    std::function<std::string(std::string_view systemBytes)> textAsUtf8;
    // The file a download at the path is written into; made before the
    // request, so that a file that cannot be made sends nothing.
    std::function<std::unique_ptr<launch::DownloadTarget>(const std::string &path)> openTarget;
    // The connection the HTTP client talks over.
    std::function<std::unique_ptr<http::Transport>()> transport;
    // Where a request goes while the Proxy page names no proxy: the
    // system's proxy for the address (the environment, then the system's
    // settings). Empty: the site itself; a test that must not depend on the
    // machine's settings leaves it so.
    http::SystemProxyLookup systemProxy;
    // Signs on at a proxy that asks for Negotiate or NTLM; null: Basic only.
    std::shared_ptr<http::ProxySignOn> proxySignOn;
    // TLS for https addresses; null: they fail.
    std::shared_ptr<http::SecureChannel> secureChannel;
    // Starts a file or shows a folder.
    std::shared_ptr<launch::Shell> shell;
    // Verifies a downloaded file before it is started.
    std::shared_ptr<launch::SignatureCheck> signatureCheck;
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
