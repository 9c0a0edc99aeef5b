// SPDX-License-Identifier: MIT
// The setup file of the end-to-end roads under wine: a tiny Windows program
// that, when started, appends one line to started.txt in the system's
// temporary folder, "<its own path>|<its working folder>", and exits. The
// road signs it and serves it; its line shows that the program really
// started it, from where, and how often.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int main()
{
    wchar_t self[MAX_PATH];
    wchar_t folder[MAX_PATH];
    wchar_t temp[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0 ||
        GetCurrentDirectoryW(MAX_PATH, folder) == 0 || GetTempPathW(MAX_PATH, temp) == 0)
        return 1;
    std::wcscat(temp, L"started.txt");
    FILE *marker = _wfopen(temp, L"a");
    if (marker == nullptr)
        return 1;
    std::fwprintf(marker, L"%ls|%ls\n", self, folder);
    std::fclose(marker);
    return 0;
}
