// SPDX-License-Identifier: MIT
// Pages, captions, the Proxy page's round trip, the ways to close and a
// handler that fails, against the wizard.
#include "wizard/wizard_rig.h"

#include <stdexcept>
#include <string>

using namespace tzl;
using tzl::test::Reply;
using tzl::wizard::Page;

namespace
{

// The rows share one wizard and their order counts: entering Progress sets no caption, so its row
// expects the Proxy caption that the row before it left. Moved up behind Choice, it would have to
// expect "File Download - Zolvane".
TEST(Pages, EachPageNamesItselfInTheCaptionWhenEnteredButProgress)
{
    test::WizardRig rig;
    rig.start();
    // Before any page is entered: the caption of the first show.
    EXPECT_EQ(rig.view.caption, "File Download - Zolvane");
    EXPECT_EQ(rig.view.page, Page::Welcome);
    const struct {
        Page page;
        const char *caption;
    } rows[] = {{Page::Welcome, "Welcome to Setup - Zolvane"},
                {Page::Choice, "File Download - Zolvane"},
                {Page::Proxy, "Proxy Settings - Zolvane"},
                {Page::Progress, "Proxy Settings - Zolvane"}}; // as the page before left it
    for (const auto &row : rows) {
        rig.wizard->pageEntered(row.page);
        EXPECT_EQ(rig.view.caption, row.caption);
    }
}

TEST(ProxyPage, ContinueReturnsToThePageItWasOpenedFrom)
{
    for (const Page from : {Page::Welcome, Page::Choice, Page::Progress}) {
        SCOPED_TRACE(static_cast<int>(from));
        // A new rig for each starting page, so that no return page or menu state carries over from
        // the round before.
        test::WizardRig rig;
        rig.start();
        rig.wizard->showPage(from);

        rig.wizard->proxyPageRequested();
        EXPECT_EQ(rig.view.page, Page::Proxy);
        EXPECT_EQ(rig.wizard->returnPage(), from);
        EXPECT_FALSE(rig.view.menusEnabled);

        rig.wizard->proxyContinueClicked();
        EXPECT_EQ(rig.view.page, from);
        EXPECT_EQ(rig.wizard->page(), from);
        EXPECT_TRUE(rig.view.menusEnabled);
    }
}

TEST(Closing, EveryWayToCloseEndsTheProgramOnceAndStopsTheTimer)
{
    const struct {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing; each gets the
        // rig that the loop below has made and started.
        void (*close)(test::WizardRig &);
    } rows[] = {
        {"File > Close or the close box",
         [](test::WizardRig &rig) {
             rig.wizard->closeRequested();
         }},
        {"Cancel on the Choice page",
         [](test::WizardRig &rig) {
             rig.toChoicePage();
             rig.wizard->choiceCancelClicked();
         }},
        {"the close box over the Proxy page",
         [](test::WizardRig &rig) {
             rig.wizard->proxyPageRequested();
             rig.wizard->closeRequested();
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        test::WizardRig rig;
        rig.start();
        // Set by hand, as no row starts a transfer that would need the timer. The check for false
        // after closing thus shows that closing stopped it.
        rig.view.secondTimerRunning = true;
        row.close(rig);
        // An exact count, so a way to close that ended the program twice would fail as well as one
        // that never did.
        EXPECT_EQ(rig.view.programEnds, 1);
        EXPECT_FALSE(rig.view.secondTimerRunning);
    }
}

TEST(Failures, AFailureThatEscapesAHandlerEndsInOneBoxAndTheWizardGoesOn)
{
    test::WizardRig rig;
    // The exception leaves the handler from inside runClicked, and its what() text is what the box
    // has to show unchanged.
    rig.services.tempFolder = []() -> std::string {
        throw std::runtime_error("The temporary folder cannot be read");
    };
    rig.toChoicePage();
    rig.wizard->runClicked();
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].kind, test::RecordingView::Box::UnexpectedFailure);
    EXPECT_EQ(rig.view.boxes[0].text, "The temporary folder cannot be read");
    // Nothing was asked of the site, and the user may choose again.
    EXPECT_EQ(rig.server.requests().size(), 2u);
    EXPECT_EQ(rig.view.page, Page::Choice);
    EXPECT_EQ(rig.view.programEnds, 0);
    // With no answer from the save dialog, saveClicked gets as far as proposing a name, which is
    // enough to show that the handlers still work. The box count stays at 1, so this click adds no
    // failure of its own.
    rig.view.saveAnswer.reset();
    rig.wizard->saveClicked();
    EXPECT_EQ(rig.view.proposedSaveName, "tarnwick.exe");
    EXPECT_EQ(rig.view.boxes.size(), 1u);
}

} // namespace
