// SPDX-License-Identifier: MIT
// What the target file's tests share on every system: the texts of its
// failures, the blocks a download writes, the run of cases of what lies
// at the target path, or at its part file, before the file is opened, and
// the probes that each system's test defines with what that system shows.
#pragma once

#include "platform/files/target_file.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tzl::platform::test
{

// The text of the failure to open a target file at path.
inline std::string creationFailure(const std::string &path)
{
    try {
        TargetFile file(path);
    } catch (const TargetFileError &error) {
        return error.what();
    }
    ADD_FAILURE() << "a target file was opened at " << path;
    return {};
}

inline std::string refusal(const std::string &path, const std::string &reason)
{
    return "Cannot create file \"" + path + "\": " + reason;
}

// The text of a failed write(), or "written".
inline std::string writeFailure(TargetFile &file, const std::string &bytes)
{
    try {
        file.write(bytes.data(), bytes.size());
    } catch (const TargetFileError &error) {
        return error.what();
    }
    return "written";
}

// The text of a failed commit(), or "committed".
inline std::string commitFailure(TargetFile &file)
{
    try {
        file.commit();
    } catch (const TargetFileError &error) {
        return error.what();
    }
    return "committed";
}

// Writes blocks of the sizes an HTTP body arrives in, with NULs and every
// byte value, an empty block among them; returns what it wrote.
inline std::string writeBlocksOfADownload(TargetFile &file)
{
    std::string written;
    for (const std::size_t size : {1u, 0u, 32768u, 7u, 1u << 20}) {
        std::string block(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            block[i] = static_cast<char>((i * 131 + size) & 0xff);
        file.write(block.data(), block.size());
        written += block;
    }
    return written;
}

// What another program holds on a file while a case runs (a lock, an open
// handle), let go of when the case ends.
class Held
{
public:
    Held() = default;
    explicit Held(std::function<void()> letGo) : letGo_(std::move(letGo)) {}
    ~Held()
    {
        if (letGo_)
            letGo_();
    }
    Held(Held &&other) noexcept : letGo_(std::exchange(other.letGo_, {})) {}
    Held &operator=(Held &&) = delete;
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

private:
    std::function<void()> letGo_;
};

// A case of what lies at a path before the target file is opened: make()
// puts it there and returns what another program holds on it meanwhile.
struct PathCase {
    const char *name;
    std::function<Held(const std::string &path, const ScratchFolder &folder)> make;
    std::string refusal; // the reason the file is refused; empty: accepted
    bool runs = true;    // false where this system cannot show the case
};

// A target file's test: a fresh folder, the target in it and the target's
// part file.
class TargetFileTest : public ::testing::Test
{
protected:
    ScratchFolder folder;
    std::string path = folder / "setup.exe";
    std::string part = path + ".part";
};

// Everything a test can see of the entries of a folder, one line per entry
// in name order: two equal descriptions mean that nothing in the folder was
// created, removed, emptied or changed. An entry named `skip` is left out.
// Each system's test defines it with what that system shows.
std::string describeFolder(const std::string &folder, const std::string &skip = {});

// What lies at a path and both files refuse, by the same rules and with the
// same texts; each system's test defines its own cases.
std::vector<PathCase> refusedCases();
// Files of ours at the target path that the target file accepts and
// replaces at the commit, beside none at all; each system's own.
std::vector<PathCase> acceptedAtTarget();

// True when another program may use the file now: take an exclusive
// lock on it on POSIX, open it on Windows. The target file shares its
// part file with nobody while it is open, and lets both files go after.
bool freeForOthers(const std::string &path);
// Checks that the file is the user's alone: its permission bits on POSIX;
// on Windows a new file takes the folder's access rules and the part file
// is kept from others by its sharing (freeForOthers), so nothing is read.
void expectOwnerOnly(const std::string &path);
// Sets the system's defaults for new files to the most open ones (umask 0
// on POSIX) until it is let go of, so that the file's own access shows.
Held mostOpenDefaults();

// The lines of a description, sorted, each ended.
inline std::string inNameOrder(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    std::string description;
    for (const std::string &line : lines)
        description += line + "\n";
    return description;
}

// Where a case puts what it makes: at the target path, or at the target's
// part file beside a previous download.
enum class At { Target, PartFile };

// Runs each case in a fresh folder whose target is "setup.exe". A refused
// case must name the file it was made at and the reason, and leave the
// folder as it was; an accepted one goes on to `accepted`, with the folder's
// description from before the open.
inline void
checkPathCases(const std::vector<PathCase> &cases, At at,
               const std::function<void(const ScratchFolder &scratch, const std::string &target,
                                        const std::string &before)> &accepted)
{
    for (const PathCase &c : cases) {
        if (!c.runs)
            continue;
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const std::string target = scratch / "setup.exe";
        const std::string madeAt = at == At::Target ? target : target + ".part";
        if (at == At::PartFile)
            writeAll(target, "the previous download");
        const Held held = c.make(madeAt, scratch);
        const std::string before = describeFolder(scratch.path());
        if (c.refusal.empty()) {
            accepted(scratch, target, before);
        } else {
            EXPECT_EQ(creationFailure(target), refusal(madeAt, c.refusal));
            EXPECT_EQ(describeFolder(scratch.path()), before);
        }
    }
}

} // namespace tzl::platform::test
