// SPDX-License-Identifier: MIT
// Shows one page of the native window, filled in as during a download, and
// waits until the window is closed: for pictures of the pages
// (page_pictures.sh).
//
//   winview_show_page welcome|choice|progress|proxy|error
//
// "error": the Progress page of a finished download with the error box of a
// launch that failed over it.
#include "composition/platform_services.h"
#include "winview/native_window.h"

#include <objbase.h>
#include <windows.h>

#include <cstring>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    using tzl::wizard::Page;
    using tzl::wizard::Text;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto services = tzl::composition::withPlatformServices<tzl::winview::NativeServices>();
    // No site is asked: the pages are filled in here.
    services.sites.primaryHost = "www.example.invalid";
    tzl::winview::NativeWindow window(instance, services);
    window.show();
    window.processPendingMessages();
    tzl::wizard::WizardView &view = window.view();
    const auto is = [commandLine](const char *name) {
        return std::strstr(commandLine, name) != nullptr;
    };
    if (is("choice")) {
        view.showPage(Page::Choice);
    } else if (is("progress")) {
        view.setCaption("50% of tarnwick.exe Completed");
        view.setText(Text::SavingFrom, "tarnwick.exe from www.example.invalid");
        view.setText(Text::TimeLeft, "4 sec (1.50 MB of 3.00 MB copied)");
        view.setText(Text::SavingTo, "C:\\users\\me\\Temp\\tarnwick.exe");
        view.setText(Text::TransferRate, "375 KB/Sec");
        view.setButtonEnabled(tzl::wizard::Button::RunSetup, false);
        view.setButtonEnabled(tzl::wizard::Button::OpenFolder, false);
        view.setProgressBar(50, 100);
        view.showTransferLook(tzl::wizard::TransferLook::Running);
        view.showPage(Page::Progress);
    } else if (is("proxy")) {
        view.showPage(Page::Proxy);
    } else if (is("error")) {
        view.setCaption("Download complete");
        view.setText(Text::SavingHeading, "Saved:");
        view.setText(Text::SavingFrom, "tarnwick.exe from www.example.invalid");
        view.setText(Text::TimeLeftHeading, "Downloaded:");
        view.setText(Text::TimeLeft, "3.00 MB in 8 sec");
        view.setText(Text::SavingTo, "C:\\users\\me\\Temp\\tarnwick.exe");
        view.setText(Text::TransferRate, "375 KB/Sec");
        view.setButtonText(tzl::wizard::Button::Progress, "Close");
        view.setProgressBar(100, 100);
        view.showTransferLook(tzl::wizard::TransferLook::Complete);
        view.showPage(Page::Progress);
        window.processPendingMessages();
        view.showError("\r      Unable to execute C:\\users\\me\\Temp\\tarnwick.exe.      \r");
    }
    return window.run();
}
