// SPDX-License-Identifier: MIT
// The setup file of the end-to-end roads under wine: a tiny Windows program
// that, when started, appends one line to started.txt in the system's
// temporary folder, "<its own path>|<its working folder>" in UTF-8, writes
// its arguments into arguments.txt beside it, one a line as
// CommandLineToArgvW splits its command line, and exits, with the code in
// TZL_SETUP_EXIT_CODE when the environment has one (else 0). The road signs
// it and serves it; its lines show that the program really started it, from
// where, how often, and with what.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace
{

std::string utf8(const std::wstring &wide)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

bool writeFile(const std::wstring &path, const wchar_t *mode, const std::string &bytes)
{
    FILE *file = _wfopen(path.c_str(), mode);
    if (file == nullptr)
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return true;
}

} // namespace

int main()
{
    wchar_t self[MAX_PATH];
    wchar_t folder[MAX_PATH];
    wchar_t temp[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0 ||
        GetCurrentDirectoryW(MAX_PATH, folder) == 0 || GetTempPathW(MAX_PATH, temp) == 0)
        return 1;
    // The arguments first: once started.txt has its line, all is there.
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string lines;
    for (int i = 1; arguments != nullptr && i < count; ++i)
        lines += utf8(arguments[i]) + "\n";
    if (arguments != nullptr)
        LocalFree(arguments);
    if (!writeFile(std::wstring(temp) + L"arguments.txt", L"wb", lines))
        return 1;
    // The line in UTF-8, whatever letters the paths hold.
    if (!writeFile(std::wstring(temp) + L"started.txt", L"ab",
                   utf8(std::wstring(self) + L"|" + folder + L"\n")))
        return 1;
    const char *exitCode = std::getenv("TZL_SETUP_EXIT_CODE");
    return exitCode != nullptr ? std::atoi(exitCode) : 0;
}
