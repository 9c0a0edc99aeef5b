// SPDX-License-Identifier: MIT
// The file a download is written into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "routines/launch/download_target.h"

namespace tzl::platform
{

// Every failure of the target file. what() names the full path and the
// system's reason, e.g.
// "Cannot create file \"/x/y.exe\": No such file or directory".
class TargetFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The file a download is written into. The bytes go into a sibling part
// file, the path with ".part" appended, which takes the place of the file
// at the path only when the download is complete (commit()): a download
// that fails or is cancelled leaves a file that was there as it was.
//
// The folder may be shared with other users (/tmp), so both files must be
// ones that nobody else can point elsewhere or read along: the last
// component is never followed when it is a link (symbolic link, reparse
// point), and a file is refused unless it is a plain file of its own with
// no other name. A file that another program holds open (POSIX: flock;
// Windows: any open without sharing) is refused as well. The file at the
// path is only checked by these rules and left untouched; the part file is
// created anew, or emptied only after the same checks when one is left from
// an earlier run, its permissions are narrowed to the owner (POSIX: 0600,
// no execute bit), and it is opened for reading and writing and shared with
// nobody until commit() or keepPartial().
class TargetFile : public launch::DownloadTarget
{
public:
    // Checks a file at `path`, then creates or empties the part file.
    // Throws TargetFileError naming the path that failed; a refused file
    // keeps its contents.
    explicit TargetFile(const std::string &path);
    // Closes the part file if it is still open; never throws, and never
    // renames or removes anything.
    ~TargetFile() override;
    TargetFile(const TargetFile &) = delete;
    TargetFile &operator=(const TargetFile &) = delete;

    // Appends all bytes to the part file. Throws TargetFileError naming the
    // part file on a failure (disk full, the file closed).
    void write(const char *data, std::size_t size) override;
    // Empties the part file: the download starts over. Throws
    // TargetFileError naming the part file on a failure.
    void restart() override;

    // The download is complete: closes the part file and puts it in place
    // of the file at path(), replacing one that is there. Throws
    // TargetFileError naming both paths and the system's reason; the part
    // file then keeps what it received and the file at path() is as it was.
    // Once commit() or keepPartial() has been called, both do nothing.
    void commit() override;

    // The download did not complete: closes the part file and removes it
    // when nothing arrived; otherwise it stays, with every byte received.
    // Never throws. Once commit() or keepPartial() has been called, both do
    // nothing.
    void keepPartial() noexcept override;

    // The final path, as given.
    const std::string &path() const { return path_; }
    // Where the bytes go until commit().
    const std::string &partPath() const { return partPath_; }

private:
    std::string path_;
    std::string partPath_;
    std::intptr_t handle_;  // a file descriptor or a HANDLE; -1 when closed
    bool finished_ = false; // commit() or keepPartial() was called
};

} // namespace tzl::platform
