// SPDX-License-Identifier: MIT
// The frame pacer on a plain window with a frame clock of the test's own:
// one frame per refresh, what changed in between held back and painted
// with the next frame, and the label whose layout waits for that frame.
#include "window_test_main.h"

#include "window/frame_pacer.h"
#include "window/widgets/label.h"

#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

using namespace tzl;
using std::chrono::steady_clock;

namespace
{

// Fills itself with its colour and counts its paints.
class Swatch : public QWidget
{
public:
    using QWidget::QWidget;
    QColor colour = Qt::white;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), colour);
    }
};

} // namespace

class FramePacerTest : public QObject
{
    Q_OBJECT

    steady_clock::time_point now = steady_clock::time_point{} + std::chrono::hours(1);
    std::unique_ptr<QWidget> window;
    Swatch *swatch = nullptr;
    FramePacer *pacer = nullptr;

    // The colour the screen shows in the middle of the swatch.
    QColor onScreen() const
    {
        const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
        return shown.pixelColor(swatch->geometry().center());
    }

    void setColour(QColor colour)
    {
        swatch->colour = colour;
        swatch->update();
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(120, 80);
        swatch = new Swatch(window.get());
        swatch->setGeometry(10, 10, 40, 40);
        pacer = new FramePacer(window.get(), [this] { return now; });
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        now += pacer->frameInterval();
        setColour(Qt::red);
        QCOMPARE(onScreen(), QColor(Qt::red));
    }
    void cleanup() { window.reset(); }

    void oneFramePerRefresh()
    {
        const int paints = swatch->paints;
        const int frames = pacer->framesPainted();
        // Many changes within one refresh: none reaches the screen yet.
        for (const QColor colour : {Qt::green, Qt::blue, Qt::yellow, Qt::cyan})
            setColour(colour);
        QCOMPARE(swatch->paints, paints);
        QVERIFY(pacer->holdsBackPaint());
        QCOMPARE(onScreen(), QColor(Qt::red));

        now += pacer->frameInterval() / 2;
        pacer->paintIfDue();
        QCOMPARE(swatch->paints, paints);

        // The next refresh paints the latest state, once.
        now += pacer->frameInterval() / 2;
        pacer->paintIfDue();
        QCOMPARE(swatch->paints, paints + 1);
        QCOMPARE(pacer->framesPainted(), frames + 1);
        QCOMPARE(onScreen(), QColor(Qt::cyan));
        QVERIFY(!pacer->holdsBackPaint());

        // Nothing changed: a due frame paints nothing.
        now += pacer->frameInterval();
        pacer->paintIfDue();
        QCOMPARE(swatch->paints, paints + 1);

        // A change after a quiet refresh is painted at once.
        setColour(Qt::magenta);
        QCOMPARE(swatch->paints, paints + 2);
        QCOMPARE(onScreen(), QColor(Qt::magenta));
    }

    // The event loop delivers what is held back when the frame comes due,
    // without anyone asking.
    void heldBackPaintComesWithTheNextFrame()
    {
        setColour(Qt::green);
        QVERIFY(pacer->holdsBackPaint());
        now += pacer->frameInterval();
        QTRY_COMPARE(onScreen(), QColor(Qt::green));
        QVERIFY(!pacer->holdsBackPaint());
    }

    // Before a long step that paints nothing: the held-back state is painted
    // once the frame is due, however soon after the last one it is asked.
    void paintWhenDueLeavesTheFinalStateOnScreen()
    {
        setColour(Qt::blue);
        QVERIFY(pacer->holdsBackPaint());
        pacer->paintWhenDue();
        QCOMPARE(onScreen(), QColor(Qt::blue));
        QVERIFY(!pacer->holdsBackPaint());
    }

    // A paced label keeps its text at once and takes its new size with the
    // window's next frame.
    void pacedLabelLaysOutWithTheFrame()
    {
        auto *label = new Label(QStringLiteral("."), window.get());
        label->layOutWhenPainted(pacer);
        label->show();
        now += pacer->frameInterval();
        pacer->paintIfDue();
        const QSize before = label->size();

        label->setCaption(QStringLiteral("2 min 5 sec (1.5 MB of 3.0 MB copied)"));
        QCOMPARE(label->caption(), QStringLiteral("2 min 5 sec (1.5 MB of 3.0 MB copied)"));
        QCOMPARE(label->size(), before);

        QCoreApplication::processEvents();
        now += pacer->frameInterval();
        pacer->paintIfDue();
        const Label unpaced(label->caption(), window.get());
        QCOMPARE(label->size(), unpaced.size());
        QVERIFY(label->width() > before.width());
    }
};

TZL_WINDOW_TEST(FramePacerTest)
#include "frame_pacer_test.moc"
