// SPDX-License-Identifier: MIT
// The system's proxy as the program asks for it: the environment first, then
// the system's settings. On Windows the settings are the user's Internet
// settings, written here as Windows keeps them; a PAC file comes from a
// server on loopback.
#include "platform/net/system_proxy.h"

#include "servers/scripted_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

using tzl::platform::settingsRouteFor;
using tzl::platform::systemRouteFor;
using tzl::proxy::RouteTarget;
using tzl::proxy::SystemRoute;
using tzl::test::Reply;
using tzl::test::ScriptedServer;
using namespace std::chrono_literals;

namespace
{

void setVariable(const char *name, const std::optional<std::string> &value)
{
#ifdef _WIN32
    _putenv_s(name, value ? value->c_str() : "");
#else
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
#endif
}

// The proxy variables as a test sets them; those that were set before come
// back at the end.
class ProxyVariables
{
public:
    ProxyVariables()
    {
        for (const char *name : Names) {
            const char *value = std::getenv(name);
            saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
            setVariable(name, std::nullopt);
        }
    }
    ~ProxyVariables()
    {
        for (std::size_t i = 0; i < std::size(Names); ++i)
            setVariable(Names[i], saved_[i]);
    }
    void set(const char *name, const std::string &value) { setVariable(name, value); }

private:
    static constexpr const char *Names[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                            "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                            "no_proxy",    "NO_PROXY"};
    std::vector<std::optional<std::string>> saved_;
};

SystemRoute routeFor(const std::string &scheme, const std::string &host, std::uint16_t port)
{
    const std::string address = scheme + "://" + host + ":" + std::to_string(port) + "/";
    return systemRouteFor(address, RouteTarget{scheme, host, port},
                          std::chrono::steady_clock::now() + 10s, nullptr);
}

TEST(SystemProxy, TheEnvironmentComesFirst)
{
    ProxyVariables variables;
    variables.set("http_proxy", "http://127.0.0.1:3128");
    variables.set("https_proxy", "127.0.0.1:3129");
    variables.set("no_proxy", "direct.test");

    const SystemRoute plain = routeFor("http", "site.test", 80);
    EXPECT_EQ(plain.kind, SystemRoute::Kind::Proxy);
    EXPECT_EQ(plain.host, "127.0.0.1");
    EXPECT_EQ(plain.port, 3128);
    const SystemRoute secure = routeFor("https", "site.test", 443);
    EXPECT_EQ(secure.kind, SystemRoute::Kind::Proxy);
    EXPECT_EQ(secure.port, 3129);
    EXPECT_EQ(routeFor("https", "dl.direct.test", 443).kind, SystemRoute::Kind::Direct);

    variables.set("https_proxy", "socks5://127.0.0.1:1080");
    const SystemRoute socks = routeFor("https", "site.test", 443);
    EXPECT_EQ(socks.kind, SystemRoute::Kind::Unusable);
    EXPECT_NE(socks.failure.find("https_proxy"), std::string::npos) << socks.failure;
}

// Without variables the machine's own settings answer; whatever they say,
// the answer is a decision.
TEST(SystemProxy, WithoutVariablesTheSettingsOrADirectConnectionDecide)
{
    ProxyVariables variables;
    const SystemRoute route = routeFor("http", "127.0.0.1", 8080);
    EXPECT_NE(route.kind, SystemRoute::Kind::Unsaid);
}

#ifdef _WIN32

// The user's Internet settings, as WinINet keeps them in the registry: the
// connection's settings blob (a version, a counter, the flags, then the
// proxy list, the bypass list and the PAC address, each a length and its
// bytes), put back as they were at the end.
class InternetSettings
{
public:
    static constexpr DWORD Direct = 1, NamedProxy = 2, PacAddress = 4, AutoDetect = 8;

    InternetSettings()
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                        nullptr);
        DWORD size = 0;
        if (RegQueryValueExW(key_, ValueName, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            saved_.emplace(size, '\0');
            RegQueryValueExW(key_, ValueName, nullptr, nullptr,
                             reinterpret_cast<BYTE *>(saved_->data()), &size);
        }
    }
    ~InternetSettings()
    {
        if (saved_)
            RegSetValueExW(key_, ValueName, 0, REG_BINARY,
                           reinterpret_cast<const BYTE *>(saved_->data()),
                           static_cast<DWORD>(saved_->size()));
        else
            RegDeleteValueW(key_, ValueName);
        RegCloseKey(key_);
    }

    void write(DWORD flags, const std::string &proxyList, const std::string &bypassList,
               const std::string &pacAddress = {})
    {
        std::string blob;
        const auto number = [&](DWORD value) {
            blob.append(reinterpret_cast<const char *>(&value), sizeof value);
        };
        const auto text = [&](const std::string &value) {
            number(static_cast<DWORD>(value.size()));
            blob += value;
        };
        number(0x46);
        number(++counter_);
        number(flags);
        text(proxyList);
        text(bypassList);
        text(pacAddress);
        blob.append(32, '\0');
        RegSetValueExW(key_, ValueName, 0, REG_BINARY, reinterpret_cast<const BYTE *>(blob.data()),
                       static_cast<DWORD>(blob.size()));
    }

private:
    static constexpr const wchar_t *KeyPath =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    static constexpr const wchar_t *ValueName = L"DefaultConnectionSettings";
    HKEY key_ = nullptr;
    std::optional<std::string> saved_;
    DWORD counter_ = 100;
};

SystemRoute settingsFor(const std::string &scheme, const std::string &host, std::uint16_t port)
{
    const std::string address = scheme + "://" + host + ":" + std::to_string(port) + "/";
    return settingsRouteFor(address, RouteTarget{scheme, host, port},
                            std::chrono::steady_clock::now() + 5s, nullptr);
}

TEST(WindowsSettings, TheProxyListOfTheUserWithItsBypassList)
{
    InternetSettings settings;
    settings.write(InternetSettings::Direct | InternetSettings::NamedProxy,
                   "http=127.0.0.1:3128;https=127.0.0.1:3129", "*.direct.test;<-loopback>");

    const SystemRoute plain = settingsFor("http", "site.test", 80);
    ASSERT_EQ(plain.kind, SystemRoute::Kind::Proxy) << plain.failure;
    EXPECT_EQ(plain.host, "127.0.0.1");
    EXPECT_EQ(plain.port, 3128);
    EXPECT_EQ(settingsFor("https", "site.test", 443).port, 3129);
    EXPECT_EQ(settingsFor("http", "dl.direct.test", 80).kind, SystemRoute::Kind::Direct);
    // "<-loopback>": loopback goes through the proxy too.
    EXPECT_EQ(settingsFor("http", "127.0.0.1", 8080).kind, SystemRoute::Kind::Proxy);

    settings.write(InternetSettings::Direct, "", "");
    EXPECT_EQ(settingsFor("http", "site.test", 80).kind, SystemRoute::Kind::Unsaid);
}

// The PAC file at the address the settings name decides; a PAC address that
// cannot be reached leaves the decision to the proxy list.
TEST(WindowsSettings, ThePacFileFirstThenTheProxyList)
{
    ScriptedServer pacServer;
    // One fetch of the file for each lookup, and a spare.
    for (int i = 0; i < 3; ++i)
        pacServer.expect(Reply::ok("function FindProxyForURL(url, host) {\n"
                                   "  if (host == \"direct.test\") return \"DIRECT\";\n"
                                   "  return \"PROXY 127.0.0.1:3130\";\n"
                                   "}\n"));
    InternetSettings settings;
    settings.write(InternetSettings::Direct | InternetSettings::NamedProxy |
                       InternetSettings::PacAddress,
                   "127.0.0.1:3128", "<-loopback>", pacServer.url("/proxy.pac"));

    const SystemRoute byPac = settingsFor("http", "site.test", 80);
    ASSERT_EQ(byPac.kind, SystemRoute::Kind::Proxy) << byPac.failure;
    EXPECT_EQ(byPac.port, 3130);
    EXPECT_EQ(settingsFor("http", "direct.test", 80).kind, SystemRoute::Kind::Direct);

    // Nothing listens at the PAC address: the list answers.
    settings.write(InternetSettings::Direct | InternetSettings::NamedProxy |
                       InternetSettings::PacAddress,
                   "127.0.0.1:3128", "<-loopback>", "http://127.0.0.1:1/proxy.pac");
    const SystemRoute byList = settingsFor("http", "site.test", 80);
    ASSERT_EQ(byList.kind, SystemRoute::Kind::Proxy) << byList.failure;
    EXPECT_EQ(byList.port, 3128);
}

#endif

} // namespace
