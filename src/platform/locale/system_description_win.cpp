// SPDX-License-Identifier: MIT
// The system's description on Windows. GetVersionEx answers no later
// version than the calling program's manifest names (6.2, Windows 8, for a
// program without one, such as a test), so the version is asked of
// RtlGetVersion in ntdll, which answers the system's own; wine answers the
// Windows version it plays (wine 8: Windows 7, 6.1.7601, unless its
// settings name another), not its own. The processor is the machine's own
// (GetNativeSystemInfo), also for a 32-bit program on a 64-bit system.
#if !defined(_WIN32)
#error "system_description_win.cpp is for Windows; POSIX systems build system_description_posix.cpp"
#endif

#include "platform/locale/system_description.h"

#include <windows.h>

namespace tzl::platform
{

namespace
{

// NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW): 0 when it succeeds.
using RtlGetVersionCall = LONG(WINAPI *)(OSVERSIONINFOW *);

std::string version()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr)
        return {};
    // The cast goes through a plain function pointer, as GetProcAddress
    // gives one of another type.
    const auto call = reinterpret_cast<RtlGetVersionCall>(
        reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (call == nullptr || call(&info) != 0)
        return {};
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber);
}

std::string processor()
{
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
        return "x64";
    case PROCESSOR_ARCHITECTURE_INTEL:
        return "x86";
    case PROCESSOR_ARCHITECTURE_ARM64:
        return "arm64";
    case PROCESSOR_ARCHITECTURE_ARM:
        return "arm";
    default:
        return {};
    }
}

} // namespace

std::string systemDescription()
{
    std::string description = "Windows";
    for (const std::string &part : {version(), processor()})
        if (!part.empty())
            description += " " + part;
    return description;
}

} // namespace tzl::platform
