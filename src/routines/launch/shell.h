// SPDX-License-Identifier: MIT
// The shell requests: start a file with its default action, show a folder.
// The platform layer implements them (the Windows shell, the desktop's
// opener elsewhere); the wizard gets them from its services, so tests can
// hand in their own.
#pragma once

#include <string>
#include <vector>

namespace tzl::launch
{

// How the started program's window first shows.
enum class ShowCommand {
    Normal, // activated at its normal size and place
    Show,   // activated as it last was
};

// How a request ended.
enum class ShellResult {
    Done,          // carried out
    FileNotFound,  // the file is not there
    PathNotFound,  // the folder, or the way to it, is not there
    AccessDenied,  // the file or folder may not be reached
    NoAssociation, // nothing could carry it out
    Failed,        // any other failure
};

// How a start that waits for the started program ended: Done with the
// program's exit code, or why it could not be started.
struct FinishedRun {
    ShellResult result = ShellResult::Failed;
    int exitCode = 0;
};

// Neither request throws for a missing file or a failing shell. All texts
// are passed whole, whatever their length.
class Shell
{
public:
    virtual ~Shell() = default;

    // Starts the file with its default action, in the default folder.
    virtual ShellResult open(const std::string &file, const std::string &parameters,
                             const std::string &defaultFolder, ShowCommand show) = 0;

    // Starts the file with its default action, handing it the arguments
    // (each one as one argument), in the folder given, and waits until it
    // has ended. Where the desktop's opener starts files, it is the opener
    // that is waited for and whose exit code comes back, and it takes no
    // arguments: any given make it fail.
    virtual FinishedRun runToEnd(const std::string &file, const std::vector<std::string> &arguments,
                                 const std::string &folder)
    {
        (void)file;
        (void)arguments;
        (void)folder;
        return {};
    }

    // Shows the folder in the file manager.
    virtual ShellResult explore(const std::string &folder) = 0;

    // The native window (an HWND on Windows) that owns whatever the shell
    // shows for a request, such as an "Open with" choice or its own error
    // message; null for none. The desktop's opener has no such notion and
    // ignores it.
    virtual void setOwnerWindow(void *nativeWindow) { (void)nativeWindow; }
};

} // namespace tzl::launch
