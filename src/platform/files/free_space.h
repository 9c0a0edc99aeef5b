// SPDX-License-Identifier: MIT
// How much room a folder has for this user's files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tzl::platform
{

// The bytes that this user may still write on the file system that holds
// the folder (POSIX: the blocks left to unprivileged users, so the root's
// reserve does not count; Windows: what is left to the caller, after any
// disk quota). Nothing when the system cannot tell, as for a folder that
// does not exist or an empty path. Never throws.
std::optional<std::int64_t> freeSpace(const std::string &folder);

} // namespace tzl::platform
