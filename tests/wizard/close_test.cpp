// SPDX-License-Identifier: MIT
// A close is always obeyed: whatever runs when the user closes the window
// is cancelled, nothing is verified or started after it, and the program
// ends once the handler it came in has unwound.
#include "wizard/wizard_rig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace tzl;
using tzl::test::Reply;
using wizard::Activity;

namespace
{

const std::string Body = test::pattern(120000);

// The file with a strong validator, so that a cut one would ask for the rest.
std::string head()
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body.size()) +
           "\r\nETag: \"v1\"\r\n\r\n";
}

// A signature check that lets the test act while it runs; like the real
// one, it pumps nothing.
class CheckThatActs : public test::FakeSignatureCheck
{
public:
    launch::SignatureResult check(const std::string &path) override
    {
        if (during)
            during();
        return FakeSignatureCheck::check(path);
    }
    std::function<void()> during;
};

enum class Moment { Discovery, Block, WaitBeforeAttempt, Check };

struct Row {
    const char *name;
    Moment moment;
    Activity closedDuring;
    // The requests the site saw: discovery's, then the download's.
    std::size_t requests;
    std::string caption; // the caption the window shows last
    bool partKept;
};

class CloseDuring : public ::testing::TestWithParam<Row>
{
};

TEST_P(CloseDuring, EndsWhatRunsStartsNothingAndEndsTheProgram)
{
    const Row &row = GetParam();
    test::WizardRig rig;
    auto check = std::make_shared<CheckThatActs>();
    rig.services.signatureCheck = check;
    std::optional<Activity> closedDuring;
    const auto close = [&] {
        closedDuring = rig.wizard->transfer().activity;
        rig.wizard->closeRequested();
        // Nothing ends while the handler that runs has not unwound.
        EXPECT_EQ(rig.view.programEnds, 0);
    };
    // A close the window holds until its next pump, as a close box clicked
    // during the check waits in the queue.
    bool closePending = false;

    if (row.moment == Moment::Discovery) {
        rig.start();
        // The mirror file's reply never comes.
        rig.server.expect(Reply::raw("HTTP/1.1 200 OK\r\n").stall());
        rig.view.onPump = [&] {
            if (!closedDuring)
                close();
        };
        rig.wizard->continueClicked();
        EXPECT_TRUE(rig.view.boxes.empty()) << "a closed window has nothing to tell";
        EXPECT_EQ(rig.view.page, wizard::Page::Welcome);
    } else {
        rig.toChoicePage();
        switch (row.moment) {
        case Moment::Block:
            rig.server.expect(Reply::inPieces(Body, 6));
            rig.view.whenBlockShown(close);
            break;
        case Moment::WaitBeforeAttempt:
            rig.server.expect(Reply::raw(head() + Body.substr(0, 50000)).close());
            rig.view.onPump = [&] {
                if (!closedDuring && rig.wizard->transfer().activity == Activity::WaitBeforeAttempt)
                    close();
            };
            break;
        case Moment::Check:
            rig.server.expect(Reply::raw(head() + Body));
            check->during = [&] {
                closePending = true;
            };
            rig.view.onPump = [&] {
                if (closePending && !closedDuring)
                    close();
            };
            break;
        case Moment::Discovery:
            break;
        }
        rig.wizard->runClicked();
        EXPECT_TRUE(rig.view.boxes.empty());
    }

    EXPECT_EQ(closedDuring, row.closedDuring);
    EXPECT_EQ(rig.view.programEnds, 1);
    EXPECT_EQ(rig.server.requests().size(), row.requests);
    EXPECT_TRUE(rig.shell->calls.empty()) << "a closed window started something";
    EXPECT_EQ(rig.view.caption, row.caption);
    EXPECT_EQ(!rig.runFolder().empty() && test::fileExists(rig.runFile("tarnwick.exe.part")),
              row.partKept);
    EXPECT_EQ(rig.wizard->transfer().activity, Activity::Idle);
    EXPECT_FALSE(rig.view.secondTimerRunning);
}

INSTANTIATE_TEST_SUITE_P(
    Wizard, CloseDuring,
    ::testing::Values(
        // Nothing else is asked of the site: no counter request.
        Row{"Discovery", Moment::Discovery, Activity::Discovery, 1, "File Download - Zolvane",
            false},
        Row{"Download", Moment::Block, Activity::Attempt, 3, "Download cancelled", true},
        Row{"WaitBeforeAnotherAttempt", Moment::WaitBeforeAttempt, Activity::WaitBeforeAttempt, 3,
            "Download cancelled", true},
        // The check takes no input; the close is seen before the start.
        Row{"CheckOfTheSignature", Moment::Check, Activity::CheckAndStart, 3, "Download complete",
            false}),
    [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// Without anything running the program ends at once; the box that closes
// the window after a complete download is no user's close: the file is
// still started first.
TEST(Close, WhenIdleEndsAtOnceAndTheBoxsCloseStillStartsTheFile)
{
    {
        test::WizardRig rig;
        rig.start();
        rig.wizard->closeRequested();
        EXPECT_EQ(rig.view.programEnds, 1);
        EXPECT_TRUE(rig.server.requests().empty());
    }
    test::WizardRig rig;
    rig.toChoicePage();
    rig.server.expect(Reply::raw(head() + Body));
    rig.wizard->autoCloseToggled(true);
    rig.view.onPump = [&] {
        EXPECT_EQ(rig.view.programEnds, 0);
    };
    rig.wizard->runClicked();
    EXPECT_EQ(rig.shell->calls.size(), 1u);
    EXPECT_EQ(rig.view.caption, "Download complete");
    EXPECT_EQ(rig.view.programEnds, 1);
}

} // namespace
