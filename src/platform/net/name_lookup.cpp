// SPDX-License-Identifier: MIT
// The system resolvers block without a deadline and without a way to run
// anything in between, which would freeze the file-copy clip and stretch
// the connect timeout by however long the lookup takes. So the lookup runs
// on a helper thread (helper_thread.h) and the caller waits for it in
// slices. getaddrinfo_a exists in glibc only, and gai_cancel cannot stop a
// request already under way; GetAddrInfoEx with an overlapped request and a
// timeout needs Windows 8, and Wine, where the Windows build is tested, may
// not carry it through.
#include "platform/net/name_lookup.h"

#include "platform/net/helper_thread.h"
#include "platform/net/wait_texts.h"

#include <exception>
#include <system_error>
#include <utility>

namespace tzl::platform
{

namespace
{

using http::TransportError;

NameLookupResult runLookup(const NameLookup &lookup, const std::string &host)
{
    try {
        return lookup(host);
    } catch (const std::exception &e) {
        return {{}, e.what()};
    } catch (...) {
        return {{}, "the lookup failed"};
    }
}

std::string resolveFailure(const std::string &host, const std::string &reason)
{
    return "Could not resolve host " + host + ": " + reason;
}

} // namespace

std::vector<std::string> lookUpInTime(const NameLookup &lookup, const std::string &host,
                                      std::chrono::steady_clock::time_point deadline,
                                      std::chrono::milliseconds timeout, const http::WaitHook &hook)
{
    std::optional<NameLookupResult> answer;
    try {
        // The thread gets its own copies of the lookup and the name: the
        // caller's may be gone by the time it is done.
        answer = runOnHelperThread<NameLookupResult>(
            [lookup, host] { return runLookup(lookup, host); }, deadline, hook);
    } catch (const std::system_error &e) {
        throw TransportError(
            TransportError::Kind::Other,
            resolveFailure(host, std::string("no thread for the lookup (") + e.what() + ")"));
    }
    if (!answer)
        throw TransportError(TransportError::Kind::TimedOut,
                             resolveFailure(host, "timed out after " + secondsText(timeout)));
    if (answer->addresses.empty())
        throw TransportError(
            TransportError::Kind::NotFound,
            resolveFailure(host, answer->failure.empty() ? "no address found" : answer->failure));
    return std::move(answer->addresses);
}

} // namespace tzl::platform
