// SPDX-License-Identifier: MIT
// The folder for temporary files, where a download that is run at once goes.
#pragma once

#include <string>

namespace tzl::platform
{

// The temporary-files folder exactly as the system reports it: no separator
// is added or removed. POSIX: $TMPDIR when it is set and not empty, else
// "/tmp". Windows: GetTempPathW as UTF-8, normally with a trailing backslash.
// Returns "" when the system cannot report a folder; a name joined to ""
// then names a file in the current directory.
std::string temporaryFolder();

} // namespace tzl::platform
