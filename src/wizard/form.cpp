// SPDX-License-Identifier: MIT
#include "wizard/form.h"

#include "wizard/wizard.h"

#include <algorithm>
#include <stdexcept>

namespace tzl::wizard::form
{

namespace
{

using C = Control;
using K = Kind;
using F = Font;
using R = Role;

// The four pages share this one place in the window: 4 + 394 gives a right edge of 398, and 6 +
// 218 a bottom edge of 224. What a page holds is placed from the page's own corner, so its room
// runs from 0 to 394 and from 0 to 218; the lower band of the Choice page, 147 + 71, ends exactly
// there.
constexpr Rect PageArea{4, 6, 394, 218};

// The room of a one-line label.
constexpr Rect at(int left, int top, int width, int height)
{
    // Panels, pictures, the bar and the clip are placed through this too. The top may be negative,
    // as the clip's -8 is; nothing is clamped here.
    return Rect{left, top, width, height};
}
// One size for every button, so a row of them is spaced by its left edges alone. The Welcome
// page's button at (310, 188) ends at 385 and 213, inside the page's 394 by 218.
constexpr Rect button(int left, int top)
{
    return Rect{left, top, 75, 25};
}
// Only the width varies, since it has to hold the caption. The box at (8, 164) ends at 181, clear
// of the buttons that start at 192.
constexpr Rect checkBox(int left, int top, int width)
{
    return Rect{left, top, width, 17};
}
// The label of an edit box stands 5 pixels lower than the box, which brings its text level with
// the text typed: the box at 35 has its label at 40, the one at 64 has it at 69. Move the two
// together.
constexpr Rect edit(int left, int top)
{
    return Rect{left, top, 294, 19};
}

// The progress texts before a transfer has said anything.
constexpr const char *Blank = "establishing connection  ";

// clang-format off
constexpr Entry Table[] = {
    // The pages in the page control's order; the Welcome page is the last.
    {C::ChoicePage, "choicePage", Page::Choice, C::Window, K::Page, PageArea, "", F::Page, 0, R::Pane, ""},
    {C::ProgressPage, "progressPage", Page::Progress, C::Window, K::Page, PageArea, "", F::Page, 0, R::Pane, ""},
    {C::ProxyPage, "proxyPage", Page::Proxy, C::Window, K::Page, PageArea, "", F::Page, 0, R::Pane, ""},
    {C::WelcomePage, "welcomePage", Page::Welcome, C::Window, K::Page, PageArea, "", F::Page, 0, R::Pane, ""},

    // Welcome page.
    {C::WelcomeTitleLabel, "welcomeTitleLabel", Page::Welcome, C::WelcomePage, K::Label,
     at(8, 0, 378, 32), "Zolvane pre-installer.", F::Title, 0, R::StaticText, ""},
    {C::WelcomeSubtitleLabel, "welcomeSubtitleLabel", Page::Welcome, C::WelcomePage, K::Label,
     at(8, 32, 378, 24), "Welcome to Zolvane setup.", F::Subtitle, 0, R::StaticText, ""},
    {C::WelcomeTextLabel, "welcomeTextLabel", Page::Welcome, C::WelcomePage, K::WrappedLabel,
     at(8, 56, 363, 132), "", F::Page, 0, R::StaticText, "", Content::WelcomeText},
    {C::ContinueButton, "continueButton", Page::Welcome, C::WelcomePage, K::Button,
     button(310, 188), "&Continue", F::Page, 1, R::Button, ""},

    // Choice page. The containers in tab order: the upper area, the lower
    // band, the line between them.
    {C::ChoiceUpperPanel, "choiceUpperPanel", Page::Choice, C::ChoicePage, K::Panel,
     at(0, 0, 394, 146), "", F::Page, 0, R::Pane, ""},
    {C::ChoiceLowerPanel, "choiceLowerPanel", Page::Choice, C::ChoicePage, K::Panel,
     at(0, 147, 394, 71), "", F::Page, 0, R::Pane, ""},
    {C::ChoiceDividerLine, "choiceDividerLine", Page::Choice, C::ChoicePage, K::Line,
     at(0, 146, 394, 1), "", F::Page, 0, R::None, ""},
    {C::SaveButton, "saveButton", Page::Choice, C::ChoiceUpperPanel, K::Button,
     button(218, 120), "Save", F::Page, 1, R::Button, ""},
    {C::RunButton, "runButton", Page::Choice, C::ChoiceUpperPanel, K::Button,
     button(128, 120), "Run", F::Page, 2, R::Button, ""},
    {C::ChoiceCancelButton, "choiceCancelButton", Page::Choice, C::ChoiceUpperPanel, K::Button,
     button(306, 120), "Cancel", F::Page, 3, R::Button, ""},
    {C::QuestionLabel, "questionLabel", Page::Choice, C::ChoiceUpperPanel, K::Label,
     at(16, 12, 378, 36), "Do you want to run or save the setup file after download?",
     F::Question, 0, R::StaticText, ""},
    // The file's type is spelt out beside this icon, which only decorates.
    {C::FileTypeIcon, "fileTypeIcon", Page::Choice, C::ChoiceUpperPanel, K::Picture,
     at(32, 56, 32, 32), "", F::Page, 0, R::None, ""},
    {C::NameHeadingLabel, "nameHeadingLabel", Page::Choice, C::ChoiceUpperPanel, K::Label,
     at(88, 48, 48, 18), "Name:", F::Page, 0, R::StaticText, ""},
    {C::TypeHeadingLabel, "typeHeadingLabel", Page::Choice, C::ChoiceUpperPanel, K::Label,
     at(88, 66, 48, 18), "Type:", F::Page, 0, R::StaticText, ""},
    {C::FromHeadingLabel, "fromHeadingLabel", Page::Choice, C::ChoiceUpperPanel, K::Label,
     at(88, 84, 48, 18), "From:", F::Page, 0, R::StaticText, ""},
    {C::FileNameLabel, "fileNameLabel", Page::Choice, C::ChoiceUpperPanel, K::Label,
     at(136, 48, 258, 18), "tarnwick.exe", F::Page, 0, R::StaticText, ""},
    {C::FileTypeLabel, "fileTypeLabel", Page::Choice, C::ChoiceUpperPanel, K::Label,
     at(136, 66, 258, 18), "Application", F::Page, 0, R::StaticText, ""},
    {C::FromSiteLabel, "fromSiteLabel", Page::Choice, C::ChoiceUpperPanel, K::Label,
     at(136, 84, 258, 18), "", F::Page, 0, R::StaticText, "", Content::SiteLine},
    // It stands for the program the text beside it names.
    {C::ProgramIcon, "programIcon", Page::Choice, C::ChoiceLowerPanel, K::Picture,
     at(16, 20, 32, 32), "", F::Page, 0, R::None, ""},
    {C::ChoiceTextLabel, "choiceTextLabel", Page::Choice, C::ChoiceLowerPanel, K::WrappedLabel,
     at(56, 16, 302, 55),
     "Setup will now download the latest version of Zolvane. You can either save the setup "
     "file to your harddisk or run the setup file directly after download.",
     F::Page, 0, R::StaticText, ""},

    // Progress page. From the top of the stack down: the sign of the
    // transfer's state (the tick over the globe) and the state text, both
    // over the file-copy clip, which plays only while the bar moves.
    {C::TransferSignPanel, "transferSignPanel", Page::Progress, C::ProgressPage, K::Panel,
     at(16, 12, 32, 32), "", F::Page, 0, R::Pane, ""},
    {C::CompleteSign, "completeSign", Page::Progress, C::TransferSignPanel, K::Picture,
     at(0, 0, 32, 32), "", F::Page, 0, R::Graphic, "Download complete"},
    {C::DownloadingSign, "downloadingSign", Page::Progress, C::TransferSignPanel, K::Picture,
     at(0, 0, 32, 32), "", F::Page, 0, R::Graphic, "Downloading"},
    {C::TransferStateLabel, "transferStateLabel", Page::Progress, C::ProgressPage, K::Label,
     at(64, 24, 322, 18), "Download Completed", F::Page, 0, R::StaticText, ""},
    {C::FileCopyAnimation, "fileCopyAnimation", Page::Progress, C::ProgressPage, K::Animation,
     at(8, -8, 272, 60), "", F::Page, 0, R::None, ""},
    {C::SavingHeadingLabel, "savingHeadingLabel", Page::Progress, C::ProgressPage, K::Label,
     at(8, 58, 378, 14), "Saving:", F::Page, 0, R::StaticText, ""},
    {C::SavingFromLabel, "savingFromLabel", Page::Progress, C::ProgressPage, K::Label,
     at(8, 72, 378, 16), Blank, F::Page, 0, R::StaticText, ""},
    {C::ProgressBar, "progressBar", Page::Progress, C::ProgressPage, K::ProgressBar,
     at(8, 88, 372, 14), "", F::Page, 0, R::ProgressBar, "Download progress"},
    {C::TimeLeftHeadingLabel, "timeLeftHeadingLabel", Page::Progress, C::ProgressPage, K::Label,
     at(8, 106, 112, 18), "Estimated time left:", F::Page, 0, R::StaticText, ""},
    {C::TimeLeftLabel, "timeLeftLabel", Page::Progress, C::ProgressPage, K::Label,
     at(120, 106, 266, 18), "establishing connection", F::Page, 0, R::StaticText, ""},
    {C::SavingToHeadingLabel, "savingToHeadingLabel", Page::Progress, C::ProgressPage, K::Label,
     at(8, 124, 112, 18), "Download to:", F::Page, 0, R::StaticText, ""},
    {C::SavingToLabel, "savingToLabel", Page::Progress, C::ProgressPage, K::Label,
     at(120, 124, 266, 18), Blank, F::Page, 0, R::StaticText, ""},
    {C::RateHeadingLabel, "rateHeadingLabel", Page::Progress, C::ProgressPage, K::Label,
     at(8, 142, 112, 18), "Transfer rate:", F::Page, 0, R::StaticText, ""},
    {C::TransferRateLabel, "transferRateLabel", Page::Progress, C::ProgressPage, K::Label,
     at(120, 142, 266, 18), Blank, F::Page, 0, R::StaticText, ""},
    {C::RunSetupButton, "runSetupButton", Page::Progress, C::ProgressPage, K::Button,
     button(128, 192), "&Run Setup", F::Page, 1, R::Button, ""},
    {C::OpenFolderButton, "openFolderButton", Page::Progress, C::ProgressPage, K::Button,
     button(216, 192), "&Open Folder", F::Page, 2, R::Button, ""},
    {C::ProgressButton, "progressButton", Page::Progress, C::ProgressPage, K::Button,
     button(304, 192), "&Cancel", F::Page, 3, R::Button, ""},
    {C::CloseWhenDoneCheckBox, "closeWhenDoneCheckBox", Page::Progress, C::ProgressPage,
     K::CheckBox, checkBox(8, 164, 313), "Close this dialog box when download completes",
     F::Page, 4, R::CheckBox, ""},

    // Proxy page. Each edit box follows its label, which names it.
    {C::UseProxyCheckBox, "useProxyCheckBox", Page::Proxy, C::ProxyPage, K::CheckBox,
     checkBox(8, 8, 257), "Use proxy server for http connections.", F::Page, 1, R::CheckBox, ""},
    {C::ProxyServerLabel, "proxyServerLabel", Page::Proxy, C::ProxyPage, K::Label,
     at(8, 40, 80, 16), "Proxy Server:", F::Page, 0, R::StaticText, ""},
    {C::ProxyServerEdit, "proxyServerEdit", Page::Proxy, C::ProxyPage, K::Edit, edit(88, 35), "",
     F::Page, 2, R::EditableText, ""},
    {C::ProxyPortLabel, "proxyPortLabel", Page::Proxy, C::ProxyPage, K::Label,
     at(8, 69, 80, 16), "Port:", F::Page, 0, R::StaticText, ""},
    {C::ProxyPortEdit, "proxyPortEdit", Page::Proxy, C::ProxyPage, K::Edit, edit(88, 64), "",
     F::Page, 3, R::EditableText, ""},
    {C::ProxyAuthenticationCheckBox, "proxyAuthenticationCheckBox", Page::Proxy, C::ProxyPage,
     K::CheckBox, checkBox(8, 96, 257), "Proxy requires authentication.", F::Page, 4,
     R::CheckBox, ""},
    {C::ProxyUserNameLabel, "proxyUserNameLabel", Page::Proxy, C::ProxyPage, K::Label,
     at(8, 128, 80, 16), "Username:", F::Page, 0, R::StaticText, ""},
    {C::ProxyUserNameEdit, "proxyUserNameEdit", Page::Proxy, C::ProxyPage, K::Edit,
     edit(88, 123), "", F::Page, 5, R::EditableText, ""},
    {C::ProxyPasswordLabel, "proxyPasswordLabel", Page::Proxy, C::ProxyPage, K::Label,
     at(8, 157, 80, 16), "Password:", F::Page, 0, R::StaticText, ""},
    {C::ProxyPasswordEdit, "proxyPasswordEdit", Page::Proxy, C::ProxyPage, K::PasswordEdit,
     edit(88, 152), "", F::Page, 6, R::EditableText, ""},
    {C::ProxyContinueButton, "proxyContinueButton", Page::Proxy, C::ProxyPage, K::Button,
     button(306, 184), "&Continue", F::Page, 7, R::Button, ""},
};
// clang-format on

constexpr Overlap Overlaps[] = {
    // The sign and the state text stand in the clip's corner: the clip
    // plays while neither says anything, and they show when it stops.
    {C::TransferSignPanel, C::FileCopyAnimation},
    {C::TransferStateLabel, C::FileCopyAnimation},
    // One place, one sign at a time.
    {C::CompleteSign, C::DownloadingSign},
};

// The clip's frames have empty rows at the top; it stands 8 pixels above
// the page, which cuts them off.
constexpr Control ReachingOut[] = {C::FileCopyAnimation};

} // namespace

// The span looks into a constant array that lives as long as the program, so entries and their
// texts may be kept by reference. The order of the rows carries meaning beyond the making of the
// controls: accessibleName reads the row in front of an edit box.
std::span<const Entry> controls()
{
    return Table;
}

// Searches the rows from the top, so an id must stand in one row only; a second row with the same
// id would never be found here.
const Entry &entry(Control id)
{
    for (const Entry &e : Table)
        if (e.id == id)
            return e;
    // Control::Window ends here, as it is the parent of the pages but has no row of its own. A
    // caller that climbs from parent to parent has to stop at Window before asking for its entry.
    throw std::out_of_range("no such control in the form");
}

// The two controls of each pair have the same parent, so their rectangles compare without
// conversion. The clip covers 8 to 280 across and -8 to 52 down, the state text 64 to 386 and 24
// to 42: they share 64 to 280 by 24 to 42. The front one also has the earlier row in the table,
// and a new pair must keep to that.
std::span<const Overlap> overlaps()
{
    return Overlaps;
}

std::span<const Control> reachingOut()
{
    return ReachingOut;
}

// Decided by the kind alone, not by whether the control is enabled or visible at the moment. It
// agrees with the table, where the rows of these four kinds have a tab order from 1 and the other
// rows have 0. A new kind counts as not focusable until it is added here.
bool focusable(const Entry &control)
{
    switch (control.kind) {
    case Kind::Button:
    case Kind::CheckBox:
    case Kind::Edit:
    case Kind::PasswordEdit:
        return true;
    default:
        return false;
    }
}

// Works byte by byte, which is sound for UTF-8: the byte of '&' never occurs inside a longer
// character. The caption must not be null; an empty one gives an empty text.
std::string withoutAccessKey(const char *caption)
{
    std::string plain;
    for (const char *c = caption; *c != '\0'; ++c) {
        // A marker is skipped only when something follows it. Without that test a '&' at the very
        // end would move the pointer onto the terminator, and the loop's own step would then carry
        // it past the end of the text. Such a last '&' is kept as it stands.
        if (*c == '&' && c[1] != '\0')
            ++c;
        // After a skipped marker the next byte is added without being looked at again, which is
        // how "&&" becomes a single '&'.
        plain += *c;
    }
    return plain;
}

// The name is worked out from the table, not from what the window shows at the time:
// progressButton is "Cancel" here also after the wizard has set its text to "Close".
std::string accessibleName(const Entry &control)
{
    // A name given in the table wins over whatever the kind would yield, as "Download progress"
    // does for the bar. The field is read without a null test, so a row without a name needs an
    // empty text, not a null pointer.
    if (control.accessibleName[0] != '\0')
        return control.accessibleName;
    switch (control.kind) {
    case Kind::Edit:
    case Kind::PasswordEdit: {
        // The label right in front of it.
        const auto at = std::find_if(Table, std::end(Table),
                                     [&control](const Entry &e) { return e.id == control.id; });
        // The row is looked up by id because the entry passed in may be a copy, which has no
        // neighbours. The first test keeps at[-1] inside the table. For proxyPortEdit the row in
        // front is proxyPortLabel, so the name is "Port:", colon included. An id without a row
        // yields the table's end; the row before that is a button, and the name stays empty.
        if (at != Table && at[-1].kind == Kind::Label)
            return withoutAccessKey(at[-1].caption);
        return {};
    }
    case Kind::Label:
    case Kind::WrappedLabel:
    case Kind::Button:
    case Kind::CheckBox:
        return withoutAccessKey(control.caption);
    default:
        return {};
    }
}

// The wizard is asked only for the two texts it composes itself; for other controls it is not
// touched.
std::string initialText(const Entry &control, const Wizard &wizard)
{
    // Every Content value is listed and there is no default, so a compiler that warns about
    // unhandled enumerators can point here when a value is added.
    switch (control.content) {
    case Content::WelcomeText:
        return wizard.welcomeText();
    case Content::SiteLine:
        // Stands only until the wizard's windowShown has picked the mirror of the day and sets
        // Text::FromSite.
        return wizard.siteTextBeforeShow();
    case Content::Caption:
        break;
    }
    // The access-key marker stays in, unlike in accessibleName: "&Continue" goes out as it is, for
    // the view to interpret.
    return control.caption;
}

} // namespace tzl::wizard::form
