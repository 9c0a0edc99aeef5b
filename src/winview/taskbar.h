// SPDX-License-Identifier: MIT
// The program's taskbar button as far as it shows the download: the calls
// of ITaskbarList3 the window makes, behind a small interface so that a
// test can record them.
#pragma once

#include <windows.h>

#include <shobjidl.h>

#include <memory>

namespace tzl::winview
{

class TaskbarButton
{
public:
    virtual ~TaskbarButton() = default;
    // ITaskbarList3::SetProgressState.
    virtual void setProgressState(TBPFLAG state) = 0;
    // ITaskbarList3::SetProgressValue.
    virtual void setProgressValue(ULONGLONG completed, ULONGLONG total) = 0;
};

// The taskbar's own button of the window (the window the button belongs
// to); null when the taskbar does not answer (no shell, or one without the
// interface, as under wine). Asked for once the taskbar has announced the
// button (the registered "TaskbarButtonCreated" message).
std::unique_ptr<TaskbarButton> systemTaskbarButton(HWND button);

} // namespace tzl::winview
