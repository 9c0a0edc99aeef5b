// SPDX-License-Identifier: MIT
// The folder a Run downloads into: a new one for each Run, inside the
// temporary folder, so that no file or folder that another account put at
// a fixed name there can stand in the download's way.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tzl::platform
{

// The start of every run folder's name; the rest is random. Folders of
// earlier runs are found by it.
inline constexpr std::string_view RunFolderPrefix = "tarnwick-run-";
// The file inside a run folder that the run holding it keeps locked while
// its process lives (POSIX: flock; Windows: open without sharing).
inline constexpr std::string_view RunFolderLockName = "tarnwick-run.lock";
// A run folder left unchanged for longer than this, and not locked, is
// one that an earlier run left behind.
inline constexpr std::chrono::hours RunFolderLifetime{24};

// A failure to make a run folder; what() names the temporary folder and
// the system's reason.
class RunFolderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Makes a new run folder in `parent` (the temporary folder) and returns its
// path, `parent` joined with a name of RunFolderPrefix and random letters.
// The folder is the current user's alone (POSIX: mode 0700; Windows: an
// access list of its own, not inherited, that grants the user, SYSTEM and
// the Administrators group, so that a setup that elevates can read the
// file). A lock file inside it is held until the process ends.
//
// Before that, the run folders of earlier runs of the same user are
// removed (removeOldRunFolders). Throws RunFolderError when the new folder
// or its lock cannot be made.
std::string makeRunFolder(const std::string &parent);

// Removes the run folders in `parent` that are the current user's, have
// not changed for longer than `lifetime`, and whose lock no process holds.
// Never follows a link: an entry that is a symbolic link or reparse point
// is left alone, as is another user's folder. Inside a folder only plain
// files are removed; a folder with anything else in it stays. Every
// failure leaves the folder in question as it is; nothing is thrown.
void removeOldRunFolders(const std::string &parent,
                         std::chrono::seconds lifetime = RunFolderLifetime);

} // namespace tzl::platform
