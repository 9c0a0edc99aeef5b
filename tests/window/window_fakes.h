// SPDX-License-Identifier: MIT
// Stand-ins that window tests hand to the window: a shell that records what
// it is asked, and a signature check with a verdict of the test's choosing.
#pragma once

#include "platform/shell/shell.h"
#include "routines/launch/signature_check.h"

#include <functional>
#include <string>
#include <vector>

namespace tzl::test
{

class RecordingShell : public platform::Shell
{
public:
    struct Call {
        std::string verb; // "open" or "explore"
        std::string file;
        std::string parameters;
        std::string folder;
        int showCommand = 0;
    };

    int open(const std::string &file, const std::string &parameters,
             const std::string &defaultFolder, int showCommand) override
    {
        calls.push_back({"open", file, parameters, defaultFolder, showCommand});
        if (onCall)
            onCall();
        return result;
    }
    int explore(const std::string &folder) override
    {
        calls.push_back({"explore", folder, {}, {}, platform::ShowNormal});
        if (onCall)
            onCall();
        return result;
    }

    std::vector<Call> calls;
    int result = platform::CarriedOut;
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
                                    "Zolvane Test Publisher"};
};

} // namespace tzl::test
