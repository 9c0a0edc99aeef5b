// SPDX-License-Identifier: MIT
// Wordings the connection's failures share on every OS.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tzl::platform
{

// "60 s", "0.5 s", "1.25 s": a timeout as the failure texts give it.
inline std::string secondsText(std::chrono::milliseconds ms)
{
    const auto count = ms.count();
    std::string text = std::to_string(count / 1000);
    if (count % 1000 != 0) {
        std::string fraction = std::to_string(count % 1000);
        fraction.insert(0, 3 - fraction.size(), '0');
        while (fraction.back() == '0')
            fraction.pop_back();
        text += '.' + fraction;
    }
    return text + " s";
}

inline std::string endpointText(const std::string &host, std::uint16_t port)
{
    return host + ":" + std::to_string(port);
}

} // namespace tzl::platform
