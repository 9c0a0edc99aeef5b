// SPDX-License-Identifier: MIT
#include "winview/taskbar.h"

namespace tzl::winview
{

namespace
{

// Drives the progress display of a taskbar button through the shell's ITaskbarList3. The factory
// function creates and initialises the COM object, then hands its single reference to the button
// object, which releases it on destruction; copying is barred because a second release would
// follow.
class SystemTaskbarButton final : public TaskbarButton
{
public:
    SystemTaskbarButton(HWND button, ITaskbarList3 *list) : button_(button), list_(list) {}
    ~SystemTaskbarButton() override { list_->Release(); }
    SystemTaskbarButton(const SystemTaskbarButton &) = delete;
    SystemTaskbarButton &operator=(const SystemTaskbarButton &) = delete;

    // A failure (the taskbar went away meanwhile) changes nothing for the
    // program: the button shows no more.
    void setProgressState(TBPFLAG state) override { list_->SetProgressState(button_, state); }
    void setProgressValue(ULONGLONG completed, ULONGLONG total) override
    {
        list_->SetProgressValue(button_, completed, total);
    }

private:
    HWND button_;
    ITaskbarList3 *list_;
};

} // namespace

// COM must be initialised on the calling thread. Null means that no button is available.
std::unique_ptr<TaskbarButton> systemTaskbarButton(HWND button)
{
    ITaskbarList3 *list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void **>(&list))) ||
        list == nullptr)
        return nullptr;
    // HrInit has to succeed before other methods of the list are used. Until the button object
    // exists nothing owns the reference, so it is released here by hand.
    if (FAILED(list->HrInit())) {
        list->Release();
        return nullptr;
    }
    return std::make_unique<SystemTaskbarButton>(button, list);
}

} // namespace tzl::winview
