// SPDX-License-Identifier: MIT
// A handshake with a proxy whose steps the system's security library takes
// (GSSAPI, SSPI), each on a helper thread under the deadline: a Kerberos
// ticket may have to be asked of a domain controller that does not answer.
#pragma once

#include "platform/net/helper_thread.h"
#include "routines/http/proxy_sign_on.h"
#include "routines/http/request_writer.h"

#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace tzl::platform
{

// State holds what the library keeps of the handshake and takes a step:
// std::optional<std::string> step(const std::string &input, bool first),
// the next token raw, or nothing. It is shared with the helper thread, which
// may outlive the handshake when the deadline passes.
template <class State> class ThreadedHandshake : public http::ProxyHandshake
{
public:
    explicit ThreadedHandshake(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::optional<std::string> next(std::string_view proxyToken,
                                    std::chrono::steady_clock::time_point deadline,
                                    const http::WaitHook &hook) override
    {
        if (!state_)
            return std::nullopt;
        std::string input;
        if (!proxyToken.empty()) {
            auto decoded = http::base64Decode(proxyToken);
            if (!decoded)
                return std::nullopt;
            input = std::move(*decoded);
        }
        std::optional<std::optional<std::string>> answer;
        try {
            answer = runOnHelperThread<std::optional<std::string>>(
                [state = state_, input = std::move(input), first = proxyToken.empty()] {
                    return state->step(input, first);
                },
                deadline, hook);
        } catch (const std::system_error &) {
            return std::nullopt;
        }
        if (!answer || !*answer) {
            // Out of time or refused: the handshake goes no further.
            state_.reset();
            return std::nullopt;
        }
        return http::base64Encode(**answer);
    }

private:
    std::shared_ptr<State> state_;
};

} // namespace tzl::platform
