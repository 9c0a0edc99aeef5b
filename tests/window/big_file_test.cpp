// SPDX-License-Identifier: MIT
// A setup file of 3 GiB through a real web server: the sizes pass the
// 32-bit range on their way, the body ends at its announced last byte on a
// kept-alive connection, and the file arrives byte for byte. The site's file
// is sparse with marks at the places that matter, so that it costs no disk
// space of its own; the download writes every byte.
#include "window_test_main.h"
#include "wizard/service_fakes.h"

#include "composition/platform_services.h"
#include "servers/scripted_server.h"
#include "window/download_window.h"
#include "window/widgets/flat_progress_bar.h"
#include "window/widgets/label.h"
#include "window/widgets/page_control.h"
#include "window/widgets/push_button.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tzl;
using tzl::test::Reply;
using tzl::test::ScriptedServer;

namespace
{

constexpr std::int64_t GiB = 1073741824;
constexpr std::int64_t FileSize = 3 * GiB;

// Distinct bytes at the start, on each side of 2^31 and 2^32 - 1, and at the
// end; zeros elsewhere.
const std::vector<std::int64_t> MarkOffsets = {0,       2 * GiB - 4096, 2 * GiB - 1,
                                               2 * GiB, 2 * GiB + 1,    FileSize - 4096};

QByteArray markAt(std::int64_t offset)
{
    return QByteArray("mark@") + QByteArray::number(static_cast<qlonglong>(offset)) + '.';
}

bool makeSparseFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(FileSize))
        return false;
    for (const std::int64_t offset : MarkOffsets) {
        const QByteArray mark = markAt(offset).left(static_cast<int>(FileSize - offset));
        if (!file.seek(offset) || file.write(mark) != mark.size())
            return false;
    }
    return true;
}

// Compares two files block by block; returns the first differing offset or
// -1 when they are equal, -2 when one cannot be read or the sizes differ.
std::int64_t firstDifference(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return -2;
    constexpr qint64 Block = 1 << 20;
    QByteArray ba(Block, '\0');
    QByteArray bb(Block, '\0');
    for (std::int64_t at = 0;; at += Block) {
        const qint64 na = fa.read(ba.data(), Block);
        const qint64 nb = fb.read(bb.data(), Block);
        if (na != nb || na < 0)
            return -2;
        if (na == 0)
            return -1;
        if (std::memcmp(ba.constData(), bb.constData(), static_cast<std::size_t>(na)) != 0) {
            for (qint64 i = 0; i < na; ++i)
                if (ba[i] != bb[i])
                    return at + i;
        }
    }
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

// A port on 127.0.0.1 that was free a moment ago.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    socklen_t length = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in addr = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

} // namespace

class BigFileTest : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    QProcess site;
    quint16 sitePort = 0;

    struct Sample {
        std::int64_t position;
        QString caption;
        QString timeLeftText;
    };

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QString lighttpd = QStandardPaths::findExecutable(QStringLiteral("lighttpd"));
        if (lighttpd.isEmpty())
            QSKIP("lighttpd is not installed");
        QVERIFY(work.isValid());
        QVERIFY(QDir(work.path()).mkpath(QStringLiteral("site/files")));
        QVERIFY(QDir(work.path()).mkpath(QStringLiteral("temp")));
        QVERIFY(makeSparseFile(work.filePath(QStringLiteral("site/files/tarnwick.exe"))));

        sitePort = freePort();
        QFile conf(work.filePath(QStringLiteral("lighttpd.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("server.document-root = \"" + work.filePath(QStringLiteral("site")).toUtf8() +
                   "\"\nserver.bind = \"127.0.0.1\"\nserver.port = " +
                   QByteArray::number(sitePort) + "\nserver.errorlog = \"" +
                   work.filePath(QStringLiteral("lighttpd.err")).toUtf8() + "\"\n");
        conf.close();
        site.start(lighttpd, {QStringLiteral("-D"), QStringLiteral("-f"), conf.fileName()});
        QVERIFY(site.waitForStarted());
        // Ready once it accepts a connection.
        bool ready = false;
        for (int i = 0; i < 100 && !ready; ++i) {
            ready = accepts(sitePort);
            if (!ready)
                QTest::qWait(50);
        }
        QVERIFY(ready);
    }

    void cleanupTestCase()
    {
        site.terminate();
        site.waitForFinished();
    }

    void threeGiBThroughARealServer()
    {
        ScriptedServer discovery;
        const std::string address =
            "http://127.0.0.1:" + std::to_string(sitePort) + "/files/tarnwick.exe";
        discovery.expect(Reply::ok(address));
        discovery.expect(Reply::ok(""));

        auto shell = std::make_shared<test::RecordingShell>();
        auto signature = std::make_shared<test::FakeSignatureCheck>();
        auto services = composition::withPlatformServices<WindowServices>();
        services.sites.primaryHost = "127.0.0.1:" + std::to_string(discovery.port());
        services.today = [] {
            return std::chrono::year_month_day{std::chrono::year(2026), std::chrono::month(12),
                                               std::chrono::day(14)};
        };
        const QString temp = work.filePath(QStringLiteral("temp"));
        services.tempFolder = [temp] {
            return temp.toStdString();
        };
        services.shell = shell;
        services.signatureCheck = signature;
        // A client that waited for the server to close the kept-alive
        // connection would end in a failure after this long.
        services.readTimeout = std::chrono::seconds(20);
        DownloadWindow w(services);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::mouseClick(w.continueButton, Qt::LeftButton);
        QCOMPARE(w.pages->activePage(), w.choicePage);

        // What the page shows, sampled at every pump of the transfer.
        std::vector<Sample> samples;
        QTimer sampler;
        sampler.setInterval(0);
        connect(&sampler, &QTimer::timeout, this, [&] {
            const std::int64_t position = w.progressBar->position();
            if (samples.empty() || samples.back().position != position)
                samples.push_back({position, w.windowTitle(), w.timeLeftLabel->caption()});
        });
        sampler.start();
        test::ModalAnswerer answerer;
        QTest::mouseClick(w.runButton, Qt::LeftButton);
        sampler.stop();

        QVERIFY2(answerer.seen().isEmpty(), qPrintable(answerer.seen().value(0).text));
        QCOMPARE(w.progressBar->maximum(), FileSize);
        QCOMPARE(w.progressBar->position(), FileSize);
        // The end came at the last byte: the file was verified and started.
        QCOMPARE(signature->checked.size(), std::size_t(1));
        QCOMPARE(shell->calls.size(), std::size_t(1));
        QCOMPARE(w.windowTitle(), QStringLiteral("Download complete"));
        QVERIFY2(w.timeLeftLabel->caption().startsWith(QStringLiteral("3,072.00 MB in ")),
                 qPrintable(w.timeLeftLabel->caption()));

        // The texts moved on past 2 GiB.
        bool past2GiB = false;
        for (const Sample &s : samples) {
            if (s.position <= 2 * GiB + 32768)
                continue;
            past2GiB = true;
            QVERIFY2(s.timeLeftText.contains(QStringLiteral(" of 3,072.00 MB copied)")),
                     qPrintable(s.timeLeftText));
            QVERIFY2(!s.timeLeftText.contains(QStringLiteral("(2,048.00 MB of")),
                     qPrintable(s.timeLeftText));
            const int percentage = s.caption.section(QLatin1Char('%'), 0, 0).toInt();
            QVERIFY2(percentage >= 66 && percentage <= 100, qPrintable(s.caption));
        }
        QVERIFY(past2GiB);

        // In the folder the Run made: the file the shell was asked to start.
        const QString downloaded = QString::fromStdString(shell->calls[0].file);
        QCOMPARE(
            firstDifference(work.filePath(QStringLiteral("site/files/tarnwick.exe")), downloaded),
            std::int64_t(-1));
        QFile::remove(downloaded);
    }
};

TZL_WINDOW_TEST(BigFileTest)
#include "big_file_test.moc"
