// SPDX-License-Identifier: MIT
// The main window: the Qt view of the wizard. It lays out the four pages
// (Welcome, Choice, Progress, Proxy), keeps the focus and paint rules, and
// shows what the wizard tells it; every click goes to the wizard, which
// decides what happens next.
#pragma once

#include "wizard/form.h"
#include "wizard/run_options.h"
#include "wizard/wizard.h"
#include "wizard/wizard_view.h"

#include <QMainWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QMenu;
class QMenuBar;
class QTimer;

namespace tzl
{
class FileCopyAnimation;
class FlatEdit;
class FlatProgressBar;
class FramePacer;
class InputBlocker;
class Label;
class PageControl;
class Panel;
class Picture;
class PushButton;
class SaveDialog;
class TabSheet;
} // namespace tzl

// What the window takes from outside, so that tests can hand in their own:
// the wizard's services (the program's come from the composition) and the
// window's own.
struct WindowServices : tzl::wizard::WizardServices {
    // The clock of the window's frames; empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> frameClock;
    // Shows the save dialog; a test answers it itself.
    std::function<bool(tzl::SaveDialog &, QWidget *)> saveDialog = defaultSaveDialog;

    static bool defaultSaveDialog(tzl::SaveDialog &dialog, QWidget *parent);
};

// The look of every error box the window shows.
struct MessageBoxLook {
    QString fontFamily = QStringLiteral("MS Sans Serif");
    int fontPixels = 11;
};

class DownloadWindow : public QMainWindow, private tzl::wizard::WizardView
{
    Q_OBJECT
public:
    explicit DownloadWindow(WindowServices services, QWidget *parent = nullptr);
    // The wizard of the window runs as the options say.
    DownloadWindow(WindowServices services, const tzl::wizard::RunOptions &options,
                   QWidget *parent = nullptr);
    ~DownloadWindow() override;

    // Menu.
    QMenuBar *mainMenu;
    QMenu *fileMenu;
    QAction *closeAction;
    QMenu *proxyMenu;
    QAction *proxyConfigurationAction;

    // Pages.
    tzl::PageControl *pages;
    tzl::TabSheet *choicePage;
    tzl::TabSheet *progressPage;
    tzl::TabSheet *proxyPage;
    tzl::TabSheet *welcomePage;

    // Welcome page.
    tzl::Label *welcomeTitleLabel;
    tzl::Label *welcomeSubtitleLabel;
    tzl::Label *welcomeTextLabel;
    tzl::PushButton *continueButton;

    // Choice page.
    tzl::Panel *choiceUpperPanel;
    tzl::Panel *choiceLowerPanel;
    tzl::Panel *choiceDividerLine;
    tzl::Label *questionLabel;
    tzl::Picture *fileTypeIcon;
    tzl::Label *nameHeadingLabel;
    tzl::Label *typeHeadingLabel;
    tzl::Label *fromHeadingLabel;
    tzl::Label *fileNameLabel;
    tzl::Label *fileTypeLabel;
    tzl::Label *fromSiteLabel;
    tzl::PushButton *saveButton;
    tzl::PushButton *runButton;
    tzl::PushButton *choiceCancelButton;
    tzl::Picture *programIcon;
    tzl::Label *choiceTextLabel;

    // Progress page.
    tzl::FileCopyAnimation *fileCopyAnimation;
    tzl::Panel *transferSignPanel;
    tzl::Picture *downloadingSign;
    tzl::Picture *completeSign;
    tzl::Label *transferStateLabel;
    tzl::Label *savingHeadingLabel;
    tzl::Label *savingFromLabel;
    tzl::FlatProgressBar *progressBar;
    tzl::Label *timeLeftHeadingLabel;
    tzl::Label *timeLeftLabel;
    tzl::Label *savingToHeadingLabel;
    tzl::Label *savingToLabel;
    tzl::Label *rateHeadingLabel;
    tzl::Label *transferRateLabel;
    tzl::PushButton *runSetupButton;
    tzl::PushButton *openFolderButton;
    tzl::PushButton *progressButton;
    QCheckBox *closeWhenDoneCheckBox;

    // Proxy page.
    QCheckBox *useProxyCheckBox;
    tzl::Label *proxyServerLabel;
    tzl::FlatEdit *proxyServerEdit;
    tzl::Label *proxyPortLabel;
    tzl::FlatEdit *proxyPortEdit;
    QCheckBox *proxyAuthenticationCheckBox;
    tzl::Label *proxyUserNameLabel;
    tzl::FlatEdit *proxyUserNameEdit;
    tzl::Label *proxyPasswordLabel;
    tzl::FlatEdit *proxyPasswordEdit;
    tzl::PushButton *proxyContinueButton;

    // Components without a face.
    tzl::SaveDialog *saveDialog;
    QTimer *secondTimer;
    MessageBoxLook messageBoxLook;
    // Paints the window at most once per screen refresh.
    tzl::FramePacer *pacer;

    tzl::wizard::Wizard &wizard() { return *wizard_; }
    const tzl::wizard::Wizard &wizard() const { return *wizard_; }
    const WindowServices &services() const { return services_; }
    // The widget made for a control of the form.
    QWidget *formWidget(tzl::wizard::form::Control id) const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenu();
    // The four pages from the form, then what is the Qt view's own: the
    // pictures, the stacking of overlaps, the tab chain.
    void buildPages();
    QWidget *makeControl(const tzl::wizard::form::Entry &control, QWidget *parent);
    void setTabOrders();
    void connectHandlers();

    // What the wizard asks of the window.
    void showPage(tzl::wizard::Page page) override;
    void setCaption(const std::string &caption) override;
    void setText(tzl::wizard::Text which, const std::string &text) override;
    void setButtonEnabled(tzl::wizard::Button which, bool enabled) override;
    void setButtonText(tzl::wizard::Button which, const std::string &text) override;
    void setMenusEnabled(bool enabled) override;
    void setProgressBar(std::int64_t position, std::int64_t maximum) override;
    void showTransferLook(tzl::wizard::TransferLook look) override;
    void showMessage(const std::string &message) override;
    void showError(const std::string &message) override;
    void showUnexpectedFailure(const std::string &systemText) override;
    std::optional<std::string> chooseSaveFile(const std::string &proposedName) override;
    void setInputBlocked(bool blocked) override;
    void pumpWhileWaiting() override;
    bool answerWhileWaiting(const tzl::http::SocketWait &wait) override;
    void pumpAfterChange() override;
    void paintNow() override;
    void setSecondTimerRunning(bool running) override;
    void endProgram() override;
    std::chrono::nanoseconds frameInterval() const override;
    tzl::progress::NumberSeparators numberSeparators() const override;
    tzl::proxy::ProxyPageFields proxyFields() const override;

    tzl::Label *labelFor(tzl::wizard::Text which) const;
    tzl::PushButton *buttonFor(tzl::wizard::Button which) const;

    WindowServices services_;
    std::unique_ptr<tzl::wizard::Wizard> wizard_;
    std::unique_ptr<tzl::InputBlocker> inputBlocker_;
    std::vector<std::pair<tzl::wizard::form::Control, QWidget *>> formWidgets_;
    bool shown_ = false;
    bool painted_ = false;
};
