// SPDX-License-Identifier: MIT
// Folders that are made for others to read (a layout that a whole site
// installs from), and files removed by name.
#pragma once

#include <stdexcept>
#include <string>

namespace tzl::platform
{

// A folder that cannot be made; what() names the folder asked for, the
// one on the way to it that failed if another, and the system's reason.
class FolderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Makes the folder, and each missing folder above it, with the system's
// default permissions (POSIX: 0777 less the umask; Windows: the access list
// inherited from the folder above), so that others may read what goes in
// it. A folder, or a link to one, already at the name is taken as it is; a
// file at the name, or at the name of a folder above it, is an error.
// Throws FolderError.
void makeFolder(const std::string &folder);

// Removes the file at the path; a link there is removed itself, not what it
// leads to. True when it was removed, or there was none; false when it
// could not be (a folder at the name, no right to). Never throws.
bool removeFile(const std::string &path);

} // namespace tzl::platform
