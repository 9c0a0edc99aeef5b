// SPDX-License-Identifier: MIT
// Verifying and starting the downloaded file, Run Setup, Open Folder and
// the error boxes: what the wizard asks of the signature check and the
// shell, and what each box says. The cases with signed fixtures need the
// portable verifier, which a build without OpenSSL (the Windows one, whose
// verifier is the system's) does not have.
#include "platform/shell/shell.h"
#include "wizard/wizard_rig.h"

#ifdef TZL_FIXTURE_VERIFIER
#include "wizard/fixture_signature_check.h"
#endif

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace tzl;
using tzl::test::Reply;
using tzl::wizard::Button;
using tzl::wizard::DownloadMode;
using tzl::wizard::Page;
using tzl::wizard::Text;
using Box = tzl::test::RecordingView::Box;

namespace
{

#ifdef _WIN32
const std::string Separator = "\\";
#else
const std::string Separator = "/";
#endif

#ifdef TZL_FIXTURE_VERIFIER
std::string fixture(const std::string &name)
{
    return test::signingFixture(name);
}

using test::FixtureSignatureCheck;

std::string lowered(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
#endif

// A launch or open failure as its box says it: a line of its own.
std::string crFramed(const std::string &words, const std::string &subject)
{
    return "\r      " + words + " " + subject + ".      \r";
}

class Launch : public testing::Test
{
protected:
    // Continue, then Run or Save; the site names the file given and sends
    // the body whole.
    void download(const std::string &body, bool save, const std::string &name = "tarnwick.exe")
    {
        rig.view.saveAnswer = saveAs;
        rig.toChoicePage(name);
        rig.server.expect(Reply::ok(body));
        if (save)
            wizard().saveClicked();
        else
            wizard().runClicked();
        ASSERT_EQ(rig.view.caption, "Download complete");
    }

#ifdef TZL_FIXTURE_VERIFIER
    // Before download: the file is judged by the real verifier.
    std::shared_ptr<FixtureSignatureCheck> useFixtureVerifier()
    {
        auto check = std::make_shared<FixtureSignatureCheck>();
        rig.services.signatureCheck = check;
        return check;
    }
#endif

    wizard::Wizard &wizard()
    {
        return *rig.wizard;
    }
    // Where Run put a file: in the folder it made.
    std::string runTarget(const std::string &name = "tarnwick.exe") const
    {
        return rig.runFile(name);
    }

    test::WizardRig rig;
    std::string saveAs = rig.temp.file("saved.exe"); // what the save dialog answers
};

#ifdef TZL_FIXTURE_VERIFIER

class SignedFile : public Launch, public testing::WithParamInterface<const char *>
{
};

TEST_P(SignedFile, IsVerifiedAndStartedFromItsFolder)
{
    const std::string body = fixture(GetParam());
    ASSERT_FALSE(body.empty());
    const auto check = useFixtureVerifier();
    download(body, false);

    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_EQ(check->checked, std::vector<std::string>{runTarget()});
    ASSERT_EQ(rig.shell->calls.size(), 1u);
    const test::RecordingShell::Call &call = rig.shell->calls[0];
    EXPECT_EQ(call.verb, "open");
    EXPECT_EQ(call.file, runTarget());
    EXPECT_EQ(call.parameters, "");
    EXPECT_EQ(call.folder, rig.runFolder());
    EXPECT_EQ(call.show, launch::ShowCommand::Show);
    // The Progress page stays, Run Setup and Open Folder disabled.
    EXPECT_EQ(rig.view.page, Page::Progress);
    EXPECT_FALSE(rig.view.enabled[Button::OpenFolder]);
    EXPECT_FALSE(rig.view.enabled[Button::RunSetup]);
    EXPECT_EQ(rig.view.programEnds, 0);
#ifndef _WIN32
    // Nobody else may write the file between the check and the start.
    const auto permissions = std::filesystem::status(runTarget()).permissions();
    EXPECT_EQ(permissions &
                  (std::filesystem::perms::group_write | std::filesystem::perms::others_write),
              std::filesystem::perms::none);
#endif
    // Once the wizard is gone the shell keeps no handle to the window.
    int window = 0;
    rig.shell->setOwnerWindow(&window);
    rig.wizard.reset();
    EXPECT_EQ(rig.shell->owner, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Pe32AndPe32Plus, SignedFile,
                         testing::Values("signed-pe32.exe", "signed-pe32plus.exe"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.index == 0 ? "PE32" : "PE32plus");
                         });

struct RefusedRow {
    const char *name;
    const char *fixture;
    const char *reason; // a part of the verifier's reason
};

class RefusedFile : public Launch, public testing::WithParamInterface<RefusedRow>
{
};

TEST_P(RefusedFile, IsNotStartedAndTheBoxSaysWhy)
{
    const RefusedRow &row = GetParam();
    useFixtureVerifier();
    download(fixture(row.fixture), false);

    EXPECT_TRUE(rig.shell->calls.empty());
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    const Box &box = rig.view.boxes[0];
    EXPECT_EQ(box.kind, Box::Error);
    EXPECT_EQ(box.captionUnder, "Download complete");
    EXPECT_NE(box.text.find(runTarget()), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("not started"), std::string::npos) << box.text;
    EXPECT_NE(lowered(box.text).find(row.reason), std::string::npos) << box.text;
    // The page stays as the transfer left it.
    EXPECT_EQ(rig.view.page, Page::Progress);
    EXPECT_EQ(rig.view.programEnds, 0);
}

INSTANTIATE_TEST_SUITE_P(ChangedForeignAndUnsigned, RefusedFile,
                         testing::Values(RefusedRow{"CodeChanged", "code-byte-changed.exe",
                                                    "changed after it was signed"},
                                         RefusedRow{"OtherKeys", "other-keys.exe", "trust"},
                                         RefusedRow{"Unsigned", "unsigned.exe", "sign"}),
                         [](const testing::TestParamInfo<RefusedRow> &info) {
                             return std::string(info.param.name);
                         });

// A saved file that is gone by the time Run Setup is clicked cannot be
// read by the verifier: the launch message, and nothing started.
TEST_F(Launch, DeletedFileGivesTheLaunchMessage)
{
    useFixtureVerifier();
    download(fixture("signed-pe32.exe"), true);
    ASSERT_TRUE(std::filesystem::remove(saveAs));
    wizard().runSetupClicked();

    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].kind, Box::Error);
    EXPECT_EQ(rig.view.boxes[0].text, crFramed("Unable to execute", saveAs));
    EXPECT_TRUE(rig.shell->calls.empty());
    EXPECT_TRUE(rig.view.enabled[Button::RunSetup]);
}

#endif // TZL_FIXTURE_VERIFIER

// Save starts nothing; each Run Setup verifies the saved file again and
// starts it from its folder, and the button stays for another go.
TEST_F(Launch, RunSetupVerifiesAndStartsTheSavedFileEachTime)
{
    download("MZ", true);
    EXPECT_TRUE(rig.shell->calls.empty());
    EXPECT_TRUE(rig.signature->checked.empty());
    EXPECT_TRUE(rig.view.enabled[Button::RunSetup]);
    wizard().runSetupClicked();
    wizard().runSetupClicked();

    EXPECT_EQ(rig.signature->checked, (std::vector<std::string>{saveAs, saveAs}));
    ASSERT_EQ(rig.shell->calls.size(), 2u);
    for (const auto &call : rig.shell->calls) {
        EXPECT_EQ(call.verb, "open");
        EXPECT_EQ(call.file, saveAs);
        EXPECT_EQ(call.folder, rig.temp.path());
    }
    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_TRUE(rig.view.enabled[Button::RunSetup]);
    EXPECT_EQ(wizard().mode(), DownloadMode::Save);
}

// A saved file whose signature fails when Run Setup is clicked is not
// started either.
TEST_F(Launch, RunSetupRefusesAFileThatFailsTheCheck)
{
    download("MZ", true);
    rig.signature->verdict = {false, authenticode::Verdict::NotSigned, "The file is not signed.",
                              "", nullptr};
    wizard().runSetupClicked();

    EXPECT_TRUE(rig.shell->calls.empty());
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].kind, Box::Error);
    EXPECT_NE(rig.view.boxes[0].text.find("The file is not signed."), std::string::npos)
        << rig.view.boxes[0].text;
}

struct FolderRow {
    const char *name;
    const char *path;
    const char *folder;
};

class OpenFolder : public Launch, public testing::WithParamInterface<FolderRow>
{
};

TEST_P(OpenFolder, ShowsTheFolderOfTheFile)
{
    download("MZ", true);
    wizard().setTargetPath(GetParam().path);
    wizard().openFolderClicked();

    ASSERT_EQ(rig.shell->calls.size(), 1u);
    EXPECT_EQ(rig.shell->calls[0].verb, "explore");
    EXPECT_EQ(rig.shell->calls[0].file, GetParam().folder);
    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_TRUE(rig.view.enabled[Button::OpenFolder]);
}

#ifdef _WIN32
const FolderRow Folders[] = {
    {"InAFolder", "C:\\Users\\user\\setup\\tarnwick.exe", "C:\\Users\\user\\setup"},
    {"InTheRoot", "C:\\tarnwick.exe", "C:\\"},
};
#else
const FolderRow Folders[] = {
    {"InAFolder", "/home/user/setup/tarnwick.exe", "/home/user/setup"},
    {"InTheRoot", "/tarnwick.exe", "/"},
};
#endif

INSTANTIATE_TEST_SUITE_P(InAFolderAndInTheRoot, OpenFolder, testing::ValuesIn(Folders),
                         [](const testing::TestParamInfo<FolderRow> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Launch, ShellFailureGivesTheLaunchMessage)
{
    download("MZ", true);
    rig.shell->result = launch::ShellResult::NoAssociation;
    wizard().runSetupClicked();

    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].kind, Box::Error);
    EXPECT_EQ(rig.view.boxes[0].text, crFramed("Unable to execute", saveAs));
    // The page and the buttons are as before.
    EXPECT_EQ(rig.view.page, Page::Progress);
    EXPECT_EQ(rig.view.caption, "Download complete");
    EXPECT_TRUE(rig.view.enabled[Button::RunSetup]);
    EXPECT_TRUE(rig.view.enabled[Button::OpenFolder]);
    EXPECT_EQ(wizard().mode(), DownloadMode::Save);
}

// A file held since its check that the path no longer leads to, as it was,
// is not started; one that is still the same is, and the hold lasts until
// the start is over.
TEST_F(Launch, AFileChangedSinceItsCheckIsNotStarted)
{
    struct Hold : launch::CheckedFile {
        bool same;
        int &alive;
        Hold(bool unchanged, int &count) : same(unchanged), alive(count) { ++alive; }
        ~Hold() override { --alive; }
        bool unchanged() const override { return same; }
    };
    download("MZ", true);
    int holds = 0;
    int holdsAtTheStart = -1;
    rig.shell->onCall = [&] {
        holdsAtTheStart = holds;
    };

    rig.signature->verdict.held = std::make_shared<Hold>(false, holds);
    wizard().runSetupClicked();
    rig.signature->verdict.held.reset();
    EXPECT_TRUE(rig.shell->calls.empty());
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].kind, Box::Error);
    EXPECT_EQ(rig.view.boxes[0].text, crFramed("Unable to execute", saveAs));
    EXPECT_EQ(holds, 0);

    rig.signature->verdict.held = std::make_shared<Hold>(true, holds);
    wizard().runSetupClicked();
    rig.signature->verdict.held.reset();
    ASSERT_EQ(rig.shell->calls.size(), 1u);
    EXPECT_EQ(holdsAtTheStart, 1);
    EXPECT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(holds, 0);
}

#ifndef _WIN32
// The platform's own shell: the folder is checked before anything is run;
// the opener itself does nothing here.
TEST_F(Launch, DeletedFolderGivesTheOpenMessage)
{
    download("MZ", true);
    wizard().services().shell = platform::makeOpenerShell("/bin/true");
    const std::string gone = rig.temp.file("gone");
    wizard().setTargetPath(gone + "/tarnwick.exe");
    wizard().openFolderClicked();

    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].kind, Box::Error);
    EXPECT_EQ(rig.view.boxes[0].text, crFramed("Unable to open", gone));
}
#endif

// The refusal puts each part in by its own rule: the file as the texts name
// it (a byte that is not UTF-8 as U+FFFD), the reason and the signer as the
// verifier gives them (UTF-8), letters of no one code page among them.
struct RefusalRow {
    const char *name;
    std::string fileName;  // the name's bytes in the address
    std::string shownName; // as the texts name it
    std::string signer;    // UTF-8
};

class Refusal : public Launch, public testing::WithParamInterface<RefusalRow>
{
};

TEST_P(Refusal, NamesTheFileAndTheSignerEachByItsRule)
{
    const RefusalRow &row = GetParam();
    const std::string reason = "The file is signed by \"" + row.signer +
                               "\", not by the expected publisher \"Zolvane Test Publisher\".";
    rig.signature->verdict = {false, authenticode::Verdict::PublisherMismatch, reason, row.signer,
                              nullptr};
    download("MZ", false, row.fileName);

    // The file system got the name's own bytes.
    const std::string path = runTarget(row.fileName);
    EXPECT_EQ(test::fileBytes(path), "MZ");
    EXPECT_EQ(rig.signature->checked, std::vector<std::string>{path});
    EXPECT_TRUE(rig.shell->calls.empty());
    EXPECT_EQ(rig.view.text(Text::FileName), row.shownName);
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].kind, Box::Error);
    EXPECT_EQ(rig.view.boxes[0].text,
              "The file " + runTarget(row.shownName) +
                  " was not started: its code signature did not pass the check. " + reason +
                  " Signer: " + row.signer + ".");
}

const std::string ByteShown = "tarnwi\xEF\xBF\xBDk.exe"; // not UTF-8: U+FFFD
const std::string Umlaut = "Zolvane \xC3\x9Cnternehmen GmbH";
const std::string OutsideTheCodePage = "Zolvane Sp\xC3\xB3\xC5\x82ka z o.o.";

INSTANTIATE_TEST_SUITE_P(
    SignersAndNames, Refusal,
    testing::Values(
        RefusalRow{"Umlaut", "tarnwick.exe", "tarnwick.exe", Umlaut},
        RefusalRow{"OutsideTheCodePage", "tarnwick.exe", "tarnwick.exe", OutsideTheCodePage},
        RefusalRow{"BesideANameByte", "tarnwi\xE9k.exe", ByteShown, OutsideTheCodePage}),
    [](const testing::TestParamInfo<RefusalRow> &info) { return std::string(info.param.name); });

// A saved file that cannot be started, or whose folder cannot be shown, is
// named as the texts name it: a letter in the folder's name (UTF-8 on both
// systems) comes out as that letter. The shell gets the path as it is.
TEST_F(Launch, FailuresNameTheSavedFileAsShown)
{
    const std::string folderBytes = "caf\xC3\xA9";
    const std::string folderShown = "caf\xC3\xA9";
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::path(rig.temp.path()) /
                                                  std::filesystem::path(u8"caf\u00E9")));
    const std::string folder = rig.temp.path() + Separator + folderBytes;
    saveAs = folder + Separator + "saved.exe";
    download("MZ", true);
    EXPECT_EQ(test::fileBytes(saveAs), "MZ");
    EXPECT_EQ(rig.view.text(Text::SavingTo),
              rig.temp.path() + Separator + folderShown + Separator + "saved.exe");

    rig.shell->result = launch::ShellResult::NoAssociation;
    wizard().runSetupClicked();
    wizard().openFolderClicked();
    ASSERT_EQ(rig.shell->calls.size(), 2u);
    EXPECT_EQ(rig.shell->calls[0].file, saveAs);
    EXPECT_EQ(rig.shell->calls[1].file, folder);
    ASSERT_EQ(rig.view.boxes.size(), 2u);
    const std::string shownFolder = rig.temp.path() + Separator + folderShown;
    EXPECT_EQ(rig.view.boxes[0].text,
              crFramed("Unable to execute", shownFolder + Separator + "saved.exe"));
    EXPECT_EQ(rig.view.boxes[1].text, crFramed("Unable to open", shownFolder));
}

} // namespace
