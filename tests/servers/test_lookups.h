// SPDX-License-Identifier: MIT
// Name lookups for TcpSocket that stand in for a resolver: one that answers
// late, one that answers only when the test lets it. They run on the
// socket's helper thread, so everything they use is captured by value or
// shared.
#pragma once

#include "platform/net/tcp_socket.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tzl::test
{

// Answers `address` for `name` after the delay; any other name does not
// resolve.
inline platform::NameLookup slowLookup(std::string name, std::chrono::milliseconds delay,
                                       std::string address = "127.0.0.1")
{
    return [name = std::move(name), delay,
            address = std::move(address)](const std::string &host) -> platform::NameLookupResult {
        std::this_thread::sleep_for(delay);
        if (host == name)
            return {{address}, {}};
        return {{}, "unknown to this test"};
    };
}

// A lookup that blocks until released, then answers 127.0.0.1. It tells
// when every copy of it is gone, that is when the socket and the helper
// thread have both let go of it: the thread drops its copy only after it
// has handed its answer over, so from then on nothing of the lookup runs.
class StuckLookup
{
public:
    StuckLookup() = default;
    ~StuckLookup() { release(); } // no thread stays blocked after the test
    StuckLookup(const StuckLookup &) = delete;
    StuckLookup &operator=(const StuckLookup &) = delete;

    platform::NameLookup lookup()
    {
        auto token = std::make_shared<int>(0);
        token_ = token;
        return [gate = gate_, token](const std::string &) -> platform::NameLookupResult {
            std::unique_lock<std::mutex> lock(gate->mutex);
            ++gate->calls;
            gate->changed.wait(lock, [&] { return gate->open; });
            return {{"127.0.0.1"}, {}};
        };
    }

    void release()
    {
        const std::lock_guard<std::mutex> lock(gate_->mutex);
        gate_->open = true;
        gate_->changed.notify_all();
    }

    int calls() const
    {
        const std::lock_guard<std::mutex> lock(gate_->mutex);
        return gate_->calls;
    }

    // Waits up to the limit for every copy of the lookup to be gone.
    bool letGo(std::chrono::milliseconds limit) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!token_.expired()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int calls = 0;
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::weak_ptr<int> token_;
};

} // namespace tzl::test
