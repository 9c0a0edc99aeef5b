// SPDX-License-Identifier: MIT
// A program for the Windows shell tests to start: it writes down the folder
// it runs in and its arguments as CommandLineToArgvW splits its command
// line, into "shell-recorder.txt" in that folder, one per line in UTF-8,
// and ends. An argument "--exit-code=N" makes it end with exit code N.
#include <cstdlib>
#include <fstream>
#include <string>

#include <windows.h>

#include <shellapi.h>

namespace
{

std::string utf8(const wchar_t *wide)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.pop_back(); // the terminating NUL
    return text;
}

} // namespace

int main()
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = ::GetCurrentDirectoryW(MAX_PATH + 1, folder);
    folder[length <= MAX_PATH ? length : 0] = L'\0';
    int count = 0;
    wchar_t **arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr)
        return 1;
    int exitCode = 0;
    // Written under another name first: the test waits for the final name,
    // and then finds everything in it.
    {
        std::ofstream out("shell-recorder.part", std::ios::binary | std::ios::trunc);
        out << utf8(folder) << '\n';
        for (int i = 1; i < count; ++i) {
            const std::string argument = utf8(arguments[i]);
            out << argument << '\n';
            if (argument.starts_with("--exit-code="))
                exitCode = std::atoi(argument.c_str() + 12);
        }
    }
    ::LocalFree(arguments);
    if (!::MoveFileW(L"shell-recorder.part", L"shell-recorder.txt"))
        return 1;
    return exitCode;
}
