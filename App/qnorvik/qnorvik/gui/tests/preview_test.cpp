// The live preview on the real stream-only core of this process: the
// callback's record, the runner record a session builds, the views'
// geometry, tooltips and meter (drawn with grab()), the sound output that
// never blocks, the manager over the animation camera and an RTSP camera
// (pictures that change, the motion grid, "Video not available", restarts),
// the refusal while a server core is up, and the preview dialog's quality
// and channel choices.
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <kvtest/log_capture.h>
#include <kvtest/rtsp_server.h>

#include "CamCore/main_app.h"
#include "desktop_kit.h"
#include "preview/AsyncPreviewCtl.h"
#include "preview/CameraPreviewDialog.h"
#include "preview/CameraPreviewManager.h"
#include "preview/PreviewStreamCallback.h"
#include "preview/SoundOutput.h"
#include "preview/VideoOutputWidget.h"
#include "velmora/application.h"
#include "window/RosterWindow.h"

using desktop_test::Home;

namespace {

ApplicationSettings::IpCamera Camera(const QString& url, int id = 3) {
    ApplicationSettings::IpCamera c;
    c.id = utils::EntityId(id);
    c.name = QStringLiteral("Yard");
    c.streamHigh.url = url;
    c.useSound = false;
    return c;
}

QImage Picture(int w, int h, QColor colour) {
    QImage i(w, h, QImage::Format_RGB888);
    i.fill(colour);
    return i;
}

// Pixels of the widget's picture area that differ between two grabs.
int Differences(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); y += 4)
        for (int x = 0; x < a.width(); x += 4) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

int CountColour(const QImage& image, QColor colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += QColor(image.pixel(x, y)) == colour;
    return n;
}

// The view of a manager shown on screen with its latest grab.
struct Preview {
    Preview() : manager(&view, nullptr, nullptr) {
        view.resize(320, 240);
        view.show();
    }
    QImage Grab() { return view.grab().toImage(); }
    VideoOutputWidget view{nullptr};
    CameraPreviewManager manager;
};

// A preview of the animation camera fails to start as a refused one does:
// Started(-1) and "Video not available".
bool PreviewRefused() {
    Preview p;
    QSignalSpy started(&p.manager, &CameraPreviewManager::Started);
    p.manager.Start(Camera("animation://"), STREAM_QUALITY_HIGH, false);
    return QTest::qWaitFor([&] { return started.size() == 1; }, 30000) && started[0][0].toInt() == -1 &&
           p.view.ErrorText() == QStringLiteral("Video not available");
}

}  // namespace

class PreviewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void callbackRecord();
    void runnerCamera_data();
    void runnerCamera();
    void frameGeometry_data();
    void frameGeometry();
    void errorTextAndTooltips();
    void audioMeter();
    void soundOutputNeverBlocks();
    void animationPreview();
    void rtspPreviewAndRestart();
    void notAvailable();
    void notWhileTheCoreIsUp();
    void soundLevel();
    void serverAfterPreview();
    void dialogQualities();
    void dialogChannels();

private:
    std::unique_ptr<Home> home_;
};

void PreviewTest::initTestCase() {
    home_.reset(new Home);
    CameraPreviewManager::SetVideoTimeoutMs(60000);
}

void PreviewTest::callbackRecord() {
    PreviewStreamCallback cb;
    QSignalSpy infos(&cb, &PreviewStreamCallback::NewStreamInfo);
    QSignalSpy frames(&cb, &PreviewStreamCallback::NewVideoFrame);
    QSignalSpy sound(&cb, &PreviewStreamCallback::NewAudioFrame);
    cb.BeginSession();
    const std::vector<uint8_t> picture(8 * 2 * 3, 7);
    const uint8_t cells[6] = {0, 1, 0, 1, 1, 0};
    cb.OnPreviewStreamVideoFrame(picture.data(), cells, 3, 2);  // before any stream info: dropped
    QCOMPARE(frames.size(), 0);
    cc_stream::VideoRawParams raw;
    raw.width = 8;
    raw.height = 2;
    cb.OnPreviewVideoStreamInfo(raw, cc_stream::VideoParams(8, 8, 2), cc_stream::AudioParams());
    cb.OnPreviewStreamVideoFrame(picture.data(), cells, 3, 2);
    {
        utils::ThreadsafeData<PreviewFrameData>::Lock lock(cb.FrameData());
        const PreviewFrameData& d = cb.FrameData().data;
        QCOMPARE(d.picture.size(), size_t(48));
        QCOMPARE(d.picture[47], uint8_t(7));
        QVERIFY(d.motion.IsMotion(1, 0) && !d.motion.IsMotion(2, 1));
        QCOMPARE(d.session, 1ul);
    }
    // A null grid, or one with a zero side, leaves an empty grid.
    cb.OnPreviewStreamVideoFrame(picture.data(), nullptr, 3, 2);
    cb.OnPreviewStreamVideoFrame(picture.data(), cells, 0, 2);
    {
        utils::ThreadsafeData<PreviewFrameData>::Lock lock(cb.FrameData());
        QVERIFY(cb.FrameData().data.motion.IsEmpty());
        QVERIFY(cb.FrameData().data.motion.cells_.empty());
    }
    // 0 x 0 and a side above 16384 change nothing but are still announced.
    kvtest::LogCapture log({"qnorvik"});
    cb.SetCameraName("Yard");
    for (auto size : {std::make_pair(0, 0), std::make_pair(16385, 2), std::make_pair(65536, 65536)}) {
        raw.width = size.first;
        raw.height = size.second;
        cb.OnPreviewVideoStreamInfo(raw, cc_stream::VideoParams(), cc_stream::AudioParams());
    }
    QCOMPARE(infos.size(), 4);
    {
        utils::ThreadsafeData<PreviewFrameData>::Lock lock(cb.FrameData());
        QCOMPARE(cb.FrameData().data.width, 8u);
        QCOMPARE(cb.FrameData().data.picture.size(), size_t(48));
    }
    QCOMPARE(log.Count("Preview of \"Yard\": picture size 16385x2 refused"), size_t(1));
    cb.OnPreviewStreamAudioFrame(picture.data(), 0);
    QCOMPARE(sound.size(), 0);
    cb.OnPreviewStreamAudioFrame(picture.data(), 5);
    QCOMPARE(sound.size(), 1);
    // A new session forgets the size: its pictures wait for its stream info.
    cb.BeginSession();
    cb.OnPreviewStreamVideoFrame(picture.data(), cells, 3, 2);
    QCOMPARE(frames.size(), 3);
}

void PreviewTest::runnerCamera_data() {
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<QString>("url");
    QTest::newRow("high") << 1 << false << "rtsp://cam/high";
    QTest::newRow("medium") << 2 << false << "rtsp://cam/medium";
    QTest::newRow("low") << 4 << false << "rtsp://cam/low";
    QTest::newRow("preview stream") << 1 << true << "rtsp://cam/preview";
    QTest::newRow("preview with another quality") << 2 << true << "";
    QTest::newRow("unknown quality") << 3 << false << "";
}

void PreviewTest::runnerCamera() {
    QFETCH(int, quality);
    QFETCH(bool, preview);
    QFETCH(QString, url);
    ApplicationSettings::IpCamera c = Camera("rtsp://cam/high");
    c.streamMedium.url = "rtsp://cam/medium";
    c.streamLow.url = "rtsp://cam/low";
    c.streamPreview.url = "rtsp://cam/preview";
    // Buffer sizes: seconds x kbit/s / 8 in 64 bits, held to the field.
    c.streamHigh.videoBufferLenSec = 10;
    c.streamHigh.videoBitrateKbps = 2048;
    c.streamMedium.bufferLimitSec = 100000;
    c.streamMedium.videoBitrateKbps = 4000000;
    c.streamLow.bufferLimitKiB = 77;
    c.rtspTransport = "TCP";
    c.useAudioInput = true;
    c.audioInputName = "Mic & co";
    c.audioInputIndex = 2;
    c.ptzUrl = "onvif://cam/ptz";
    const velmora::Settings::Camera r = CamCoreSessionPreview::MakeRunnerCamera(c, StreamQuality(quality), preview);
    QCOMPARE(QString::fromStdString(r.high.url), url);
    if (url.endsWith("high")) {
        QCOMPARE(r.high.bufferLimitSec, 10u);
        QCOMPARE(r.high.bufferLimitKiB, 2560u);
    }
    if (url.endsWith("medium")) QCOMPARE(r.high.bufferLimitKiB, 4294967295u);
    if (url.endsWith("low")) QCOMPARE(r.high.bufferLimitKiB, 77u);
    QCOMPARE(r.rtspTransport, 2u);
    QCOMPARE(r.audioUrl, std::string("audio-input://?name=Mic%20%26%20co&index=2"));
    QVERIFY(r.usePtz);
    QCOMPARE(r.recordType, std::string("disable"));
    QVERIFY(!r.archiveId.IsValid());
}

void PreviewTest::frameGeometry_data() {
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("frame");
    QTest::newRow("wide picture, bars above and below") << QSize(400, 300) << QSize(1920, 1080)
                                                       << QRect(QPoint(0, 37), QPoint(399, 261));
    QTest::newRow("narrower picture, bars left and right") << QSize(800, 400) << QSize(1280, 1024)
                                                          << QRect(150, 0, 500, 400);
    QTest::newRow("a width no multiple of 4 shows nothing") << QSize(400, 300) << QSize(642, 480) << QRect();
    QTest::newRow("far too narrow") << QSize(400, 300) << QSize(4, 1000) << QRect();
}

void PreviewTest::frameGeometry() {
    QFETCH(QSize, widget);
    QFETCH(QSize, picture);
    QFETCH(QRect, frame);
    VideoOutputWidget view(nullptr);
    view.resize(widget);
    view.SetVideoFrameDataRGB(Picture(picture.width(), picture.height(), Qt::green));
    QCOMPARE(view.GetFrameRect(), frame);
    const QImage shot = view.grab().toImage();
    QCOMPARE(QColor(shot.pixel(0, 0)), frame.top() > 0 || frame.left() > 0 || frame.isNull() ? QColor(Qt::black)
                                                                                               : QColor(Qt::green));
    if (!frame.isNull()) QCOMPARE(QColor(shot.pixel(frame.center())), QColor(Qt::green));
}

void PreviewTest::errorTextAndTooltips() {
    VideoOutputWidget view(nullptr);
    view.resize(400, 300);
    view.SetErrorText("Video not available");
    QImage shot = view.grab().toImage();
    QCOMPARE(QColor(shot.pixel(2, 2)), QColor(Qt::black));
    const int white = CountColour(shot, Qt::white);
    QVERIFY2(white > 200, qPrintable(QString::number(white)));
    // With a picture the text is not drawn.
    view.SetVideoFrameDataRGB(Picture(400, 300, Qt::blue));
    QCOMPARE(CountColour(view.grab().toImage(), Qt::white), 0);

    cc_stream::AudioParams aac(3, 8000, 1, 2);
    view.SetSourceStreamParams(cc_stream::VideoParams(8, 1280, 720), aac);
    QVERIFY(view.InfoLabel()->isVisibleTo(&view));
    QCOMPARE(view.InfoLabel()->toolTip(),
             QStringLiteral("Video\n    codec: h264\n    resolution: 1280 x 720\n\nAudio\n    codec: aac\n    sample "
                            "rate: 8000\n    sample format: signed 16 bits\n    channels: 1"));
    view.SetSourceStreamParams(cc_stream::VideoParams(7, 640, 480), cc_stream::AudioParams());
    QCOMPARE(view.InfoLabel()->toolTip(),
             QString::fromUtf8("\xe2\x9a\xa0 Using video codec different from h264 could add CPU load.\n\n") +
                 "Video\n    codec: mjpeg\n    resolution: 640 x 480\n\nNo audio");
    QCOMPARE(VideoOutputWidget::SampleFormatName(32), QStringLiteral("32"));
    QCOMPARE(VideoOutputWidget::AudioCodecName(2), QStringLiteral("unknown"));
    view.ResetVideoFrame();
    QVERIFY(!view.InfoLabel()->isVisibleTo(&view));
    QVERIFY(view.IsEmpty());
}

void PreviewTest::audioMeter() {
    AudioOutputWidget meter(nullptr, 40);
    meter.resize(400, 100);
    for (unsigned i = 0; i < 41; ++i) meter.AddSample(50, i == 40 ? 50 : i == 39 ? 49 : 0);
    QCOMPARE(meter.Levels().size(), size_t(40));
    QCOMPARE(meter.Levels().back(), 50u);
    const QImage shot = meter.grab().toImage();
    // The newest bar (at the threshold) red, the one before (below) green.
    QCOMPARE(QColor(shot.pixel(395, 90)), QColor(Qt::red));
    QCOMPARE(QColor(shot.pixel(385, 90)), QColor(Qt::darkGreen));
    QCOMPARE(QColor(shot.pixel(10, 90)), QColor(Qt::white));
    meter.SetDefaultThreshold(20);
    meter.Clear();
    const QImage cleared = meter.grab().toImage();
    QCOMPARE(CountColour(cleared, Qt::red) + CountColour(cleared, Qt::darkGreen), 0);
    QCOMPARE(QColor(cleared.pixel(200, 80)), QColor(Qt::darkGray));  // the line at 20 %
}

void PreviewTest::soundOutputNeverBlocks() {
    QCOMPARE(SoundOutput::ToQtFormat({8000, 1, 32}).sampleSize(), 8);
    QCOMPARE(SoundOutput::ToQtFormat({8000, 1, 32}).sampleType(), QAudioFormat::UnSignedInt);
    QCOMPARE(SoundOutput::ToQtFormat({8000, 2, 256}).sampleType(), QAudioFormat::Float);
    QVERIFY(!SoundOutput::ToQtFormat({8000, 1, 3}).isValid());
    // Whatever the machine's sound device does (none, a null sink, one that
    // takes nothing), a second of PCM and a big chunk are written or given
    // up on at once.
    kvtest::LogCapture log({"qnorvik"});
    VideoOutputWidget view(nullptr);
    view.ReinitializeAudioOutput({8000, 1, 2});
    const std::vector<uint8_t> pcm(4 << 20, 0);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 4; ++i) view.SetAudioFrameDataPcm(pcm.data(), 16000);
    view.SetAudioFrameDataPcm(pcm.data(), pcm.size());
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(log.Count("no sound") <= 1);
    view.ReinitializeAudioOutput({static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), 0});
    view.SetAudioFrameDataPcm(pcm.data(), 100);
    view.Release();
}

void PreviewTest::animationPreview() {
    Preview p;
    QSignalSpy started(&p.manager, &CameraPreviewManager::Started);
    ApplicationSettings::IpCamera camera = Camera("animation://");
    camera.useSoftwareMotionDetector = true;
    camera.motionDetector.mdType = "default";
    p.manager.Start(camera, STREAM_QUALITY_HIGH, false);
    QVERIFY(p.view.IsWaiting());
    QVERIFY(QTest::qWaitFor([&] { return started.size() == 1; }, 60000));
    QCOMPARE(started[0][0].toInt(), 0);
    QVERIFY(QTest::qWaitFor([&] { return !p.view.IsEmpty() && !p.view.IsWaiting(); }, 60000));
    const QImage first = p.Grab();
    QVERIFY(QTest::qWaitFor([&] { return Differences(first, p.Grab()) > 20; }, 30000));
    QVERIFY(p.view.InfoLabel()->toolTip().contains("resolution:"));
    // The moving ball shows in the server detector's grid.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const MotionDetectionZones& z = p.view.GetMotionDetectionZones();
            for (uint8_t c : z.cells_)
                if (c) return true;
            return false;
        },
        60000));
    QSignalSpy stopped(&p.manager, &CameraPreviewManager::Stopped);
    p.manager.Stop();
    QVERIFY(QTest::qWaitFor([&] { return stopped.size() == 1; }, 30000));
    QVERIFY(p.view.IsEmpty());
    QVERIFY(!CamCore::MainApp() || !CamCore::MainApp()->IsCreated());
}

void PreviewTest::rtspPreviewAndRestart() {
    std::string why;
    if (!kvtest::RtspServer::Available(&why)) QFAIL(why.c_str());
    kvtest::RtspServerOptions options;
    options.width = 352;
    options.height = 288;
    kvtest::RtspServer server(options);
    Preview p;
    QSignalSpy started(&p.manager, &CameraPreviewManager::Started);
    // The animation first, then the RTSP camera at once: one start result
    // each, and no picture of the first camera after the second start.
    p.manager.Start(Camera("animation://", 5), STREAM_QUALITY_HIGH, false);
    ApplicationSettings::IpCamera camera = Camera(QString::fromStdString(server.Url("/live")), 6);
    camera.useSound = true;
    p.manager.Start(camera, STREAM_QUALITY_HIGH, false);
    QVERIFY(QTest::qWaitFor([&] { return started.size() == 2; }, 60000));
    QCOMPARE(started[1][0].toInt(), 0);
    QVERIFY(QTest::qWaitFor([&] { return !p.view.IsEmpty(); }, 60000));
    QVERIFY2(p.view.InfoLabel()->toolTip().contains("resolution: 352 x 288"), qPrintable(p.view.InfoLabel()->toolTip()));
    QVERIFY(p.view.InfoLabel()->toolTip().contains("Audio"));
    const QImage first = p.Grab();
    QVERIFY(QTest::qWaitFor([&] { return Differences(first, p.Grab()) > 20; }, 30000));
    QCOMPARE(started.size(), 2);
}

void PreviewTest::notAvailable() {
    CameraPreviewManager::SetVideoTimeoutMs(1500);
    const int port = kvtest::FreeTcpPort();
    Preview p;
    CameraPreviewManager::SetVideoTimeoutMs(60000);
    QSignalSpy stopped(&p.manager, &CameraPreviewManager::Stopped);
    p.manager.Start(Camera(QString("rtsp://127.0.0.1:%1/live").arg(port)), STREAM_QUALITY_HIGH, false);
    // The core's reason as soon as it knows it, and still after the time-out
    // has stopped the preview.
    const QString refused =
        QString("Video not available: connection refused (127.0.0.1:%1): check the address and port").arg(port);
    QVERIFY2(QTest::qWaitFor([&] { return p.view.ErrorText() == refused; }, 30000), qPrintable(p.view.ErrorText()));
    QVERIFY(QTest::qWaitFor([&] { return stopped.size() >= 1; }, 30000));
    QCOMPARE(p.view.ErrorText(), refused);
    QVERIFY(!p.view.IsWaiting());
    // A camera without a stream for the quality fails at once the same way.
    QSignalSpy started(&p.manager, &CameraPreviewManager::Started);
    p.manager.Start(Camera("animation://"), STREAM_QUALITY_LOW, false);
    QVERIFY(p.view.ErrorText().isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return started.size() == 1; }, 30000));
    QCOMPARE(started[0][0].toInt(), -1);
    QCOMPARE(p.view.ErrorText(), QStringLiteral("Video not available"));
}

void PreviewTest::notWhileTheCoreIsUp() {
    // A core in use (here a stream-only one of its own) keeps its facade:
    // the preview does not start and says so.
    std::unique_ptr<velmora::Application> server(velmora::Application::CreateDummyApplication());
    server->MainApp().Configure(CamCore::Settings(), boost::shared_ptr<utils::JsonPersistentStorage>());
    QVERIFY(server->MainApp().InitOnlyStreams());
    kvtest::LogCapture log({"qnorvik"});
    QVERIFY(PreviewRefused());
    QCOMPARE(CamCore::MainApp(), &server->MainApp());
    QVERIFY(server->MainApp().IsCreated());
    QVERIFY(log.Contains("no preview while it runs"));
    server->MainApp().StopOnlyStreams();
}

void PreviewTest::soundLevel() {
    // The RTSP camera's tone reaches the meter through the sound detector
    // (whether or not the machine has a sound device to play it on).
    std::string why;
    if (!kvtest::RtspServer::Available(&why)) QFAIL(why.c_str());
    kvtest::RtspServer server;
    VideoOutputWidget view(nullptr);
    AudioOutputWidget meter(nullptr, 40);
    CameraPreviewManager manager(&view, &meter, nullptr);
    ApplicationSettings::IpCamera camera = Camera(QString::fromStdString(server.Url("/live")));
    camera.useSound = true;
    camera.motionDetector.mdType = "default";
    camera.motionDetector.useSoundDetector = true;
    camera.motionDetector.soundDetectorThreshold = 10;
    manager.Start(camera, STREAM_QUALITY_HIGH, false);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     for (unsigned l : meter.Levels())
                         if (l > 0) return true;
                     return false;
                 },
                 60000),
             server.Log().c_str());
    const QImage shot = meter.grab().toImage();
    QVERIFY(CountColour(shot, Qt::red) + CountColour(shot, Qt::darkGreen) > 0);
}

void PreviewTest::serverAfterPreview() {
    // A preview on the stopped server's camera, then the server: it serves
    // every camera; while it runs a preview is refused.
    std::string why;
    if (!kvtest::RtspServer::Available(&why)) QFAIL(why.c_str());
    kvtest::RtspServer server;
    Home home;
    const int port = kvtest::FreeTcpPort();
    Json::Value config = desktop_test::UserConfig(port, "t0ken");
    Json::Value gate(Json::objectValue);
    gate["id"] = 2;
    gate["name"] = "Gate";
    gate["urlHigh"] = server.Url("/live");
    gate["recordType"] = "disable";
    config["cameras"].append(gate);
    home.WriteConfig(config);
    RosterWindow w{CommandLineSettings()};
    {
        Preview p;
        QSignalSpy stopped(&p.manager, &CameraPreviewManager::Stopped);
        p.manager.Start(Camera(QString::fromStdString(server.Url("/live")), 2), STREAM_QUALITY_HIGH, false);
        QVERIFY(QTest::qWaitFor([&] { return !p.view.IsEmpty(); }, 60000));
        p.manager.Stop();
        QVERIFY(QTest::qWaitFor([&] { return stopped.size() == 1; }, 30000));
    }
    w.Start();
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerState() == RosterWindow::ServerStarted; }, 90000));
    QVERIFY(desktop_test::PlaysLive(port, "t0ken", 1));
    QVERIFY(desktop_test::PlaysLive(port, "t0ken", 2));
    {
        kvtest::LogCapture log({"qnorvik"});
        QVERIFY(PreviewRefused());
        QVERIFY(log.Contains("not while the server runs in this program"));
    }
    QVERIFY(desktop_test::PlaysLive(port, "t0ken", 2));
    w.Stop(false);
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerState() == RosterWindow::ServerStopped; }, 60000));
}

void PreviewTest::dialogQualities() {
    // Only a high stream: no choice shown.
    {
        CameraPreviewDialog dialog(Camera("animation://"), false, nullptr);
        QVERIFY(!dialog.findChild<QComboBox*>("qualityList")->isVisibleTo(&dialog));
        QVERIFY(!dialog.findChild<QPushButton*>("settingsButton")->isVisibleTo(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Yard"));
        QTimer::singleShot(0, &dialog, [&] { dialog.findChild<QPushButton*>("closeButton")->click(); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(!dialog.IsShowSettings());
    }
    ApplicationSettings::IpCamera camera = Camera("animation://");
    camera.streamPreview.url = "animation://";
    CameraPreviewDialog dialog(camera, true, nullptr);
    QComboBox* qualities = dialog.findChild<QComboBox*>("qualityList");
    QCOMPARE(qualities->count(), 2);
    QCOMPARE(qualities->itemText(1), QStringLiteral("Preview"));
    QVERIFY(qualities->isVisibleTo(&dialog));
    QSignalSpy started(dialog.Manager(), &CameraPreviewManager::Started);
    dialog.show();
    QVERIFY(QTest::qWaitFor([&] { return started.size() == 1 && dialog.isEnabled(); }, 60000));
    QVERIFY(QTest::qWaitFor([&] { return !dialog.VideoWidget()->IsEmpty(); }, 60000));
    // "Preview": stopped, disabled, started again on the preview stream.
    qualities->setCurrentIndex(1);
    QVERIFY(!dialog.isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return started.size() == 2 && dialog.isEnabled(); }, 60000));
    QCOMPARE(started[1][0].toInt(), 0);
    QVERIFY(QTest::qWaitFor([&] { return !dialog.VideoWidget()->IsEmpty(); }, 60000));
    QTimer::singleShot(0, &dialog, [&] { dialog.findChild<QPushButton*>("settingsButton")->click(); });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(dialog.IsShowSettings());
}

void PreviewTest::dialogChannels() {
    ApplicationSettings::Dvr dvr;
    dvr.name = "NVR";
    for (int id : {9, 4, 6}) {
        ApplicationSettings::IpCamera c = Camera("animation://", id);
        c.name = QString("Ch %1").arg(id);
        if (id == 6) c.streamLow.url = "animation://";
        dvr.channelCameras[QString::number(id)] = c;
    }
    CameraPreviewDialog dialog(dvr, ApplicationSettings(), true, nullptr);
    QComboBox* channels = dialog.findChild<QComboBox*>("channelList");
    QComboBox* qualities = dialog.findChild<QComboBox*>("qualityList");
    QCOMPARE(channels->count(), 3);
    QCOMPARE(channels->itemText(0), QStringLiteral("Ch 4"));
    QSignalSpy started(dialog.Manager(), &CameraPreviewManager::Started);
    QVERIFY(QTest::qWaitFor([&] { return started.size() == 1 && dialog.isEnabled(); }, 60000));
    // Left from the first wraps to the last; then right goes back to it.
    dialog.findChild<QPushButton*>("leftButton")->click();
    QCOMPARE(channels->currentText(), QStringLiteral("Ch 9"));
    QVERIFY(QTest::qWaitFor([&] { return started.size() == 2 && dialog.isEnabled(); }, 60000));
    dialog.findChild<QPushButton*>("rightButton")->click();
    QCOMPARE(channels->currentText(), QStringLiteral("Ch 4"));
    QVERIFY(QTest::qWaitFor([&] { return started.size() == 3 && dialog.isEnabled(); }, 60000));
    // Ch 6 has a low stream: chosen "Low" is kept by name only where it exists.
    channels->setCurrentIndex(1);
    QCOMPARE(qualities->count(), 2);
    QVERIFY(QTest::qWaitFor([&] { return started.size() == 4 && dialog.isEnabled(); }, 60000));
    qualities->setCurrentIndex(1);
    QVERIFY(QTest::qWaitFor([&] { return started.size() == 5 && dialog.isEnabled(); }, 60000));
    channels->setCurrentIndex(2);
    QCOMPARE(qualities->currentText(), QStringLiteral("High"));
    QVERIFY(QTest::qWaitFor([&] { return started.size() == 6 && dialog.isEnabled(); }, 60000));
    // A close while a restart is pending: the restart runs, then the close.
    QSignalSpy stopped(dialog.Manager(), &CameraPreviewManager::Stopped);
    dialog.findChild<QPushButton*>("rightButton")->click();
    dialog.reject();
    QVERIFY(QTest::qWaitFor([&] { return stopped.size() == 2; }, 60000));
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(channels->currentText(), QStringLiteral("Ch 4"));
    {
        ApplicationSettings::Dvr one;
        one.channelCameras["1"] = Camera("animation://", 1);
        CameraPreviewDialog single(one, ApplicationSettings(), false, nullptr);
        QVERIFY(!single.findChild<QPushButton*>("leftButton")->isEnabled());
        QVERIFY(!single.findChild<QPushButton*>("rightButton")->isEnabled());
    }
}

QTEST_MAIN(PreviewTest)
#include "preview_test.moc"
