// SPDX-License-Identifier: MIT
// The shell requests on freedesktop systems, carried out by xdg-open (or
// another opener with the same command line and exit statuses).
#if defined(_WIN32)
#error "shell_posix.cpp is for POSIX systems; Windows builds shell_win.cpp"
#endif

#include "platform/shell/shell.h"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tzl::platform
{

using launch::ShellResult;
using launch::ShowCommand;

namespace
{

using Clock = std::chrono::steady_clock;

// xdg-open's exit status for "the file does not exist"; 1 (bad command
// line), 3 (a required tool is missing) and 4 (the action failed) all mean
// that nothing could carry the request out.
constexpr int OpenerFileNotFound = 2;

// Done when the path names something of the wanted kind, else the result
// that says why not.
ShellResult checkPath(const std::string &path, bool mustBeFolder)
{
    struct stat info {
    };
    if (::stat(path.c_str(), &info) != 0) {
        switch (errno) {
        case ENOENT:
            return mustBeFolder ? ShellResult::PathNotFound : ShellResult::FileNotFound;
        case EACCES:
            return ShellResult::AccessDenied;
        default: // ENOTDIR, ENAMETOOLONG, ELOOP: the way there is broken
            return ShellResult::PathNotFound;
        }
    }
    if (mustBeFolder && !S_ISDIR(info.st_mode))
        return ShellResult::PathNotFound;
    return ShellResult::Done;
}

// The path as the opener gets it. An absolute path stays as it is; a
// relative one gets "./" in front, so that "-x" is no option and "http:y"
// no address to the opener.
std::string argumentFor(const std::string &path)
{
    if (path.front() == '/')
        return path;
    return "./" + path;
}

ShellResult resultOf(int status)
{
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        if (code == 0)
            return ShellResult::Done;
        if (code == OpenerFileNotFound)
            return ShellResult::FileNotFound;
    }
    return ShellResult::NoAssociation;
}

class OpenerShell : public launch::Shell
{
public:
    OpenerShell(std::string opener, std::chrono::milliseconds wait)
        : opener_(std::move(opener)), wait_(wait)
    {
    }
    ~OpenerShell() override { reapEnded(); }
    OpenerShell(const OpenerShell &) = delete;
    OpenerShell &operator=(const OpenerShell &) = delete;

    ShellResult open(const std::string &file, const std::string &parameters,
                     const std::string &defaultFolder, ShowCommand show) override
    {
        (void)parameters;
        (void)show;
        reapEnded();
        if (const ShellResult failure = checkFileIn(file, defaultFolder);
            failure != ShellResult::Done)
            return failure;
        return run(argumentFor(file), defaultFolder);
    }

    launch::FinishedRun runToEnd(const std::string &file, const std::vector<std::string> &arguments,
                                 const std::string &folder) override
    {
        reapEnded();
        // The opener's command line holds the file alone.
        if (!arguments.empty())
            return {ShellResult::Failed, 0};
        if (const ShellResult failure = checkFileIn(file, folder); failure != ShellResult::Done)
            return {failure, 0};
        const pid_t child = start(argumentFor(file), folder);
        if (child < 0)
            return {ShellResult::NoAssociation, 0};
        return {ShellResult::Done, waitToEnd(child)};
    }

    ShellResult explore(const std::string &folder) override
    {
        reapEnded();
        if (folder.empty())
            return ShellResult::PathNotFound;
        if (const ShellResult failure = checkPath(folder, true); failure != ShellResult::Done)
            return failure;
        return run(argumentFor(folder), {});
    }

private:
    // Done when the file can be started in the folder (the current one when
    // empty), else the result that says why not.
    static ShellResult checkFileIn(const std::string &file, const std::string &folder)
    {
        if (file.empty())
            return ShellResult::FileNotFound;
        if (!folder.empty()) {
            if (const ShellResult failure = checkPath(folder, true); failure != ShellResult::Done)
                return failure;
        }
        // A relative name is found where the opener runs: in the folder
        // when there is one.
        const bool relative = file.front() != '/';
        const std::string where = relative && !folder.empty() ? folder + "/" + file : file;
        return checkPath(where, false);
    }

    // Runs "<opener> <argument>" in the folder (the current one when
    // empty) and returns the result its exit status stands for.
    ShellResult run(const std::string &argument, const std::string &folder)
    {
        const pid_t child = start(argument, folder);
        if (child < 0)
            return ShellResult::NoAssociation;
        return waitFor(child);
    }

    // Starts "<opener> <argument>" in the folder (the current one when
    // empty); the child's process id, or -1 when it cannot be started.
    pid_t start(const std::string &argument, const std::string &folder)
    {
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        if (::posix_spawn_file_actions_init(&actions) != 0)
            return -1;
        if (::posix_spawnattr_init(&attributes) != 0) {
            ::posix_spawn_file_actions_destroy(&actions);
            return -1;
        }

        // The opener talks to nobody through our terminal or pipes.
        bool ready =
            ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) ==
                0 &&
            ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) ==
                0 &&
            ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO) == 0;
        if (ready && !folder.empty())
            ready = ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0;

        // Signals that this process ignores or blocks would stay ignored or
        // blocked in the opener and in the program it starts.
        sigset_t none;
        sigset_t all;
        ::sigemptyset(&none);
        ::sigfillset(&all);
        if (ready)
            ready = ::posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                    ::posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
                    ::posix_spawnattr_setflags(&attributes,
                                               POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;

        // The argument vector goes to the program as it is: no command
        // interpreter sees the path, so none of its characters can change
        // what runs.
        std::string program = opener_;
        std::string path = argument;
        char *arguments[] = {program.data(), path.data(), nullptr};
        pid_t child = -1;
        const int spawned = ready ? ::posix_spawnp(&child, program.c_str(), &actions, &attributes,
                                                   arguments, environ)
                                  : -1;
        ::posix_spawnattr_destroy(&attributes);
        ::posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? child : -1;
    }

    // Waits up to wait_ for the child in short slices (no SIGCHLD handler,
    // which would be process-wide).
    ShellResult waitFor(pid_t child)
    {
        const auto deadline = Clock::now() + wait_;
        auto slice = std::chrono::milliseconds(1);
        for (;;) {
            int status = 0;
            const pid_t ended = ::waitpid(child, &status, WNOHANG);
            if (ended == child)
                return resultOf(status);
            if (ended < 0) {
                if (errno == EINTR)
                    continue;
                // ECHILD: someone else reaped it (SIGCHLD set to be
                // ignored); the opener did start, its status is lost.
                return ShellResult::Done;
            }
            const auto now = Clock::now();
            if (now >= deadline) {
                unfinished_.push_back(child);
                return ShellResult::Done;
            }
            std::this_thread::sleep_for(std::min<Clock::duration>(slice, deadline - now));
            slice = std::min(slice * 2, std::chrono::milliseconds(20));
        }
    }

    // Waits, without a limit, until the child has ended, and returns its
    // exit status; one that a signal ended gives 128 and the signal's
    // number, as a command interpreter reports it.
    static int waitToEnd(pid_t child)
    {
        int status = 0;
        pid_t ended;
        do {
            ended = ::waitpid(child, &status, 0);
        } while (ended < 0 && errno == EINTR);
        // ECHILD: someone else reaped it (SIGCHLD set to be ignored); the
        // opener did run, its status is lost.
        if (ended != child)
            return 0;
        if (WIFSIGNALED(status))
            return 128 + WTERMSIG(status);
        return WEXITSTATUS(status);
    }

    // Reaps the openers that outlived their wait and have ended since, so
    // that they do not stay behind as zombies.
    void reapEnded()
    {
        std::erase_if(unfinished_, [](pid_t child) {
            int status = 0;
            pid_t ended;
            do {
                ended = ::waitpid(child, &status, WNOHANG);
            } while (ended < 0 && errno == EINTR);
            return ended != 0;
        });
    }

    std::string opener_;
    std::chrono::milliseconds wait_;
    std::vector<pid_t> unfinished_;
};

} // namespace

std::unique_ptr<launch::Shell> makeOpenerShell(std::string opener, std::chrono::milliseconds wait)
{
    return std::make_unique<OpenerShell>(std::move(opener), wait);
}

std::unique_ptr<launch::Shell> makePlatformShell()
{
    return makeOpenerShell("xdg-open");
}

} // namespace tzl::platform
