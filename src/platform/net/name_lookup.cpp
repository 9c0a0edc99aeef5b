// SPDX-License-Identifier: MIT
// The system resolvers block without a deadline and without a way to run
// anything in between, which would freeze the file-copy clip and stretch
// the connect timeout by however long the lookup takes. So the lookup runs
// on a helper thread and the caller waits for it in slices.
//
// A thread rather than the asynchronous resolver calls of each OS:
// - one scheme for every OS, and for the lookups tests hand in, which block
//   just like the system's;
// - getaddrinfo_a exists in glibc only, and gai_cancel cannot stop a
//   request already under way: its request block must outlive the call
//   all the same, the very problem a detached thread solves;
// - GetAddrInfoEx with an overlapped request and a timeout needs Windows 8,
//   and Wine, where the Windows build is tested, may not carry it through.
// The price is that a lookup cannot be stopped: at the deadline the thread
// is left to finish on its own, later, keeping alive what it uses (see
// PendingLookup). The resolvers give up by themselves after a while, so
// threads left behind by lookups that timed out do not pile up without end.
#include "platform/net/name_lookup.h"

#include "platform/net/wait_texts.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tzl::platform
{

namespace
{

using http::TransportError;

using Clock = std::chrono::steady_clock;
// The caller's hook runs between slices this long, as in a socket's waits.
constexpr std::chrono::milliseconds Slice = http::WaitHookInterval;

// What the helper thread hands over. Owned together by the waiting caller
// and the thread, so that whichever lets go last frees it: the caller may
// have returned at its deadline long before the answer comes.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    NameLookupResult result;
};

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
                                      Clock::time_point deadline, std::chrono::milliseconds timeout,
                                      const http::WaitHook &hook)
{
    auto pending = std::make_shared<PendingLookup>();
    try {
        // The thread gets its own copies of the lookup and the name: the
        // caller's may be gone by the time it is done.
        std::thread([pending, lookup, host] {
            NameLookupResult result = runLookup(lookup, host);
            const std::lock_guard<std::mutex> lock(pending->mutex);
            pending->result = std::move(result);
            pending->done = true;
            pending->answered.notify_all();
        }).detach();
    } catch (const std::system_error &e) {
        throw TransportError(
            TransportError::Kind::Other,
            resolveFailure(host, std::string("no thread for the lookup (") + e.what() + ")"));
    }

    std::unique_lock<std::mutex> lock(pending->mutex);
    for (;;) {
        const auto now = Clock::now();
        if (!pending->done && now >= deadline)
            throw TransportError(TransportError::Kind::TimedOut,
                                 resolveFailure(host, "timed out after " + secondsText(timeout)));
        if (!pending->done)
            pending->answered.wait_until(lock, std::min(deadline, now + Slice),
                                         [&] { return pending->done; });
        if (pending->done)
            break;
        // The hook runs without the lock, so that an answer arriving
        // meanwhile is not held up.
        lock.unlock();
        if (hook)
            hook();
        lock.lock();
    }
    NameLookupResult result = std::move(pending->result);
    lock.unlock();

    if (result.addresses.empty())
        throw TransportError(
            TransportError::Kind::NotFound,
            resolveFailure(host, result.failure.empty() ? "no address found" : result.failure));
    return std::move(result.addresses);
}

} // namespace tzl::platform
