// SPDX-License-Identifier: MIT
// Stand-ins that tests hand to the wizard: a shell that records what
// it is asked, and a signature check with a verdict of the test's choosing.
#pragma once

#include "routines/launch/shell.h"
#include "routines/launch/signature_check.h"
#include "routines/support/support_log.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tzl::test
{

class RecordingShell : public launch::Shell
{
public:
    struct Call {
        std::string verb; // "open" or "explore"
        std::string file;
        std::string parameters;
        std::string folder;
        launch::ShowCommand show = launch::ShowCommand::Normal;
        void *owner = nullptr; // the owner window when the request was made
    };

    launch::ShellResult open(const std::string &file, const std::string &parameters,
                             const std::string &defaultFolder, launch::ShowCommand show) override
    {
        calls.push_back({"open", file, parameters, defaultFolder, show, owner});
        if (onCall)
            onCall();
        return result;
    }
    launch::ShellResult explore(const std::string &folder) override
    {
        calls.push_back({"explore", folder, {}, {}, launch::ShowCommand::Normal, owner});
        if (onCall)
            onCall();
        return result;
    }
    launch::FinishedRun runToEnd(const std::string &file, const std::vector<std::string> &arguments,
                                 const std::string &folder) override
    {
        std::string joined;
        for (const std::string &argument : arguments)
            joined += (joined.empty() ? "" : " ") + argument;
        calls.push_back({"run", file, joined, folder, launch::ShowCommand::Normal, owner});
        if (onCall)
            onCall();
        return {result, exitCode};
    }
    void setOwnerWindow(void *nativeWindow) override { owner = nativeWindow; }

    std::vector<Call> calls;
    void *owner = nullptr;
    launch::ShellResult result = launch::ShellResult::Done;
    // The exit code of a program run to its end.
    int exitCode = 0;
    std::function<void()> onCall;
};

class FakeSignatureCheck : public launch::SignatureCheck
{
public:
    launch::SignatureResult check(const std::string &path) override
    {
        checked.push_back(path);
        return verdict;
    }

    std::vector<std::string> checked;
    launch::SignatureResult verdict{true, authenticode::Verdict::Ok, "The signature is valid.",
                                    "Zolvane Test Publisher", nullptr};
};

// A support log that keeps its lines.
class RecordingLog : public support::SupportLog
{
public:
    void write(std::string_view event) noexcept override
    {
        try {
            lines.emplace_back(event);
        } catch (...) {
        }
    }
    // Whether a line is exactly this one.
    bool has(const std::string &line) const
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Whether a line starts so.
    bool hasStarting(const std::string &start) const
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string &line) { return line.rfind(start, 0) == 0; });
    }
    std::vector<std::string> lines;
};

} // namespace tzl::test
