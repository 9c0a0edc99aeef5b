// SPDX-License-Identifier: MIT
// The wizard under test: a recording view, a loopback site, a folder of its
// own for the temporary files, a shell that records what it is asked and a
// signature check with a verdict of the test's choosing.
#pragma once

#include "composition/platform_services.h"
#include "platform/files/run_folder.h"
#include "servers/scripted_server.h"
#include "wizard/recording_view.h"
#include "wizard/service_fakes.h"
#include "wizard/test_files.h"
#include "wizard/wizard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace tzl::test
{

// The separator the program joins a folder and a name with.
#ifdef _WIN32
inline constexpr char PathSeparator = '\\';
#else
inline constexpr char PathSeparator = '/';
#endif

class WizardRig
{
public:
    WizardRig()
    {
        services.sites.primaryHost = host();
        // A Monday: the primary site's mirror.
        services.today = [] {
            return std::chrono::year_month_day{std::chrono::year(2026), std::chrono::month(12),
                                               std::chrono::day(14)};
        };
        services.tempFolder = [this] {
            return temp.path();
        };
        services.shell = shell;
        services.signatureCheck = signature;
        services.readTimeout = std::chrono::seconds(10); // a broken test fails, not hangs
        // The scripted site is reached directly, whatever proxy the machine names.
        services.systemProxy = nullptr;
        // The waits before another attempt pass at once: the wizard's clock
        // runs ahead of the steady clock by all that it waited.
        services.clock = [this] {
            return std::chrono::steady_clock::now() + waited;
        };
        services.pause = [this](std::chrono::milliseconds slice) {
            waited += slice;
            now += slice;
        };
    }

    // The seconds of a transfer from a clock that moves only when the test
    // moves it, or the wizard waits; before start().
    void useScriptedClock()
    {
        services.clock = [this] {
            return now;
        };
    }

    // The folder a Run made in the temporary folder, as the program names
    // it; "" before any. A test that has more than one there fails.
    std::string runFolder() const
    {
        std::string found;
        for (const auto &entry : std::filesystem::directory_iterator(temp.path())) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(platform::RunFolderPrefix))
                continue;
            EXPECT_EQ(found, "") << "a second run folder: " << name;
            found = temp.systemPath(name);
        }
        return found;
    }
    // A file in the Run's folder, as the program names it.
    std::string runFile(const std::string &name) const
    {
        return runFolder() + PathSeparator + name;
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }

    // The wizard, shown: the Welcome page with the mirror of the day.
    wizard::Wizard &start()
    {
        wizard = std::make_unique<wizard::Wizard>(view, services, options);
        wizard->windowShown();
        return *wizard;
    }

    // Through Continue to the Choice page, the site naming the file given.
    void toChoicePage(const std::string &fileName = "tarnwick.exe")
    {
        if (!wizard)
            start();
        server.expect(Reply::ok("http://" + host() + "/files/" + fileName));
        server.expect(Reply::ok(""));
        wizard->continueClicked();
        ASSERT_EQ(view.page, wizard::Page::Choice);
    }

    ScriptedServer server;
    ScratchFolder temp;
    std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
    std::shared_ptr<FakeSignatureCheck> signature = std::make_shared<FakeSignatureCheck>();
    RecordingView view;
    // How the run was asked for: at a desk unless a test says otherwise.
    wizard::RunOptions options;
    // The system's services as the program has them, the above put in.
    wizard::WizardServices services = composition::platformServices();
    std::unique_ptr<wizard::Wizard> wizard;
    // The scripted clock's time.
    std::chrono::steady_clock::time_point now =
        std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // All that the wizard waited, in its waits before another attempt.
    std::chrono::milliseconds waited{0};
};

} // namespace tzl::test
