// Twenty starts and stops of the real server from the window, in this
// process: every start serves live video at /flv/live (ffprobe), the
// process's memory and descriptors stay flat over the cycles and the camera's
// item in the list keeps one icon over them (a new icon from the file on every
// stop grew Qt's pixmap cache by the pictures it paints). Then two
// hundred live previews of the animation camera on the stream-only core,
// each started, shown and stopped, with the descriptors flat (the
// sanitizer runs take the same cycles).
#include <QPixmapCache>
#include <QTest>
#include <kvtest/memory.h>

#include <QSet>
#include <QSignalSpy>
#include <QTreeWidget>

#include "desktop_kit.h"
#include "preview/CameraPreviewManager.h"
#include "preview/VideoOutputWidget.h"
#include "velmora/process_setup.h"
#include "window/RosterWindow.h"

using desktop_test::Home;

class CyclesTest : public QObject {
    Q_OBJECT

private slots:
    // As the program does before anything else.
    void initTestCase() {
        velmora::TuneMemoryAllocator();
        velmora::TrimThreadHeapTops();
    }
    void twentyStartsAndStops();
    void twoHundredPreviews();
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
    long heldSettled = 0;
    int fdsSettled = 0;
    QString history;
    QSet<qint64> icons;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        w.OnStartStop();
        QVERIFY2(QTest::qWaitFor([&] { return w.GetServerState() == RosterWindow::ServerStarted; }, 60000),
                 qPrintable(QString("cycle %1 did not start").arg(cycle)));
        QVERIFY2(desktop_test::PlaysLive(port, "t0ken"), qPrintable(QString("cycle %1 plays nothing").arg(cycle)));
        w.OnStartStop();
        QVERIFY2(QTest::qWaitFor([&] { return w.GetServerState() == RosterWindow::ServerStopped; }, 60000),
                 qPrintable(QString("cycle %1 did not stop").arg(cycle)));
        const QList<QTreeWidgetItem*> items =
            w.GetTreeWidget()->findItems("Demo camera", Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(items.size(), 1);
        icons << items[0]->icon(0).cacheKey();
        const long held = kvtest::HeldKb();
        const int fds = desktop_test::OpenDescriptors();
        history += QString(" %1:%2KiB/%3fd").arg(cycle).arg(held).arg(fds);
        if (cycle == kSettled) {
            heldSettled = held;
            fdsSettled = fds;
        }
    }
    qInfo("%s", qPrintable(history));
    // Flat: no descriptor more than after the settling cycles, and the
    // memory held within 16 MiB of it over 16 more runs (a run that
    // left its core behind, whose frame pool alone is 7 MiB, would pass
    // that within three).
    QVERIFY2(desktop_test::OpenDescriptors() <= fdsSettled, qPrintable(history));
    QVERIFY2(kvtest::HeldKb() - heldSettled < 16 * 1024, qPrintable(history));
    QCOMPARE(icons.size(), 1);
}

void CyclesTest::twoHundredPreviews() {
    Home home;
    VideoOutputWidget view(nullptr);
    view.resize(320, 240);
    view.show();
    CameraPreviewManager manager(&view, nullptr, nullptr);
    QSignalSpy started(&manager, &CameraPreviewManager::Started);
    QSignalSpy stopped(&manager, &CameraPreviewManager::Stopped);
    ApplicationSettings::IpCamera camera;
    camera.id = utils::EntityId(1);
    camera.name = "Demo camera";
    camera.streamHigh.url = "animation://";
    camera.useSound = false;
    camera.useSoftwareMotionDetector = true;
    camera.motionDetector.mdType = "default";
    const int kCycles = 200, kSettled = 4;
    int fdsSettled = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        manager.Start(camera, STREAM_QUALITY_HIGH, false);
        QVERIFY2(QTest::qWaitFor([&] { return started.size() == cycle && !view.IsEmpty(); }, 60000),
                 qPrintable(QString("preview %1 showed nothing").arg(cycle)));
        QCOMPARE(started.last()[0].toInt(), 0);
        manager.Stop();
        QVERIFY2(QTest::qWaitFor([&] { return stopped.size() == cycle; }, 60000),
                 qPrintable(QString("preview %1 did not stop").arg(cycle)));
        if (cycle == kSettled) fdsSettled = desktop_test::OpenDescriptors();
    }
    QVERIFY2(desktop_test::OpenDescriptors() <= fdsSettled,
             qPrintable(QString("%1 descriptors, %2 after the settling previews")
                            .arg(desktop_test::OpenDescriptors())
                            .arg(fdsSettled)));
}

QTEST_MAIN(CyclesTest)
#include "cycles_test.moc"
