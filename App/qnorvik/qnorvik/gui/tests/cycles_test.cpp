// Twenty starts and stops of the real server from the window, in this
// process: every start serves live video at /flv/live (ffprobe), and the
// process's memory and descriptors stay flat over the cycles.
#include <QPixmapCache>
#include <QTest>

#include "desktop_kit.h"
#include "velmora/process_setup.h"
#include "window/RosterWindow.h"

using desktop_test::Home;

class CyclesTest : public QObject {
    Q_OBJECT

private slots:
    // As the program does before anything else.
    void initTestCase() { velmora::TuneMemoryAllocator(); }
    void twentyStartsAndStops();
};

void CyclesTest::twentyStartsAndStops() {
    Home home;
    const int port = kvtest::FreeTcpPort();
    home.WriteConfig(desktop_test::UserConfig(port, "t0ken"));
    RosterWindow w{CommandLineSettings()};
    w.InitialShow();
    const int kCycles = 20;
    // Measured once the first cycles have filled the caches and pools that
    // live as long as the process.
    const int kSettled = 4;
    long rssSettled = 0;
    int fdsSettled = 0;
    QString history;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        w.OnStartStop();
        QVERIFY2(QTest::qWaitFor([&] { return w.GetServerState() == RosterWindow::ServerStarted; }, 60000),
                 qPrintable(QString("cycle %1 did not start").arg(cycle)));
        QVERIFY2(desktop_test::PlaysLive(port, "t0ken"), qPrintable(QString("cycle %1 plays nothing").arg(cycle)));
        w.OnStartStop();
        QVERIFY2(QTest::qWaitFor([&] { return w.GetServerState() == RosterWindow::ServerStopped; }, 60000),
                 qPrintable(QString("cycle %1 did not stop").arg(cycle)));
        // Qt's cache of drawn icons (the busy animations) fills up to its
        // limit over the first runs; it is not the server's memory.
        QPixmapCache::clear();
        const long rss = desktop_test::ResidentKiB();
        const int fds = desktop_test::OpenDescriptors();
        history += QString(" %1:%2KiB/%3fd").arg(cycle).arg(rss).arg(fds);
        if (cycle == kSettled) {
            rssSettled = rss;
            fdsSettled = fds;
        }
    }
    qInfo("%s", qPrintable(history));
    // Flat: no descriptor more than after the settling cycles, and the
    // resident memory within 16 MiB of it over 16 more runs (a run that
    // left its core behind, whose frame pool alone is 7 MiB, would pass
    // that within three).
    QVERIFY2(desktop_test::OpenDescriptors() <= fdsSettled, qPrintable(history));
    QVERIFY2(desktop_test::ResidentKiB() - rssSettled < 16 * 1024, qPrintable(history));
}

QTEST_MAIN(CyclesTest)
#include "cycles_test.moc"
