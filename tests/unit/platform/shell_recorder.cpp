// SPDX-License-Identifier: MIT
// A program for the Windows shell tests to start: it writes down the folder
// it runs in and its arguments, into "shell-recorder.txt" in that folder,
// one per line, and ends.
#include <fstream>

#include <windows.h>

int main(int argc, char **argv)
{
    char folder[MAX_PATH + 1];
    const DWORD length = ::GetCurrentDirectoryA(sizeof folder, folder);
    // Written under another name first: the test waits for the final name,
    // and then finds everything in it.
    {
        std::ofstream out("shell-recorder.part", std::ios::binary | std::ios::trunc);
        out.write(folder, length);
        out << '\n';
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
    }
    return ::MoveFileA("shell-recorder.part", "shell-recorder.txt") ? 0 : 1;
}
