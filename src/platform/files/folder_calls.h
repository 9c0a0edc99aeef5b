// SPDX-License-Identifier: MIT
// The system calls under makeFolder(). folders.cpp holds the one algorithm
// (the walk up to the first folder that exists, and down again making each,
// and the failure texts); folders_posix.cpp and folders_win.cpp make these
// calls on their OS and sort its error codes into the outcomes below.
#pragma once

#include <string>

namespace tzl::platform::folder_calls
{

enum class Outcome {
    Made,          // the folder was made
    Exists,        // something is at the name already: a folder or not
    ParentMissing, // the folder above it is missing, or is no folder
    Failed,        // anything else; the reason says what
};

struct MakeResult {
    Outcome outcome = Outcome::Made;
    // With Failed: the system's reason.
    std::string reason;
};

// Makes the one folder at the path, with the default permissions.
MakeResult makeOne(const std::string &path);

// Whether a folder, or a link to one, is at the path.
bool isFolder(const std::string &path);

// The folder above the path (by the system's separators); empty when the
// path has none above it (a root, a name alone).
std::string parentOf(const std::string &path);

} // namespace tzl::platform::folder_calls
