// SPDX-License-Identifier: MIT
// The session's folder (the runtime folder, or one per display in the
// temporary folder), and the claim of its one window: the first start holds
// it, a second is told so and its request reaches the first, and the window
// is free again once the first is gone.
#include "platform/session/one_instance.h"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

using tzl::platform::SessionClaim;
using tzl::platform::sessionFolder;
using tzl::platform::test::ScratchFolder;

using Environment = std::map<std::string, std::string>;

std::optional<std::string> session(const Environment &variables)
{
    return sessionFolder([&variables](const char *name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end())
            return std::nullopt;
        return found->second;
    });
}

unsigned modeOf(const std::string &path)
{
    struct stat status {
    };
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::string perDisplay(const ScratchFolder &temp, const std::string &displayPart)
{
    return temp / ("tarnwick_setup-" + std::to_string(::getuid()) + displayPart);
}

TEST(SessionFolder, TheRuntimeFolderWhenItIsTheUsersAlone)
{
    const ScratchFolder temp;
    const std::string runtime = temp / "runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    EXPECT_EQ(session({{"XDG_RUNTIME_DIR", runtime}, {"TMPDIR", temp.path()}, {"DISPLAY", ":0"}}),
              runtime);
}

TEST(SessionFolder, OnePerDisplayWhenTheRuntimeFolderWillNotDo)
{
    const ScratchFolder temp;
    const std::string open = temp / "open", link = temp / "link";
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    ASSERT_EQ(::symlink((temp / "private").c_str(), link.c_str()), 0);
    ASSERT_EQ(::mkdir((temp / "private").c_str(), 0700), 0);
    // Each of these runtime folders is passed over for the display's folder.
    const struct {
        const char *name;
        std::optional<std::string> runtime;
    } cases[] = {
        {"unset", std::nullopt}, {"empty", std::string()},      {"others may enter it", open},
        {"a link", link},        {"missing", temp / "missing"}, {"relative", "runtime"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Environment variables{{"TMPDIR", temp.path()}, {"DISPLAY", "host/x:10.0"}};
        if (c.runtime)
            variables["XDG_RUNTIME_DIR"] = *c.runtime;
        const std::string expected = perDisplay(temp, "-host_x_10.0");
        EXPECT_EQ(session(variables), expected);
        EXPECT_EQ(modeOf(expected), 0700u);
    }
    // Displays do not share a folder; without a display there is one.
    EXPECT_EQ(session({{"TMPDIR", temp.path()}, {"DISPLAY", ":1"}}), perDisplay(temp, "-_1"));
    EXPECT_EQ(session({{"TMPDIR", temp.path()}}), perDisplay(temp, ""));
}

TEST(SessionFolder, TheDisplaysFolderIsTheUsersOwn)
{
    const ScratchFolder temp;
    const Environment variables{{"TMPDIR", temp.path()}, {"DISPLAY", ":7"}};
    const std::string folder = perDisplay(temp, "-_7");

    // One of ours that others could enter is closed to them.
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(session(variables), folder);
    EXPECT_EQ(modeOf(folder), 0700u);
    ASSERT_EQ(::rmdir(folder.c_str()), 0);

    // A link planted at its name is refused, and what it points to is left
    // as it was.
    const std::string elsewhere = temp / "elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    EXPECT_EQ(session(variables), std::nullopt);
    EXPECT_EQ(modeOf(elsewhere), 0755u);
    ASSERT_EQ(::unlink(folder.c_str()), 0);

    // So is a file there.
    tzl::platform::test::writeAll(folder, "not a folder");
    EXPECT_EQ(session(variables), std::nullopt);
}

// Sends raw bytes to the first window's socket, as another program of the
// user might.
void sendToSocket(const std::string &folder, const std::string &bytes)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder + "/tarnwick_setup.socket";
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    if (!bytes.empty())
        ASSERT_EQ(::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    ::close(s);
}

TEST(SessionClaim, TheFirstHoldsTheWindowAndHearsTheSecond)
{
    const ScratchFolder session;
    SessionClaim first = SessionClaim::claim(session.path());
    ASSERT_EQ(first.outcome(), SessionClaim::Outcome::First) << first.reason;
    ASSERT_TRUE(first.window);
    EXPECT_GE(first.window->socket(), 0);
    EXPECT_FALSE(first.window->takeRequest()) << "no request waits yet";

    // The lock is per open file: a second claim in this process finds it
    // held as another process would.
    const SessionClaim second = SessionClaim::claim(session.path());
    EXPECT_EQ(second.outcome(), SessionClaim::Outcome::Another);
    EXPECT_FALSE(second.window);
    EXPECT_TRUE(first.window->takeRequest());
    EXPECT_FALSE(first.window->takeRequest()) << "one request, taken once";

    // What is not the request does not bring the window forward.
    for (const std::string bytes : {"", "back\n", "front", "frontfrontfront\n"}) {
        SCOPED_TRACE(bytes);
        sendToSocket(session.path(), bytes);
        EXPECT_FALSE(first.window->takeRequest());
    }
    EXPECT_EQ(modeOf(session / "tarnwick_setup.lock") & 077, 0u);

    // Once the first is gone, the next start holds the window, over the
    // socket the first left behind had it ended without its clean-up.
    first.window.reset();
    EXPECT_NE(::access((session / "tarnwick_setup.socket").c_str(), F_OK), 0);
    SessionClaim third = SessionClaim::claim(session.path());
    ASSERT_EQ(third.outcome(), SessionClaim::Outcome::First) << third.reason;
    third.window.reset();
    {
        // A socket file left by a window that was killed.
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = session / "tarnwick_setup.socket";
        std::copy(path.begin(), path.end(), address.sun_path);
        ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
        ::close(s);
    }
    const SessionClaim fourth = SessionClaim::claim(session.path());
    EXPECT_EQ(fourth.outcome(), SessionClaim::Outcome::First) << fourth.reason;
}

TEST(SessionClaim, ALinkAtTheLocksNameIsNotFollowed)
{
    const ScratchFolder session;
    const std::string target = session / "target";
    tzl::platform::test::writeAll(target, "theirs");
    ASSERT_EQ(::symlink(target.c_str(), (session / "tarnwick_setup.lock").c_str()), 0);
    const SessionClaim claim = SessionClaim::claim(session.path());
    EXPECT_EQ(claim.outcome(), SessionClaim::Outcome::Unavailable);
    EXPECT_FALSE(claim.reason.empty());
    EXPECT_EQ(tzl::platform::test::readAll(target), "theirs");
}

} // namespace
