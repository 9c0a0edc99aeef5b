// SPDX-License-Identifier: MIT
// A view that keeps what the wizard shows it, for tests of the wizard
// without a window: the page, the caption, every text by its role, the
// buttons, the bar, the look of the Progress page, and every box, in order.
#pragma once

#include "wizard/wizard_view.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tzl::test
{

class RecordingView : public wizard::WizardView
{
public:
    struct Box {
        enum Kind { Message, Error, UnexpectedFailure } kind;
        std::string text;
        std::string captionUnder; // the caption while the box was up
    };

    // What is shown.
    wizard::Page page = wizard::Page::Welcome;
    std::string caption = "File Download - Zolvane";
    std::map<wizard::Text, std::string> texts;
    std::map<wizard::Button, bool> enabled{{wizard::Button::Progress, true},
                                           {wizard::Button::OpenFolder, true},
                                           {wizard::Button::RunSetup, true}};
    std::map<wizard::Button, std::string> buttonTexts{{wizard::Button::Progress, "&Cancel"}};
    bool menusEnabled = true;
    std::int64_t barPosition = 0;
    std::int64_t barMaximum = 100;
    std::optional<wizard::TransferLook> look;
    bool inputBlocked = false;
    bool secondTimerRunning = false;
    int programEnds = 0;
    std::vector<Box> boxes;
    // Every caption, every text set and every position of the bar, in order.
    std::vector<std::string> captions;
    std::vector<std::pair<wizard::Text, std::string>> textLog;
    std::vector<std::int64_t> barPositions;
    // Every state of the taskbar button, a repeated one once.
    std::vector<wizard::TaskbarProgress> taskbar;

    // What the user answers and does.
    std::optional<std::string> saveAnswer;
    std::string proposedSaveName;
    proxy::ProxyPageFields proxy;
    progress::NumberSeparators separators;
    std::chrono::nanoseconds frame = std::chrono::milliseconds(16);
    // Called at every pump: the user's chance to act while the wizard waits.
    std::function<void()> onPump;
    // Called when a box comes up.
    std::function<void(const Box &)> onBox;
    // Whether the action of whenBlockShown has run.
    bool blockActionRan = false;

    const std::string &text(wizard::Text which) { return texts[which]; }

    // Every text that one line showed, in order.
    std::vector<std::string> textsOf(wizard::Text which) const
    {
        std::vector<std::string> shown;
        for (const auto &[line, text] : textLog)
            if (line == which)
                shown.push_back(text);
        return shown;
    }

    // The user acting while the transfer runs: the action runs once, at the
    // first pump after the rate line ("." from Continue on) shows a block.
    void whenBlockShown(std::function<void()> action)
    {
        blockActionRan = false;
        onPump = [this, action = std::move(action)] {
            const auto rate = texts.find(wizard::Text::TransferRate);
            if (!blockActionRan && rate != texts.end() && rate->second != ".") {
                blockActionRan = true;
                action();
            }
        };
    }

    void showPage(wizard::Page shown) override { page = shown; }
    void setCaption(const std::string &text) override
    {
        caption = text;
        captions.push_back(text);
    }
    void setText(wizard::Text which, const std::string &text) override
    {
        texts[which] = text;
        textLog.emplace_back(which, text);
    }
    void setButtonEnabled(wizard::Button which, bool on) override { enabled[which] = on; }
    void setButtonText(wizard::Button which, const std::string &text) override
    {
        buttonTexts[which] = text;
    }
    void setMenusEnabled(bool on) override { menusEnabled = on; }
    void setProgressBar(std::int64_t position, std::int64_t maximum) override
    {
        barPosition = position;
        barMaximum = maximum;
        barPositions.push_back(position);
    }
    void showTransferLook(wizard::TransferLook shown) override { look = shown; }
    void showTaskbarProgress(wizard::TaskbarProgress state, std::int64_t, std::int64_t) override
    {
        if (taskbar.empty() || taskbar.back() != state)
            taskbar.push_back(state);
    }
    void showMessage(const std::string &message) override { box(Box::Message, message); }
    void showError(const std::string &message) override { box(Box::Error, message); }
    void showUnexpectedFailure(const std::string &systemText) override
    {
        box(Box::UnexpectedFailure, systemText);
    }
    std::optional<std::string> chooseSaveFile(const std::string &proposedName) override
    {
        proposedSaveName = proposedName;
        return saveAnswer;
    }
    void setInputBlocked(bool blocked) override { inputBlocked = blocked; }
    void pumpWhileWaiting() override { pump(); }
    void pumpAfterChange() override { pump(); }
    void paintNow() override {}
    void setSecondTimerRunning(bool running) override { secondTimerRunning = running; }
    void endProgram() override { ++programEnds; }
    std::chrono::nanoseconds frameInterval() const override { return frame; }
    progress::NumberSeparators numberSeparators() const override { return separators; }
    proxy::ProxyPageFields proxyFields() const override { return proxy; }

private:
    void pump()
    {
        if (onPump)
            onPump();
    }
    void box(Box::Kind kind, const std::string &text)
    {
        boxes.push_back({kind, text, caption});
        if (onBox)
            onBox(boxes.back());
    }
};

} // namespace tzl::test
