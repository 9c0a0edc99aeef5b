// SPDX-License-Identifier: MIT
// The file a download is written into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "routines/http/body_sink.h"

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

// The file a download is written into: created anew, or emptied when it
// exists, opened for reading and writing and shared with nobody while it is
// open. write() appends the bytes, in the order given.
//
// The folder may be shared with other users (/tmp), so the file must be one
// that nobody else can point elsewhere or read along: the last component is
// never followed when it is a link (symbolic link, reparse point), and the
// file is refused unless it is a plain file of its own with no other name.
// Its permissions are narrowed to the owner (POSIX: 0600, no execute bit).
// A file that another program holds open (POSIX: flock; Windows: any open
// without sharing) is refused before it is emptied.
class TargetFile : public http::BodySink
{
public:
    // Creates the file, or empties it when it exists. Throws TargetFileError.
    explicit TargetFile(const std::string &path);
    // Closes; never throws.
    ~TargetFile() override;
    TargetFile(const TargetFile &) = delete;
    TargetFile &operator=(const TargetFile &) = delete;

    // Appends all bytes. Throws TargetFileError naming the path on a failure
    // (disk full, the file closed).
    void write(const char *data, std::size_t size) override;

    // Closes the file; nothing is buffered in the process, so every byte
    // written is then in the file. Throws TargetFileError on a failure;
    // later calls do nothing.
    void close();

    const std::string &path() const { return path_; }

private:
    std::string path_;
    std::intptr_t handle_; // a file descriptor or a HANDLE; -1 when closed
};

} // namespace tzl::platform
