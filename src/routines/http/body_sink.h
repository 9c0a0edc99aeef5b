// SPDX-License-Identifier: MIT
// Where a reply body goes as it arrives.
#pragma once

#include <cstddef>

namespace tzl::http
{

// Receives a reply body as it arrives (a 2xx body only; error bodies are
// read into memory and never reach the sink).
class BodySink
{
public:
    virtual ~BodySink() = default;
    virtual void write(const char *data, std::size_t size) = 0;
    // Drops everything written so far: the body starts over from its first
    // byte. A sink that cannot start over fails here.
    virtual void restart() = 0;
};

} // namespace tzl::http
