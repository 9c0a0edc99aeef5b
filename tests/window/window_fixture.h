// SPDX-License-Identifier: MIT
// What the tests of a download in the real window share: a loopback site,
// a temporary folder, a shell that records what it is asked, and the window
// over them. A test class derives from it and calls setUpSite() from its
// init() and tearDownSite() from its cleanup().
#pragma once

#include "wizard/service_fakes.h"

#include "composition/platform_services.h"
#include "platform/files/run_folder.h"
#include "servers/scripted_server.h"
#include "window/application.h"
#include "window/download_window.h"

#include <QDir>
#include <QObject>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tzl::test
{

class WindowFixture : public QObject
{
protected:
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<DownloadWindow> w;
    std::shared_ptr<RecordingShell> shell;
    std::string host; // the site's, "127.0.0.1:port"

    // A fresh site, folder and shell; the program's end does onEnd.
    void setUpSite(std::function<void()> onEnd = [] {})
    {
        server = std::make_unique<ScriptedServer>();
        host = "127.0.0.1:" + std::to_string(server->port());
        temp = std::make_unique<QTemporaryDir>();
        shell = std::make_shared<RecordingShell>();
        Application::instance()->resetEndRequest();
        Application::instance()->setEndAction(std::move(onEnd));
    }

    // The window first, as it may still talk to the site.
    void tearDownSite()
    {
        w.reset();
        server.reset();
        temp.reset();
    }

    // The services of a window over them: the site as the primary one, the
    // folder as the temporary one, the recording shell.
    WindowServices siteServices()
    {
        WindowServices services = composition::withPlatformServices<WindowServices>();
        services.sites.primaryHost = host;
        services.tempFolder = [this] {
            return temp->path().toStdString();
        };
        services.shell = shell;
        return services;
    }

    // The folder a Run made in the temporary folder, as the program names
    // it (the system's separators); "" before any.
    QString runFolder() const
    {
        const QString prefix = QString::fromUtf8(platform::RunFolderPrefix.data(),
                                                 qsizetype(platform::RunFolderPrefix.size()));
        const QStringList found =
            QDir(temp->path()).entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden);
        if (found.isEmpty())
            return {};
        return QDir::toNativeSeparators(temp->path() + QLatin1Char('/') + found.first());
    }
    // A file in the Run's folder, as the program names it.
    QString runFile(const QString &name) const { return runFolder() + QDir::separator() + name; }

    // A Monday, whose mirror file is mirror1.
    static std::chrono::year_month_day aMonday()
    {
        return std::chrono::year_month_day{std::chrono::year(2026), std::chrono::month(12),
                                           std::chrono::day(14)};
    }
};

} // namespace tzl::test
