// SPDX-License-Identifier: MIT
// Files and folders that no other account can touch, on Windows: owned by
// the user, with an access list of their own (nothing inherited from the
// folder above) that grants the user, SYSTEM and the Administrators group,
// so that a setup that elevates can still read its file, and nobody else.
#pragma once

#if !defined(_WIN32)
#error "private_access_win.h is for Windows"
#endif

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace tzl::platform
{

struct LocalFreer {
    void operator()(void *memory) const { ::LocalFree(memory); }
};

// The SID of the account this process runs as, in a buffer of its own;
// empty when the process's token cannot be read.
std::vector<BYTE> currentUserSid();

// The security descriptor of a new private file (or folder, whose entries
// then pass on to what is made inside); null when it cannot be built.
std::unique_ptr<void, LocalFreer> privateDescriptor(bool folder);

// Whether the file or folder open at the handle (with READ_CONTROL) is
// owned by this process's user, or by the owner the process gives what it
// makes (the Administrators group, when it runs elevated). Says why not in
// reason.
bool ownedByThisUser(HANDLE handle, std::string &reason);

// Gives the file open at the handle (with WRITE_DAC) the private access
// list, replacing the one it has; false when that fails.
bool makePrivate(HANDLE handle);

} // namespace tzl::platform
