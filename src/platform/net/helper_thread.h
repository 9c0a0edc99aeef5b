// SPDX-License-Identifier: MIT
// A blocking system call the caller waits for the way it waits for the
// network: the call runs on a helper thread, the caller in short slices, its
// hook running between them, until its own deadline.
//
// A thread rather than each OS's asynchronous calls: one scheme for every
// OS and for the calls tests hand in, and the calls that block (a name
// lookup, a proxy lookup that fetches a PAC file) either have no
// asynchronous form or one that cannot be stopped once under way. The price
// is that a call cannot be stopped: at the deadline the thread is left to
// finish on its own, later, keeping alive what it uses. The system calls
// run here give up by themselves after a while, so threads left behind do
// not pile up without end.
#pragma once

#include "routines/http/transport.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tzl::platform
{

// Runs work() on a helper thread and waits for its result until the
// deadline, calling the hook (on the calling thread only) about every
// http::WaitHookInterval meanwhile. Returns the result, or nothing when the
// deadline passed first. What work throws is thrown here; so is what the
// hook throws, and std::system_error when no thread can be started. The
// work gets copies of what it captures: the caller may be gone long before
// it ends.
template <class Result, class Work>
std::optional<Result> runOnHelperThread(Work work, std::chrono::steady_clock::time_point deadline,
                                        const http::WaitHook &hook)
{
    // What the helper thread hands over, owned together by the caller and
    // the thread, so that whichever lets go last frees it.
    struct Pending {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        std::optional<Result> result;
        std::exception_ptr failure;
    };
    auto pending = std::make_shared<Pending>();
    std::thread([pending, work = std::move(work)]() mutable {
        std::optional<Result> result;
        std::exception_ptr failure;
        try {
            result.emplace(work());
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(pending->mutex);
        pending->result = std::move(result);
        pending->failure = failure;
        pending->done = true;
        pending->answered.notify_all();
    }).detach();

    std::unique_lock<std::mutex> lock(pending->mutex);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (!pending->done && now >= deadline)
            return std::nullopt;
        if (!pending->done)
            pending->answered.wait_until(lock, std::min(deadline, now + http::WaitHookInterval),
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
    if (pending->failure)
        std::rethrow_exception(pending->failure);
    return std::move(pending->result);
}

} // namespace tzl::platform
