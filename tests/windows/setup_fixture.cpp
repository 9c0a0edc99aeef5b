// SPDX-License-Identifier: MIT
// The setup file of the end-to-end roads under wine: a tiny Windows program
// that, when started, appends one line to started.txt in the system's
// temporary folder, "<its own path>|<its working folder>" in UTF-8, and
// exits. The
// road signs it and serves it; its line shows that the program really
// started it, from where, and how often.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int main()
{
    wchar_t self[MAX_PATH];
    wchar_t folder[MAX_PATH];
    wchar_t temp[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0 ||
        GetCurrentDirectoryW(MAX_PATH, folder) == 0 || GetTempPathW(MAX_PATH, temp) == 0)
        return 1;
    std::wcscat(temp, L"started.txt");
    // The line in UTF-8, whatever letters the paths hold.
    std::wstring line = std::wstring(self) + L"|" + folder + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), size,
                        nullptr, nullptr);
    FILE *marker = _wfopen(temp, L"ab");
    if (marker == nullptr)
        return 1;
    std::fwrite(bytes.data(), 1, bytes.size(), marker);
    std::fclose(marker);
    return 0;
}
