// SPDX-License-Identifier: MIT
// A descriptor closed when it goes out of scope, unless it was handed over.
#pragma once

#if defined(_WIN32)
#error "descriptor_guard_posix.h is for POSIX systems; Windows has handle_guard_win.h"
#endif

#include <unistd.h>

namespace tzl::platform
{

class DescriptorGuard
{
public:
    explicit DescriptorGuard(int fd) : fd_(fd) {}
    ~DescriptorGuard()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    DescriptorGuard(const DescriptorGuard &) = delete;
    DescriptorGuard &operator=(const DescriptorGuard &) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

} // namespace tzl::platform
