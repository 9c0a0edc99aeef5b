// SPDX-License-Identifier: MIT
// The user's Internet settings through WinHTTP: an automatic configuration
// (auto-detected, or at the PAC address the settings name) first, then the
// proxy and bypass lists they name. winhttp.dll is loaded at the first
// lookup, not at start-up: most runs never ask.
#if !defined(_WIN32)
#error "system_proxy_win.cpp is for Windows; POSIX systems build system_proxy_posix.cpp"
#endif

#include "platform/net/system_proxy.h"

#include "platform/net/helper_thread.h"
#include "routines/text/utf16.h"

#include <windows.h>

#include <winhttp.h>

#include <mutex>
#include <system_error>
#include <utility>

namespace tzl::platform
{

namespace
{

// The few calls of winhttp.dll, found at the first lookup.
struct WinHttpCalls {
    decltype(&WinHttpGetIEProxyConfigForCurrentUser) getUserSettings = nullptr;
    decltype(&WinHttpOpen) open = nullptr;
    decltype(&WinHttpSetTimeouts) setTimeouts = nullptr;
    decltype(&WinHttpGetProxyForUrl) getProxyForUrl = nullptr;
    decltype(&WinHttpCloseHandle) closeHandle = nullptr;

    bool loaded() const
    {
        return getUserSettings && open && setTimeouts && getProxyForUrl && closeHandle;
    }
};

template <class Call> void find(HMODULE module, const char *name, Call &call)
{
    // A procedure address becomes the call's own type.
    call = reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

const WinHttpCalls &winHttp()
{
    static WinHttpCalls calls;
    static std::once_flag once;
    std::call_once(once, [] {
        const HMODULE module =
            LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module)
            return;
        find(module, "WinHttpGetIEProxyConfigForCurrentUser", calls.getUserSettings);
        find(module, "WinHttpOpen", calls.open);
        find(module, "WinHttpSetTimeouts", calls.setTimeouts);
        find(module, "WinHttpGetProxyForUrl", calls.getProxyForUrl);
        find(module, "WinHttpCloseHandle", calls.closeHandle);
    });
    return calls;
}

std::wstring takeText(LPWSTR text)
{
    if (!text)
        return {};
    std::wstring copy(text);
    GlobalFree(text);
    return copy;
}

// The user's settings, their texts copied and freed.
struct UserSettings {
    bool autoDetect = false;
    std::wstring autoConfigAddress;
    std::wstring proxyList;
    std::wstring bypassList;
};

// The proxy and bypass lists of an automatic configuration's answer; an
// empty proxy list means direct.
struct AutomaticAnswer {
    std::wstring proxyList;
    std::wstring bypassList;
};

// Asks WinHTTP to run the automatic configuration for the address. Nothing
// when it cannot: no configuration found, a PAC file that fails, a lookup
// out of time.
std::optional<AutomaticAnswer> runAutomaticConfiguration(const WinHttpCalls &calls,
                                                         const std::wstring &address,
                                                         const UserSettings &settings,
                                                         int timeoutMs)
{
    const HINTERNET session = calls.open(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        return std::nullopt;
    calls.setTimeouts(session, timeoutMs, timeoutMs, timeoutMs, timeoutMs);

    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (settings.autoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!settings.autoConfigAddress.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = settings.autoConfigAddress.c_str();
    }
    WINHTTP_PROXY_INFO info{};
    // A PAC server that asks who is fetching gets the user's own logon only
    // when asking without it failed, as WinHTTP's guidance has it.
    options.fAutoLogonIfChallenged = FALSE;
    BOOL found = calls.getProxyForUrl(session, address.c_str(), &options, &info);
    if (!found && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
        options.fAutoLogonIfChallenged = TRUE;
        found = calls.getProxyForUrl(session, address.c_str(), &options, &info);
    }
    calls.closeHandle(session);
    if (!found)
        return std::nullopt;
    AutomaticAnswer answer;
    answer.proxyList = takeText(info.lpszProxy);
    answer.bypassList = takeText(info.lpszProxyBypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY)
        answer.proxyList.clear();
    return answer;
}

proxy::SystemRoute direct()
{
    proxy::SystemRoute route;
    route.kind = proxy::SystemRoute::Kind::Direct;
    return route;
}

} // namespace

proxy::SystemRoute settingsRouteFor(const std::string &address, const proxy::RouteTarget &target,
                                    std::chrono::steady_clock::time_point deadline,
                                    const http::WaitHook &hook)
{
    const WinHttpCalls &calls = winHttp();
    if (!calls.loaded())
        return {};
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!calls.getUserSettings(&config))
        return {};
    UserSettings settings;
    settings.autoDetect = config.fAutoDetect != FALSE;
    settings.autoConfigAddress = takeText(config.lpszAutoConfigUrl);
    settings.proxyList = takeText(config.lpszProxy);
    settings.bypassList = takeText(config.lpszProxyBypass);

    if (settings.autoDetect || !settings.autoConfigAddress.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int timeoutMs = static_cast<int>(std::max<long long>(left.count(), 1));
        std::optional<std::optional<AutomaticAnswer>> answer;
        try {
            answer = runOnHelperThread<std::optional<AutomaticAnswer>>(
                [&calls, wideAddress = text::wideFromUtf8(address), settings, timeoutMs] {
                    return runAutomaticConfiguration(calls, wideAddress, settings, timeoutMs);
                },
                deadline, hook);
        } catch (const std::system_error &) {
        }
        // Without an answer in time the lists of the settings count.
        if (answer && *answer) {
            if ((*answer)->proxyList.empty())
                return direct();
            return proxy::listedRouteFor(text::utf8FromWide((*answer)->proxyList),
                                         text::utf8FromWide((*answer)->bypassList), target,
                                         "the automatic proxy configuration");
        }
    }
    if (!settings.proxyList.empty())
        return proxy::listedRouteFor(text::utf8FromWide(settings.proxyList),
                                     text::utf8FromWide(settings.bypassList), target,
                                     "the Internet settings");
    return {};
}

} // namespace tzl::platform
