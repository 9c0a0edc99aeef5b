// SPDX-License-Identifier: MIT
// The four pages' controls, described once for every view: what each control
// is, where it stands at 96 dpi, what it says, in which font, where the Tab
// key takes it and what a screen reader calls it. A view makes its own
// widgets or windows from this table and keeps to itself only what is its
// own: the classes, the painting, the focus mechanics, the scaling.
#pragma once

#include "wizard/wizard_view.h"

#include <span>
#include <string>

namespace tzl::wizard
{

class Wizard;

namespace form
{

// The controls by role. The values are stable (the native view uses them as
// its control ids), and every control from WelcomePage to
// ProxyContinueButton is in the table.
enum class Control : int {
    // What holds the pages: the window's client area.
    Window = 99,
    // Pages and containers.
    WelcomePage = 100,
    ChoicePage,
    ProgressPage,
    ProxyPage,
    ChoiceUpperPanel,
    ChoiceLowerPanel,
    ChoiceDividerLine,
    TransferSignPanel,
    // Welcome page.
    WelcomeTitleLabel,
    WelcomeSubtitleLabel,
    WelcomeTextLabel,
    ContinueButton,
    // Choice page.
    QuestionLabel,
    FileTypeIcon,
    NameHeadingLabel,
    TypeHeadingLabel,
    FromHeadingLabel,
    FileNameLabel,
    FileTypeLabel,
    FromSiteLabel,
    SaveButton,
    RunButton,
    ChoiceCancelButton,
    ProgramIcon,
    ChoiceTextLabel,
    // Progress page.
    FileCopyAnimation,
    DownloadingSign,
    CompleteSign,
    TransferStateLabel,
    SavingHeadingLabel,
    SavingFromLabel,
    ProgressBar,
    TimeLeftHeadingLabel,
    TimeLeftLabel,
    SavingToHeadingLabel,
    SavingToLabel,
    RateHeadingLabel,
    TransferRateLabel,
    RunSetupButton,
    OpenFolderButton,
    ProgressButton,
    CloseWhenDoneCheckBox,
    // Proxy page.
    UseProxyCheckBox,
    ProxyServerLabel,
    ProxyServerEdit,
    ProxyPortLabel,
    ProxyPortEdit,
    ProxyAuthenticationCheckBox,
    ProxyUserNameLabel,
    ProxyUserNameEdit,
    ProxyPasswordLabel,
    ProxyPasswordEdit,
    ProxyContinueButton,
};

enum class Kind {
    Page,
    Panel,        // a plain area that holds controls
    Line,         // a one-pixel divider
    Label,        // sized to its text, one line
    WrappedLabel, // word-wrapped at its width, as high as its text
    Button,
    CheckBox,
    Edit,
    PasswordEdit, // shows PasswordMask for every character
    Picture,
    Animation,
    ProgressBar,
};

// The fonts by the look they give; the values index Faces.
enum class Font { Window, Page, Question, Title, Subtitle };

struct Face {
    const char *family;
    int pixels; // the height of the em at 96 dpi
    bool bold;
};

inline constexpr Face Faces[] = {
    {"MS Sans Serif", 11, false}, // the window's own, under the pages
    {"Tahoma", 11, false},        {"MS Sans Serif", 11, true},
    {"Tahoma", 17, true},         {"Tahoma", 13, true},
};

inline const Face &faceOf(Font font)
{
    return Faces[static_cast<int>(font)];
}

// What a screen reader is told a control is. None: it only decorates and
// is left out of the accessible tree.
enum class Role { None, Pane, StaticText, Button, CheckBox, EditableText, Graphic, ProgressBar };

// Where a control's first text comes from: its caption, or the wizard.
enum class Content { Caption, WelcomeText, SiteLine };

struct Rect {
    int left;
    int top;
    int width;
    int height;
    constexpr int right() const { return left + width; }
    constexpr int bottom() const { return top + height; }
    friend constexpr bool operator==(const Rect &, const Rect &) = default;
};

struct Entry {
    Control id;
    const char *name; // the control's name by role, as tools find it: "runButton"
    Page page;
    Control parent; // the page, or the panel that holds it
    Kind kind;
    // In the parent, at 96 dpi. A label that sizes itself to its text
    // stands at the top-left corner, and its text stays in this room; a
    // wrapped one keeps the width.
    Rect rect;
    const char *caption; // UTF-8, with '&' before an access key; empty for none
    Font font;
    int tabOrder; // from 1 in each page; 0: no tab stop
    Role role;
    // Empty: the caption without its access-key marker, or for an edit box
    // the caption of the label in front of it.
    const char *accessibleName;
    Content content = Content::Caption;
};

inline constexpr char PasswordMask = 'x';

// Every control of the four pages and the pages themselves, in the order
// the views make them: a page before what it holds, a panel before what
// it holds, the tab stops of a page in tab order, each edit box right after
// its label. Where two controls overlap, the one in front comes first.
std::span<const Entry> controls();
const Entry &entry(Control id);

// Controls that overlap on purpose, the first in front of the second.
struct Overlap {
    Control front;
    Control back;
};
std::span<const Overlap> overlaps();

// Controls that reach outside their parent on purpose, which clips them.
std::span<const Control> reachingOut();

// Whether a control ever takes the keyboard focus.
bool focusable(const Entry &control);
// The caption with the access-key marker taken out ("&Run Setup": "Run
// Setup"); "&&" stays one '&'.
std::string withoutAccessKey(const char *caption);
// What a screen reader calls a control; empty for one that only decorates
// or only holds others, and for a label whose text the wizard writes (the
// text is its name).
std::string accessibleName(const Entry &control);
// The first text of a control: its caption, or what the wizard says there
// before the window shows.
std::string initialText(const Entry &control, const Wizard &wizard);

} // namespace form
} // namespace tzl::wizard
