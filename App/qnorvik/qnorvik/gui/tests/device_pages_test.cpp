// The device dialog's Recording and Schedule pages: qualities offered by
// the streams a device has, modes and the edge-storage row, archives and
// their warning, the time-zone workaround by device kind; the weekly grid's
// load, save and mouse drags; the schedule page's warning and its setup
// dialog exec()ed and painted with the mouse; a camera set up through the
// dialog whose saved configuration the server runner reads; and the live
// pages on the in-process core: an area drawn over one of two moving
// blocks silences only its cells, the sound meter follows a tone, and the
// PTZ pad moves the ONVIF simulator's head; and, in Russian, no page of
// the dialog showing an English word.
#include <algorithm>
#include <functional>
#include <memory>

#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QTranslator>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include "desktop_kit.h"
#include "device_settings/AudioDetectorPage.h"
#include "device_settings/DeviceSettingsDialog.h"
#include "device_settings/PtzPage.h"
#include "device_settings/PtzWidget.h"
#include "device_settings/MotionDetectorPage.h"
#include "device_settings/VideoOutputWidgetWithExcludeZones.h"
#include "device_settings/GeneralPage.h"
#include "device_settings/RecordingPage.h"
#include "device_settings/ScheduleCanvas.h"
#include "device_settings/SchedulePage.h"
#include "device_settings/ScheduleSetupDialog.h"
#include "preview/VideoOutputWidget.h"
#include "qnorvik/settings_io.h"
#include "velmora/config_loader.h"
#include "window/RosterWindow.h"
#include "wizard/WebcamListDeligate.h"

typedef std::set<utils::DayInterval> Schedule;
Q_DECLARE_METATYPE(Schedule)

namespace {

template <class T>
T* Child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QLatin1String(name));
    if (!c) qFatal("no child %s", name);
    return c;
}

// Two local archives (0 default, 1 "Second") and an edge archive 7.
ApplicationSettings Model(const QString& edgeUrl = QString(), bool secondInUse = true) {
    ApplicationSettings s;
    ApplicationSettings::Archive a = ApplicationSettings::Archive::DefaultArchiveSettings();
    s.archives[a.id] = a;
    ApplicationSettings::Archive second;
    second.id = 1;
    second.name = QStringLiteral("Second");
    second.path = QStringLiteral("/tmp/second");
    second.isLocal = true;
    second.useArchive = secondInUse;
    s.archives[second.id] = second;
    if (!edgeUrl.isEmpty()) {
        ApplicationSettings::Archive edge;
        edge.id = 7;
        edge.name = QStringLiteral("Edge");
        edge.path = edgeUrl;
        s.archives[edge.id] = edge;
    }
    return s;
}

ApplicationSettings::IpCamera Camera(const QString& medium, const QString& low, const QString& quality) {
    ApplicationSettings::IpCamera c;
    c.id = 3;
    c.name = QStringLiteral("Yard");
    c.streamHigh.url = QStringLiteral("rtsp://10.0.0.9/main");
    c.streamMedium.url = medium;
    c.streamLow.url = low;
    c.recordQuality = quality;
    c.archiveId = c.localArchiveId = 0;
    return c;
}

QStringList Items(QComboBox* cb) {
    QStringList out;
    for (int i = 0; i < cb->count(); ++i) out << cb->itemText(i);
    return out;
}

// Mouse at a cell's centre of a canvas (column, row).
QPoint CellCentre(ScheduleCanvas* c, int column, int row) {
    const QPoint o = c->GridOrigin();
    return o + QPoint(column * c->CellWidth() + c->CellWidth() / 2, row * c->CellHeight() + c->CellHeight() / 2);
}

void Drag(ScheduleCanvas* c, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(c, button, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, button, Qt::NoModifier);
    QApplication::sendEvent(c, &move);
    QTest::mouseRelease(c, button, Qt::NoModifier, to);
}

// An RTSP recorder playing a clip made with ffmpeg (a grey 320x240 picture
// at 25 fps for two minutes) whose 440 Hz tone sounds for 4 s and is
// silent for 4 s.
std::unique_ptr<kvtest::RtspServer> ToneServer(const std::string& clip) {
    const bool made = kvtest::RunFfmpegCached(
        {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=320x240:r=25:d=120", "-f",
         "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=120,volume='6*lt(mod(t\\,8)\\,4)':eval=frame",
         "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "32k"},
        clip);
    if (!made) return nullptr;
    kvtest::RtspServerOptions options;
    options.replayClip = clip;
    options.replayClipStart =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toStdString();
    return std::unique_ptr<kvtest::RtspServer>(new kvtest::RtspServer(options));
}

// A scene of the animation camera (640x480): a block sliding to and fro in
// each half of the picture, the left one within x 40..280, the right one
// within 380..620.
const char kTwoBlocksScene[] = R"({"color": [90, 90, 90], "size": [640, 480], "objects": [
    {"position": [40, 200], "size": [80, 80], "color": [250, 250, 250],
     "actions": [{"action": "motion", "durationSec": 2, "position": [200, 200]},
                 {"action": "motion", "durationSec": 2, "position": [40, 200]}]},
    {"position": [380, 200], "size": [80, 80], "color": [250, 250, 250],
     "actions": [{"action": "motion", "durationSec": 2, "position": [540, 200]},
                 {"action": "motion", "durationSec": 2, "position": [380, 200]}]}]})";

// Runs the dialog with `body` called once its event loop runs, on the
// page's tab; the body ends by closing the dialog.
void RunOnTab(DeviceSettingsDialog* dialog, QWidget* page, const std::function<void()>& body) {
    QTimer::singleShot(0, dialog, [=] {
        Child<QTabWidget>(dialog, "tabWidget")->setCurrentWidget(page);
        body();
    });
    dialog->exec();
}

// Motion in the grid's columns whose cells lie wholly left of `share` of
// the width (left) or wholly right of it.
bool MotionLeftOf(const MotionDetectionZones& z, double share) {
    for (uint32_t row = 0; row < z.height_; ++row)
        for (uint32_t col = 0; (col + 1) <= share * z.width_; ++col)
            if (z.IsMotion(col, row)) return true;
    return false;
}
bool MotionRightOf(const MotionDetectionZones& z, double share) {
    for (uint32_t row = 0; row < z.height_; ++row)
        for (uint32_t col = 0; col < z.width_; ++col)
            if (col >= share * z.width_ && z.IsMotion(col, row)) return true;
    return false;
}

// The pad with the commands it would queue kept instead of sent.
class RecordingPtzWidget : public PtzWidget {
public:
    RecordingPtzWidget() : PtzWidget(nullptr) {}
    void SendPtzCommand(const REQUEST_PTZ_CONTROL& c) override {
        sent << QString("%1/%2/%3").arg(c.stream.AsInt()).arg(c.move).arg(c.zoom);
    }
    QStringList sent;
};

}  // namespace

class DevicePagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void qualities_data();
    void qualities();
    void modesAndEdgeStorage_data();
    void modesAndEdgeStorage();
    void archivesAndWarning();
    void timezoneWorkaroundByKind_data();
    void timezoneWorkaroundByKind();
    void gridLoadAndSave_data();
    void gridLoadAndSave();
    void canvasDrags();
    void schedulePageWarningAndEdit();
    void savedCameraReadByRunner();
    void soundThresholdBands_data();
    void soundThresholdBands();
    void soundSwitchStates();
    void zonesDrawnWithTheMouse();
    void motionDetectorChoice_data();
    void motionDetectorChoice();
    void ptzPadSectors_data();
    void ptzPadSectors();
    void ptzPageStates();
    void motionPageLivePreview();
    void zoneSilencesItsMotionCells();
    void motionFromAnH264Clip_data();
    void motionFromAnH264Clip();
    void soundMeterFollowsATone();
    void ptzPadMovesTheCamera();
    void pagesInTheChosenLanguage();

private:
    kvtest::TempDir dir_;
};

void DevicePagesTest::initTestCase() {
    WebcamListDeligate::SetAudioInputList([] { return std::vector<device_db::audio_input::DeviceInfo>(); });
    // A camera model whose description names an edge archive.
    kvtest::WriteFile(dir_.file("camera_list.json"),
                      R"({"Acme": {"Edge": {"video": "rtsp://{|host|}/live", "archive": "onvif://{|host|}/archive"}}})");
    GeneralPage::SetModelListPath(dir_.file("camera_list.json"));
}

void DevicePagesTest::qualities_data() {
    QTest::addColumn<QString>("medium");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("rowShown");
    QTest::addColumn<QString>("result");
    const QString m = QStringLiteral("rtsp://10.0.0.9/medium"), l = QStringLiteral("rtsp://10.0.0.9/low");
    QTest::newRow("only high") << "" << "" << "high+low" << false << "high";
    QTest::newRow("no stored quality") << m << l << "" << true << "high";
    QTest::newRow("case ignored") << m << l << "HIGH+low" << true << "high+low";
    QTest::newRow("unknown text") << m << l << "best" << true << "high";
    QTest::newRow("low without low stream") << m << "" << "low" << true << "medium";
    QTest::newRow("high+medium without medium") << "" << l << "high+medium" << true << "high+low";
    QTest::newRow("medium without medium") << "" << l << "medium" << true << "high";
}

void DevicePagesTest::qualities() {
    QFETCH(QString, medium);
    QFETCH(QString, low);
    QFETCH(QString, stored);
    QFETCH(bool, rowShown);
    QFETCH(QString, result);
    ApplicationSettings model = Model();
    DeviceSettingsDialog dialog(&model, nullptr);
    dialog.SetSettings(Camera(medium, low, stored));
    RecordingPage* page = dialog.recordingPage();
    QComboBox* cb = Child<QComboBox>(page, "qualityCB");
    QCOMPARE(cb->isVisibleTo(page), rowShown);
    QVERIFY2(!Items(cb).contains(QString()), qPrintable(Items(cb).join('|')));
    QCOMPARE(page->GetQualitySettings(), result);
    ApplicationSettings::IpCamera out;
    dialog.GetSettings(out);
    QCOMPARE(out.recordQuality, result);
}

void DevicePagesTest::modesAndEdgeStorage_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("edge");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("hintMode");
    QTest::newRow("none set") << 0 << false << 0 << "";
    QTest::newRow("disabled") << 1 << false << 1 << "disabled";
    QTest::newRow("continuous") << 2 << false << 2 << "continuous";
    QTest::newRow("detector") << 3 << false << 3 << "detector triggered";
    QTest::newRow("schedule") << 4 << false << 4 << "by schedule";
    QTest::newRow("edge with edge archive") << 5 << true << 5 << "edge storage";
    QTest::newRow("edge without edge archive") << 5 << false << 3 << "detector triggered";
}

void DevicePagesTest::modesAndEdgeStorage() {
    QFETCH(int, stored);
    QFETCH(bool, edge);
    QFETCH(int, mode);
    QFETCH(QString, hintMode);
    ApplicationSettings model = Model(edge ? QStringLiteral("onvif://10.0.0.9/archive") : QString());
    ApplicationSettings::IpCamera camera = Camera(QString(), QString(), QStringLiteral("high"));
    camera.motionDetector.recordType = static_cast<ApplicationSettings::MotionDetector::RecordType_t>(stored);
    if (edge) {
        camera.remoteArchiveId = 7;
        camera.manufacturer = QStringLiteral("Acme");
        camera.model = QStringLiteral("Edge");
    }
    DeviceSettingsDialog dialog(&model, nullptr);
    RecordingPage* page = dialog.recordingPage();
    QSignalSpy hints(page, &RecordingPage::RecordingChanged);
    QSignalSpy schedule(page, &RecordingPage::UseSchedulerRecord);
    dialog.SetSettings(camera);
    QCOMPARE(page->GetSettings(), mode);
    QCOMPARE(Child<QRadioButton>(page, "recRemoteRB")->isVisibleTo(page), edge);
    QVERIFY(!hints.isEmpty() && !schedule.isEmpty());
    QVERIFY2(hints.last().at(0).toString().contains("<b>" + hintMode + "</b>"), qPrintable(hints.last().at(0).toString()));
    QCOMPARE(schedule.last().at(0).toBool(), mode == 4);
    // Archive and quality are off while nothing is recorded locally.
    QCOMPARE(Child<QComboBox>(page, "archiveCB")->isEnabled(), mode != 1 && mode != 5);
    ApplicationSettings::IpCamera out;
    dialog.GetSettings(out);
    QCOMPARE(static_cast<int>(out.motionDetector.recordType), mode);
}

void DevicePagesTest::archivesAndWarning() {
    ApplicationSettings model = Model(QString(), false);
    DeviceSettingsDialog dialog(&model, nullptr);
    RecordingPage* page = dialog.recordingPage();
    QComboBox* cb = Child<QComboBox>(page, "archiveCB");
    QLabel* warning = Child<QLabel>(page, "archiveLabel");

    // No archive yet: the blank placeholder, no warning; choosing one drops it.
    ApplicationSettings::IpCamera camera = Camera(QString(), QString(), QStringLiteral("high"));
    camera.archiveId = camera.localArchiveId = utils::EntityId();
    dialog.SetSettings(camera);
    QCOMPARE(Items(cb), (QStringList{QString(), "Local archive", "Second"}));
    QVERIFY(!page->GetArchiveId().IsValid());
    QVERIFY(!warning->isVisibleTo(page));
    cb->setCurrentIndex(2);
    QCOMPARE(Items(cb), (QStringList{"Local archive", "Second"}));
    QCOMPARE(page->GetArchiveId().AsInt(), 1);
    QVERIFY(warning->isVisibleTo(page));
    QVERIFY(warning->text().contains("The archive is disabled. Video will not be recorded."));
    QVERIFY(!cb->itemIcon(1).isNull() && cb->itemIcon(0).isNull());
    cb->setCurrentIndex(0);
    QVERIFY(!warning->isVisibleTo(page));
    // Edge storage hides the warning whatever the archive.
    cb->setCurrentIndex(1);
    Child<QRadioButton>(page, "recContRB")->setChecked(true);
    QVERIFY(warning->isVisibleTo(page));

    // One local archive: the row is hidden, its id still comes back.
    model.archives.erase(1);
    dialog.SetSettings(Camera(QString(), QString(), QStringLiteral("high")));
    QVERIFY(!cb->isVisibleTo(page));
    QCOMPARE(page->GetArchiveId().AsInt(), 0);
}

void DevicePagesTest::timezoneWorkaroundByKind_data() {
    QTest::addColumn<int>("kind");  // 0 camera, 1 DVR channel, 2 DVR
    QTest::addColumn<bool>("shownInDetector");
    QTest::addColumn<bool>("shownInEdge");
    QTest::newRow("camera") << 0 << false << true;
    QTest::newRow("DVR channel") << 1 << false << false;
    QTest::newRow("DVR") << 2 << true << true;
}

void DevicePagesTest::timezoneWorkaroundByKind() {
    QFETCH(int, kind);
    QFETCH(bool, shownInDetector);
    QFETCH(bool, shownInEdge);
    const QString url = QStringLiteral("onvif://10.0.0.9/archive?fix_timezone=true");
    ApplicationSettings model = Model(url);
    DeviceSettingsDialog dialog(&model, nullptr);
    Settings s = SettingsConverter::Convert(Camera(QString(), QString(), QStringLiteral("high")));
    s.device.type = kind == 2 ? 2 : 0;
    if (kind == 0) {
        s.device.manufacturer = QStringLiteral("Acme");
        s.device.model = QStringLiteral("Edge");
    }
    if (kind == 1) s.device.dvrId = 5;
    s.edgeArchive.archiveUrl = url;
    dialog.SetSettings(s);
    RecordingPage* page = dialog.recordingPage();
    QCheckBox* box = Child<QCheckBox>(page, "cbTimezoneFix");
    QVERIFY(box->isChecked());
    QCOMPARE(box->isVisibleTo(page), shownInDetector);
    QRadioButton* edge = Child<QRadioButton>(page, "recRemoteRB");
    edge->setChecked(true);
    QCOMPARE(box->isVisibleTo(page), shownInEdge);
    // Unticked in edge storage: the URL loses its fix_timezone item.
    box->setChecked(false);
    QCOMPARE(dialog.GetSettings().edgeArchive.archiveUrl, QStringLiteral("onvif://10.0.0.9/archive"));
    box->setChecked(true);
    QCOMPARE(dialog.GetSettings().edgeArchive.archiveUrl, url);
}

void DevicePagesTest::gridLoadAndSave_data() {
    QTest::addColumn<Schedule>("in");
    QTest::addColumn<QString>("cells");  // "row:first-last=value ..." painted
    QTest::addColumn<Schedule>("out");
    typedef utils::DayInterval I;
    QTest::newRow("an hour") << Schedule{I(1, 3600, 7200, 1)} << "0:4-7=1" << Schedule{I(1, 3600, 7200, 1)};
    QTest::newRow("end past a border") << Schedule{I(1, 3600, 7201, 2)} << "0:4-8=2" << Schedule{I(1, 3600, 8100, 2)};
    QTest::newRow("whole Sunday") << Schedule{I(0, 0, 86400, 1)} << "6:0-95=1" << Schedule{I(0, 0, 86400, 1)};
    QTest::newRow("touching types") << Schedule{I(3, 0, 3600, 1), I(3, 3600, 7200, 2)} << "2:0-3=1 2:4-7=2"
                                    << Schedule{I(3, 0, 3600, 1), I(3, 3600, 7200, 2)};
    QTest::newRow("camera off kept") << Schedule{I(6, 900, 1800, 3)} << "5:1-1=3" << Schedule{I(6, 900, 1800, 3)};
    QTest::newRow("misfits skipped") << Schedule{I(7, 0, 900, 1), I(2, 0, 900, 0), I(2, 1800, 900, 1), I(2, 3600, 90000, 1),
                                                 I(2, 7200, 8100, 5)}
                                     << "" << Schedule{};
}

void DevicePagesTest::gridLoadAndSave() {
    QFETCH(Schedule, in);
    QFETCH(QString, cells);
    QFETCH(Schedule, out);
    ScheduleModel model(96, 7);
    model.LoadFromTaskList(in, 96);
    ScheduleModel expected(96, 7);
    for (const QString& part : cells.split(' ', Qt::SkipEmptyParts)) {
        const QStringList f = part.split(QRegExp("[:=-]"));
        for (int c = f[1].toInt(); c <= f[2].toInt(); ++c) expected.SetValue(c, f[0].toInt(), f[3].toInt());
    }
    for (std::uint64_t y = 0; y < 7; ++y)
        for (std::uint64_t x = 0; x < 96; ++x)
            QVERIFY2(model.Value(x, y) == expected.Value(x, y), qPrintable(QString("cell %1,%2").arg(x).arg(y)));
    Schedule saved{utils::DayInterval(4, 0, 10, 1)};  // replaced, not added to
    model.SaveToSchedulerTaskList(&saved);
    QCOMPARE(saved.size(), out.size());
    auto a = saved.begin();
    for (auto b = out.begin(); b != out.end(); ++a, ++b)
        QVERIFY2(a->day == b->day && a->begin == b->begin && a->end == b->end && a->tag == b->tag,
                 qPrintable(QString("%1 %2-%3 type %4").arg(a->day).arg(a->begin).arg(a->end).arg(a->tag)));
}

void DevicePagesTest::canvasDrags() {
    ScheduleCanvas canvas;
    canvas.resize(canvas.minimumSize());
    canvas.show();
    // Hour mode: Monday 10:15 to Wednesday 12:40 paints 10:00 to 13:00 on three days.
    const QPoint from = CellCentre(&canvas, 41, 0);
    const QPoint to = CellCentre(&canvas, 50, 2) + QPoint(canvas.CellWidth() / 3, 0);
    Drag(&canvas, from, to);
    Schedule saved;
    canvas.Model().SaveToSchedulerTaskList(&saved);
    QCOMPARE(saved.size(), size_t(3));
    for (const utils::DayInterval& i : saved) {
        QVERIFY(i.day >= 1 && i.day <= 3);
        QCOMPARE(i.begin, 36000);
        QCOMPARE(i.end, 46800);
        QCOMPARE(i.tag, 1);
    }
    // A drag that leaves the grid clamps to the border cells.
    canvas.SetGridDisplayMode(0);
    canvas.SetRecordType(2);
    Drag(&canvas, CellCentre(&canvas, 94, 6), QPoint(canvas.width() - 1, canvas.height() - 1));
    QCOMPARE(canvas.Model().Value(94, 6), 2);
    QCOMPARE(canvas.Model().Value(95, 6), 2);
    QCOMPARE(canvas.Model().Value(93, 6), 0);
    // A right-button drag cancels; view-only mode ignores the mouse.
    Drag(&canvas, CellCentre(&canvas, 0, 4), CellCentre(&canvas, 10, 4), Qt::RightButton);
    QCOMPARE(canvas.Model().Value(0, 4), 0);
    QVERIFY(!canvas.Model().IsSelectionInitiated());
    canvas.SetGridDisplayMode(3);
    Drag(&canvas, CellCentre(&canvas, 0, 5), CellCentre(&canvas, 10, 5));
    QCOMPARE(canvas.Model().Value(0, 5), 0);
    canvas.grab();  // paints every step without a fault
}

void DevicePagesTest::schedulePageWarningAndEdit() {
    ApplicationSettings model = Model();
    ApplicationSettings::IpCamera camera = Camera(QString(), QString(), QStringLiteral("high"));
    camera.motionDetector.schedule = {utils::DayInterval(1, 0, 86400, 1), utils::DayInterval(2, 0, 3600, 3)};
    DeviceSettingsDialog dialog(&model, nullptr);
    dialog.SetSettings(camera);
    SchedulePage* page = dialog.schedulePage();
    QLabel* warn = Child<QLabel>(page, "warnText");
    QLabel* icon = Child<QLabel>(page, "warnIcon");
    QVERIFY(warn->isVisibleTo(page) && icon->isVisibleTo(page));
    QVERIFY(Child<QLabel>(page, "hintLabel")->text().contains("<b>detector triggered</b>"));
    Child<QRadioButton>(dialog.recordingPage(), "recScheduleRB")->setChecked(true);
    QVERIFY(!warn->isVisibleTo(page) && !icon->isVisibleTo(page));
    Child<QRadioButton>(dialog.recordingPage(), "recContRB")->setChecked(true);
    QVERIFY(warn->isVisibleTo(page) && icon->isVisibleTo(page));
    QCOMPARE(page->canvas()->Model().Value(0, 1), 3);  // camera off shown

    // Cancel changes nothing; OK after painting Monday 0:00-1:00 with
    // "Disable recording" drops that hour and keeps the camera-off hour.
    auto edit = [&](bool accept) {
        QTimer::singleShot(0, [accept] {
            auto* d = qobject_cast<ScheduleSetupDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            QVERIFY(!Child<QToolButton>(d, "offButton")->isVisible());
            Child<QToolButton>(d, "noneButton")->click();
            ScheduleCanvas* c = d->canvas();
            Drag(c, CellCentre(c, 1, 0), CellCentre(c, 2, 0));
            if (accept)
                d->accept();
            else
                d->reject();
        });
        page->OnEditSchedule();
    };
    edit(false);
    QCOMPARE(page->GetSettings().size(), size_t(2));
    QCOMPARE(page->GetSettings().begin()->begin, 0);
    edit(true);
    const Schedule s = page->GetSettings();
    QCOMPARE(s.size(), size_t(2));
    QCOMPARE(s.begin()->day, 1);
    QCOMPARE(s.begin()->begin, 3600);
    QCOMPARE(s.begin()->end, 86400);
    QCOMPARE(s.rbegin()->tag, 3);
    QCOMPARE(page->canvas()->Model().Value(0, 0), 0);

    // A DVR never shows the warning or the hint.
    Settings dvr = SettingsConverter::Convert(ApplicationSettings::Dvr(), utils::EntityId::FromInt(0));
    dialog.SetSettings(dvr);
    QVERIFY(!warn->isVisibleTo(page) && !Child<QLabel>(page, "hintLabel")->isVisibleTo(page));
    Child<QRadioButton>(dialog.recordingPage(), "recContRB")->setChecked(true);
    QVERIFY(!warn->isVisibleTo(page) && !icon->isVisibleTo(page));
}

void DevicePagesTest::savedCameraReadByRunner() {
    desktop_test::Home home;
    ApplicationSettings model = Model();
    model.archives[1].path = QString::fromStdString(home.WorkFile("second"));
    ApplicationSettings::IpCamera camera = Camera(QStringLiteral("rtsp://10.0.0.9/medium"), QString(), QString());
    model.ipCameras.push_back(camera);
    DeviceSettingsDialog dialog(&model, nullptr);
    dialog.SetSettings(camera);
    QTimer::singleShot(0, &dialog, [&dialog] {
        QTabWidget* tabs = Child<QTabWidget>(&dialog, "tabWidget");
        tabs->setCurrentWidget(dialog.recordingPage());
        QTest::mouseClick(Child<QRadioButton>(dialog.recordingPage(), "recScheduleRB"), Qt::LeftButton, Qt::NoModifier,
                          QPoint(4, 4));
        Child<QComboBox>(dialog.recordingPage(), "archiveCB")->setCurrentIndex(1);
        Child<QComboBox>(dialog.recordingPage(), "qualityCB")->setCurrentText("High+Medium");
        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<ScheduleSetupDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            Child<QToolButton>(d, "contButton")->click();
            ScheduleCanvas* c = d->canvas();
            Drag(c, CellCentre(c, 8, 2), CellCentre(c, 8, 2));  // Wednesday 2:00-3:00
            d->accept();
        });
        Child<QPushButton>(dialog.schedulePage(), "editButton")->click();
        Child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    dialog.GetSettings(model.ipCameras[0]);
    Json::Value root;
    orv_settings::SaveSettings(model, &root);
    const std::string path = home.WorkFile("camcored.config");
    QVERIFY(orv_settings::SaveSettingsToFile(QString::fromStdString(path), root));
    velmora::Settings r;
    velmora::LoadSettings(path, "", nullptr, &r);
    QCOMPARE(r.cameras.size(), size_t(1));
    QCOMPARE(r.cameras.front().recordType, std::string("schedule"));
    QCOMPARE(r.cameras.front().archiveId.AsInt(), 1);
    QCOMPARE(root["cameras"][0u]["recordQuality"].asString(), std::string("high+medium"));
    QCOMPARE(r.schedules.count(3), size_t(1));
    bool found = false;
    for (const utils::DayInterval& i : r.schedules[3])
        if (i.day == 3 && i.begin == 7200 && i.end == 10800 && i.tag == 2) found = true;
    QVERIFY(found);
}

void DevicePagesTest::soundThresholdBands_data() {
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QString>("marked");
    QTest::newRow("stored 0 shows 1") << 0 << "lowLabel";
    QTest::newRow("33") << 33 << "lowLabel";
    QTest::newRow("34") << 34 << "mediumLabel";
    QTest::newRow("66") << 66 << "mediumLabel";
    QTest::newRow("67") << 67 << "highLabel";
    QTest::newRow("100") << 100 << "highLabel";
}

void DevicePagesTest::soundThresholdBands() {
    QFETCH(int, threshold);
    QFETCH(QString, marked);
    AudioDetectorPage page(nullptr);
    QSignalSpy sent(&page, &AudioDetectorPage::UpdateSensitivity);
    Settings::MotionDetector d;
    d.detector.useSoundDetector = true;
    d.detector.soundDetectorThreshold = static_cast<unsigned>(threshold);
    page.Init(d, false);
    const int shown = std::max(1, threshold);
    QCOMPARE(Child<QSlider>(&page, "thresholdSlider")->value(), shown);
    QVERIFY(!sent.isEmpty() && sent.last().at(0).toInt() == shown);
    for (const char* name : {"lowLabel", "mediumLabel", "highLabel"}) {
        const QString text = Child<QLabel>(&page, name)->text();
        QCOMPARE(text.contains("color: #0020C2"), marked == QLatin1String(name));
    }
    QCOMPARE(page.GetSettings().detector.soundDetectorThreshold, unsigned(shown));
    // Switched off: the controls grey and the mark turns pale.
    Child<QCheckBox>(&page, "useAudioChB")->setChecked(false);
    QVERIFY(!Child<QSlider>(&page, "thresholdSlider")->isEnabled() && !page.audioWidget()->isEnabled());
    QVERIFY(Child<QLabel>(&page, qPrintable(marked))->text().contains("color: #728FCE"));
    QVERIFY(!page.GetSettings().detector.useSoundDetector);
}

void DevicePagesTest::soundSwitchStates() {
    // A DVR whose channels differ: partially checked, reported as mixed and
    // in use until the first click makes it a plain box.
    AudioDetectorPage page(nullptr);
    Settings::MotionDetector d;
    d.soundDetectorDiffers = true;
    page.Init(d, true);
    QCheckBox* box = Child<QCheckBox>(&page, "useAudioChB");
    QCOMPARE(box->checkState(), Qt::PartiallyChecked);
    QVERIFY(!Child<QSlider>(&page, "thresholdSlider")->isVisibleTo(&page));
    QVERIFY(page.GetSettings().detector.useSoundDetector && page.GetSettings().soundDetectorDiffers);
    box->click();
    QCOMPARE(box->checkState(), Qt::Checked);
    QVERIFY(!box->isTristate() && !page.GetSettings().soundDetectorDiffers);
    QVERIFY(Child<QSlider>(&page, "thresholdSlider")->isEnabled());
    box->click();
    QCOMPARE(box->checkState(), Qt::Unchecked);
    QVERIFY(!Child<QSlider>(&page, "thresholdSlider")->isEnabled());
    // One audio source: the switch is disabled and keeps its state.
    page.OnAudioDeviceChanged(0, 1);
    QVERIFY(!box->isEnabled() && box->checkState() == Qt::Unchecked);
    page.OnAudioDeviceChanged(1, 2);
    QVERIFY(box->isEnabled());

    // Through the dialog: what the page holds is what the camera saves.
    ApplicationSettings model = Model();
    ApplicationSettings::IpCamera camera = Camera(QString(), QString(), QStringLiteral("high"));
    DeviceSettingsDialog dialog(&model, nullptr);
    dialog.SetSettings(camera);
    QVERIFY(Child<QLabel>(dialog.audioPage(), "hintLabel")->text().contains("<b>detector triggered</b>"));
    Child<QCheckBox>(dialog.audioPage(), "useAudioChB")->setChecked(true);
    Child<QSlider>(dialog.audioPage(), "thresholdSlider")->setValue(80);
    ApplicationSettings::IpCamera out;
    dialog.GetSettings(out);
    QVERIFY(out.motionDetector.useSoundDetector);
    QCOMPARE(out.motionDetector.soundDetectorThreshold, 80u);
}

typedef device_db::motion_detector::Rectangle Zone;

void DevicePagesTest::zonesDrawnWithTheMouse() {
    MotionDetectorPage page(nullptr);
    Settings::MotionDetector d;
    // Stored areas come back ordered and clipped to the frame's units.
    Zone inverted;
    inverted.left = 9000, inverted.top = 12000, inverted.right = 1000, inverted.bottom = 500;
    d.detector.mdExcludedZoneList = {inverted};
    page.Init(d, false, false);
    page.resize(640, 600);
    page.show();
    VideoOutputWidgetWithExcludeZones* video = page.videoWidget();
    QCOMPARE(video->GetExcludeZoneList().size(), size_t(1));
    const Zone z = video->GetExcludeZoneList()[0];
    QVERIFY(z.left == 1000 && z.top == 500 && z.right == 9000 && z.bottom == 10000);
    Child<QPushButton>(&page, "removeAllButton")->click();
    QVERIFY(video->GetExcludeZoneList().empty());

    QImage picture(320, 240, QImage::Format_RGB888);
    picture.fill(Qt::darkGreen);
    video->SetVideoFrameDataRGB(std::move(picture));
    const QRect frame = video->GetFrameRect();
    QVERIFY2(frame.width() > 100 && frame.height() > 100, qPrintable(QString("%1x%2").arg(frame.width()).arg(frame.height())));
    QSignalSpy count(video, &VideoOutputWidgetWithExcludeZones::ZoneCountChanged);
    auto drag = [video](QPoint a, QPoint b) {
        QTest::mousePress(video, Qt::LeftButton, Qt::NoModifier, a);
        QMouseEvent move(QEvent::MouseMove, b, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(video, &move);
        QTest::mouseRelease(video, Qt::LeftButton, Qt::NoModifier, b);
    };
    auto at = [&frame](double x, double y) {
        return QPoint(frame.left() + int(x * frame.width()), frame.top() + int(y * frame.height()));
    };
    Child<QPushButton>(&page, "removeAllButton")->click();  // empty: nothing emitted
    drag(at(0.5, 0.5), at(0.5, 0.5));                       // a click
    if (frame.top() > 2) drag(QPoint(frame.left() + 5, 0), QPoint(frame.right(), frame.top() - 1));  // above the picture
    QCOMPARE(count.count(), 0);
    QVERIFY(video->GetExcludeZoneList().empty());
    drag(at(0.1, 0.1), at(0.2, 0.2));
    drag(at(0.3, 0.1), at(0.4, 0.2));
    QCOMPARE(count.count(), 2);
    drag(at(0.12, 0.12), at(0.18, 0.18));  // inside the first: refused
    QCOMPARE(count.count(), 2);
    QCOMPARE(video->GetExcludeZoneList().size(), size_t(2));
    // Covering both and leaving the picture: they are replaced, clipped.
    drag(at(0.05, 0.05), QPoint(frame.right() + 40, frame.bottom() + 40));
    QCOMPARE(count.count(), 3);
    QCOMPARE(video->GetExcludeZoneList().size(), size_t(1));
    const Zone big = video->GetExcludeZoneList()[0];
    QVERIFY2(big.right == 10000 && big.bottom == 10000 && big.left >= 450 && big.left <= 550,
             qPrintable(QString("%1 %2 %3 %4").arg(big.left).arg(big.top).arg(big.right).arg(big.bottom)));
    // A motion grid with a cell inside and one outside the area paints.
    MotionDetectionZones grid;
    grid.width_ = 2;
    grid.height_ = 1;
    grid.cells_ = {1, 1};
    video->SetFrameMotionDetectionInfo(grid);
    video->grab();
    ApplicationSettings model = Model();
    ApplicationSettings::IpCamera camera = Camera(QString(), QString(), QStringLiteral("high"));
    DeviceSettingsDialog dialog(&model, nullptr);
    dialog.SetSettings(camera);
    dialog.motionPage()->videoWidget()->SetExcludeZoneList({big});
    ApplicationSettings::IpCamera out;
    dialog.GetSettings(out);
    QCOMPARE(out.motionDetector.mdExcludedZoneList.size(), size_t(1));
    QVERIFY(out.motionDetector.mdExcludedZoneList[0] == big);

    // Sensitivity bands.
    for (const std::pair<int, const char*>& band :
         {std::make_pair(33, "lowLabel"), std::make_pair(34, "mediumLabel"), std::make_pair(66, "mediumLabel"),
          std::make_pair(67, "highLabel")}) {
        Child<QSlider>(&page, "sensitivitySlider")->setValue(band.first);
        QVERIFY2(Child<QLabel>(&page, band.second)->text().contains("color: #0020C2"), band.second);
    }
    QCOMPARE(page.GetSettings().detector.mdSensitivity, 67);

    // A DVR whose channels differ: mixed until the box is touched.
    MotionDetectorPage dvr(nullptr);
    Settings::MotionDetector mixed;
    mixed.softwareDetectorDiffers = true;
    dvr.Init(mixed, true, false);
    dvr.UpdateSwMotionDetection(true, false, std::string());
    QCheckBox* box = Child<QCheckBox>(&dvr, "useSwChB");
    QCOMPARE(box->checkState(), Qt::PartiallyChecked);
    QVERIFY(dvr.GetSettings().softwareDetectorDiffers && !dvr.videoWidget()->isVisibleTo(&dvr));
    box->click();
    QVERIFY(!box->isTristate() && !dvr.GetSettings().softwareDetectorDiffers);
}

void DevicePagesTest::motionDetectorChoice_data() {
    QTest::addColumn<int>("kind");  // 0 camera, 1 DVR channel, 2 DVR
    QTest::addColumn<bool>("sw");
    QTest::addColumn<bool>("camera");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("boxShown");
    QTest::addColumn<bool>("eventsShown");
    QTest::newRow("no detector at all") << 0 << false << false << "" << false << false;
    QTest::newRow("software only") << 0 << true << false << "" << true << false;
    QTest::newRow("ONVIF camera detector") << 0 << true << true << "onvif_events" << true << true;
    QTest::newRow("ONVIF on a DVR channel") << 1 << true << true << "onvif_events" << true << false;
    QTest::newRow("other camera detector") << 0 << false << true << "vendor" << true << false;
}

void DevicePagesTest::motionDetectorChoice() {
    QFETCH(int, kind);
    QFETCH(bool, sw);
    QFETCH(bool, camera);
    QFETCH(QString, type);
    QFETCH(bool, boxShown);
    QFETCH(bool, eventsShown);
    MotionDetectorPage page(nullptr);
    Settings::MotionDetector d;
    d.useSoftwareMotionDetector = true;
    page.Init(d, kind == 2, kind == 1);
    page.UpdateSwMotionDetection(sw, camera, type.toStdString());
    QCheckBox* box = Child<QCheckBox>(&page, "useSwChB");
    QPushButton* events = Child<QPushButton>(&page, "eventsButton");
    QCOMPARE(box->isVisibleTo(&page), boxShown);
    QCOMPARE(events->isVisibleTo(&page), eventsShown);
    QVERIFY(box->isChecked());
    QVERIFY(Child<QSlider>(&page, "sensitivitySlider")->isEnabled());
    QVERIFY(page.GetSettings().useSoftwareMotionDetector);
    if (!boxShown) return;
    // The camera's own detector: the sensitivity greys, Events becomes usable.
    box->click();
    QVERIFY(!page.GetSettings().useSoftwareMotionDetector);
    QCOMPARE(page.GetSettings().useCameraMotionDetector, camera);
    QVERIFY(!Child<QSlider>(&page, "sensitivitySlider")->isEnabled());
    QVERIFY(events->isEnabled());
}

void DevicePagesTest::ptzPadSectors_data() {
    QTest::addColumn<int>("dx");  // from the hit-test centre, y up
    QTest::addColumn<int>("dy");
    QTest::addColumn<int>("sector");
    QTest::addColumn<QString>("sent");  // "stream/move/zoom" of each command
    const QString s = QString::number(3 << 16);
    QTest::newRow("inside radius 17") << 10 << 0 << 0 << "";
    QTest::newRow("right") << 30 << 0 << 3 << s + "/1/0";
    QTest::newRow("up-right") << 30 << 30 << 2 << s + "/2/0 " + s + "/1/0";
    QTest::newRow("up") << 0 << 30 << 1 << s + "/2/0";
    QTest::newRow("down-left") << -30 << -30 << 6 << s + "/3/0 " + s + "/0/0";
    QTest::newRow("left") << -30 << 0 << 7 << s + "/0/0";
    QTest::newRow("22 degrees is right") << 37 << 15 << 3 << s + "/1/0";   // 22.07
    QTest::newRow("24 degrees is up-right") << 31 << 14 << 2 << s + "/2/0 " + s + "/1/0";  // 22.99 rounds to 23
    QTest::newRow("beyond radius 45") << 50 << 0 << 0 << "";
}

void DevicePagesTest::ptzPadSectors() {
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, sector);
    QFETCH(QString, sent);
    RecordingPtzWidget widget;
    widget.SetStreamId(utils::StreamId(utils::EntityId::FromInt(3)));
    GUI::PtzMovePrivate* pad = widget.pad();
    pad->setParent(nullptr);
    pad->setFixedSize(94, 94);
    const QPoint at(46 + dx, 46 - dy);
    QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pad, &move);
    QCOMPARE(pad->Sector(), sector);
    QTest::mouseRelease(pad, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(widget.sent.join(' '), sent);
    pad->grab();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pad, &leave);
    QCOMPARE(pad->Sector(), 0);
    delete pad;
}

void DevicePagesTest::ptzPageStates() {
    // Zoom buttons, and nothing without a stream id.
    RecordingPtzWidget widget;
    widget.SetStreamId(utils::StreamId(utils::EntityId::FromInt(2)));
    Child<QPushButton>(&widget, "ptzZoomInButton")->click();
    Child<QPushButton>(&widget, "ptzZoomOutButton")->click();
    QCOMPARE(widget.sent, (QStringList{"131072/-1/100", "131072/-1/-100"}));
    // The real widget without a running core drops the command with a log line.
    {
        kvtest::LogCapture log({"qnorvik"});
        PtzWidget real(nullptr);
        real.PtzZoomIn();  // no stream id: nothing sent, nothing logged
        QVERIFY(!log.Contains("SendPtzCommand"));
        real.SetStreamId(utils::StreamId(utils::EntityId::FromInt(2)));
        real.PtzZoomIn();
        QVERIFY(log.Contains("SendPtzCommand"));
    }

    // The pad shows only while PTZ is on and the preview runs.
    PtzPage page(nullptr);
    page.show();
    QSignalSpy restart(&page, &PtzPage::NeedRestartPrevew);
    Settings::Ptz ptz;
    ptz.usePtz = true;
    ptz.ptzUrl = QStringLiteral("onvif://admin:secret@10.0.0.9/ptz");
    page.Init(utils::EntityId::FromInt(4), ptz, false);
    QCOMPARE(restart.count(), 1);
    page.Init(utils::EntityId::FromInt(4), ptz, false);  // same state: no restart
    QCOMPARE(restart.count(), 1);
    QCOMPARE(Child<QLineEdit>(&page, "ptzUrlEdit")->text(), QStringLiteral("onvif://admin:******@10.0.0.9/ptz"));
    QCOMPARE(page.ptzWidget()->StreamId().AsInt(), 4 << 16);
    for (const std::pair<int, bool>& state : {std::make_pair(0, false), std::make_pair(2, false), std::make_pair(1, true)}) {
        page.OnPreviewStateChanged(state.first);
        QCOMPARE(page.ptzWidget()->isVisible(), state.second);
    }
    Child<QCheckBox>(&page, "usePtzChB")->click();
    QVERIFY(!page.ptzWidget()->isVisible() && !page.GetSettings().usePtz);
    QCOMPARE(restart.count(), 2);

    // A DVR whose channels differ: mixed with the record's flag until a click.
    PtzPage dvr(nullptr);
    QSignalSpy dvrRestart(&dvr, &PtzPage::NeedRestartPrevew);
    Settings::Ptz mixed;
    mixed.usePtzDiffers = true;
    dvr.Init(utils::EntityId::FromInt(5), mixed, true);
    QVERIFY(dvr.GetSettings().usePtzDiffers && !dvr.GetSettings().usePtz);
    QCOMPARE(dvr.ptzWidget()->StreamId().AsInt(), -1);
    QCheckBox* box = Child<QCheckBox>(&dvr, "usePtzChB");
    box->click();
    QCOMPARE(box->checkState(), Qt::Checked);
    QVERIFY(!box->isTristate() && !dvr.GetSettings().usePtzDiffers && dvr.GetSettings().usePtz);
    QCOMPARE(dvrRestart.count(), 1);
    dvr.OnPreviewStateChanged(1);
    QVERIFY(!dvr.ptzWidget()->isVisibleTo(&dvr));

    // Through the dialog: the URL edited on the page comes back through the
    // General page, and the camera keeps it.
    ApplicationSettings model = Model();
    ApplicationSettings::IpCamera camera = Camera(QString(), QString(), QStringLiteral("high"));
    camera.usePtz = true;
    camera.ptzUrl = QStringLiteral("onvif://10.0.0.9/ptz");
    DeviceSettingsDialog dialog(&model, nullptr);
    dialog.SetSettings(camera);
    QVERIFY(Child<QTabWidget>(&dialog, "tabWidget")->indexOf(dialog.ptzPage()) >= 0);
    QTimer::singleShot(0, [] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        QLineEdit* e = w->findChild<QLineEdit*>();
        if (e) e->setText(QStringLiteral("onvif://10.0.0.9/ptz2"));
        if (auto* d = qobject_cast<QDialog*>(w)) d->accept();
    });
    Child<QToolButton>(dialog.ptzPage(), "ptzEditUrlButton")->click();
    ApplicationSettings::IpCamera out;
    dialog.GetSettings(out);
    QVERIFY(out.usePtz);
    QCOMPARE(out.ptzUrl, QStringLiteral("onvif://10.0.0.9/ptz2"));
}

// The animation camera on the in-process core: the Motion tab previews
// it, the moving ball shows in the motion grid, an area is drawn over the
// live picture with the mouse (clipped to it), and after OK (which waits
// for the preview to stop) the camera keeps the area.
void DevicePagesTest::motionPageLivePreview() {
    ApplicationSettings model = Model();
    ApplicationSettings::IpCamera camera = Camera(QString(), QString(), QStringLiteral("high"));
    camera.streamHigh.url = QStringLiteral("animation://");
    camera.useSoftwareMotionDetector = true;
    camera.motionDetector.mdType = "default";
    DeviceSettingsDialog dialog(&model, nullptr);
    dialog.SetSettings(camera);
    auto anyMotion = [&dialog] {
        const MotionDetectionZones& z = dialog.motionPage()->videoWidget()->GetMotionDetectionZones();
        return std::any_of(z.cells_.begin(), z.cells_.end(), [](uint8_t c) { return c != 0; });
    };
    bool pictured = false, moved = false;
    QTimer::singleShot(0, &dialog, [&] {
        Child<QTabWidget>(&dialog, "tabWidget")->setCurrentWidget(dialog.motionPage());
        VideoOutputWidgetWithExcludeZones* video = dialog.motionPage()->videoWidget();
        pictured = QTest::qWaitFor([&] { return !video->IsEmpty() && !video->IsWaiting(); }, 60000);
        moved = pictured && QTest::qWaitFor(anyMotion, 60000);
        const QRect frame = video->GetFrameRect();
        QTest::mousePress(video, Qt::LeftButton, Qt::NoModifier, frame.topLeft() - QPoint(5, 5));
        QMouseEvent move(QEvent::MouseMove, frame.bottomRight() + QPoint(5, 5), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(video, &move);
        QTest::mouseRelease(video, Qt::LeftButton, Qt::NoModifier, frame.bottomRight() + QPoint(5, 5));
        video->grab();  // the area and the motion outside it painted over a picture
        Child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(pictured);
    QVERIFY(moved);
    ApplicationSettings::IpCamera out;
    dialog.GetSettings(out);
    QCOMPARE(out.motionDetector.mdExcludedZoneList.size(), size_t(1));
    const Zone z = out.motionDetector.mdExcludedZoneList[0];
    QVERIFY(z.left == 0 && z.top == 0 && z.right == 10000 && z.bottom == 10000);
}

// A block slides in each half of the picture; an area drawn with the mouse
// over the left half silences the cells under it while the right half's
// still report motion. Both halves move before the area exists, so an area
// the detector ignores fails the check.
void DevicePagesTest::zoneSilencesItsMotionCells() {
    kvtest::WriteFile(dir_.file("two_blocks.json"), kTwoBlocksScene);
    ApplicationSettings model = Model();
    ApplicationSettings::IpCamera camera = Camera(QString(), QString(), QStringLiteral("high"));
    camera.streamHigh.url = QString::fromStdString("animation://" + dir_.file("two_blocks.json"));
    camera.useSoftwareMotionDetector = true;
    camera.motionDetector.mdType = "default";
    DeviceSettingsDialog dialog(&model, nullptr);
    dialog.SetSettings(camera);
    VideoOutputWidgetWithExcludeZones* video = dialog.motionPage()->videoWidget();
    bool leftMoved = false, rightMoved = false, silenced = false, leftQuiet = true, rightStill = false;
    RunOnTab(&dialog, dialog.motionPage(), [&] {
        // Its outcome is in leftMoved and rightMoved, checked below.
        (void)QTest::qWaitFor(
            [&] {
                const MotionDetectionZones& z = video->GetMotionDetectionZones();
                leftMoved = leftMoved || MotionLeftOf(z, 0.5);
                rightMoved = rightMoved || MotionRightOf(z, 0.5);
                return leftMoved && rightMoved;
            },
            60000);
        const QRect frame = video->GetFrameRect();
        const QPoint end(frame.left() + frame.width() / 2, frame.bottom() + 5);
        QTest::mousePress(video, Qt::LeftButton, Qt::NoModifier, frame.topLeft() - QPoint(5, 5));
        QMouseEvent move(QEvent::MouseMove, end, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(video, &move);
        QTest::mouseRelease(video, Qt::LeftButton, Qt::NoModifier, end);
        // Once the detector has the area, every grid for two seconds.
        silenced = QTest::qWaitFor(
            [&] {
                const MotionDetectionZones& z = video->GetMotionDetectionZones();
                return !MotionLeftOf(z, 0.5) && MotionRightOf(z, 0.5);
            },
            30000);
        QElapsedTimer watch;
        watch.start();
        while (silenced && watch.elapsed() < 2000) {
            QTest::qWait(10);
            const MotionDetectionZones& z = video->GetMotionDetectionZones();
            leftQuiet = leftQuiet && !MotionLeftOf(z, 0.5);
            rightStill = rightStill || MotionRightOf(z, 0.5);
        }
        Child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    QVERIFY2(leftMoved && rightMoved, qPrintable(QString("left %1 right %2").arg(leftMoved).arg(rightMoved)));
    QVERIFY(silenced);
    QVERIFY(leftQuiet);
    QVERIFY(rightStill);
    ApplicationSettings::IpCamera out;
    dialog.GetSettings(out);
    QCOMPARE(out.motionDetector.mdExcludedZoneList.size(), size_t(1));
    const Zone z = out.motionDetector.mdExcludedZoneList[0];
    QVERIFY2(z.left == 0 && z.top == 0 && std::abs(int(z.right) - 5000) <= 100 && z.bottom == 10000,
             qPrintable(QString("%1 %2 %3 %4").arg(z.left).arg(z.top).arg(z.right).arg(z.bottom)));
}

void DevicePagesTest::motionFromAnH264Clip_data() {
    QTest::addColumn<bool>("rtsp");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Analysed as decoded, and scaled down to the detector's largest size.
    QTest::newRow("rtsp 320x240") << true << 320 << 240;
    QTest::newRow("rtsp 1280x720") << true << 1280 << 720;
    QTest::newRow("file 640x480") << false << 640 << 480;
}

// An H.264 clip of a block sliding across a grey picture, from the RTSP
// test server or as a media file: the Motion tab's grid gets the detector's
// size and shows the block's motion.
void DevicePagesTest::motionFromAnH264Clip() {
    QFETCH(bool, rtsp);
    QFETCH(int, width);
    QFETCH(int, height);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // A media-file camera reads only under the work directory's "media".
    std::unique_ptr<desktop_test::Home> home;
    if (!rtsp) {
        home.reset(new desktop_test::Home);
        QVERIFY(::mkdir(home->WorkFile("media").c_str(), 0700) == 0);
    }
    const std::string clip = home ? home->WorkFile("media/block.mp4") : dir_.file("block_" + size + ".mp4");
    const std::string block = std::to_string(height / 4);
    QVERIFY(kvtest::RunFfmpegCached(
        {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=" + size + ":r=25:d=60", "-f",
         "lavfi", "-i", "color=c=white:s=" + block + "x" + block + ":r=25:d=60", "-filter_complex",
         "[0][1]overlay=x='mod(t*" + std::to_string(width / 2) + "\\,W-w)':y=(H-h)/2:shortest=1", "-c:v", "libx264",
         "-preset", "veryfast", "-pix_fmt", "yuv420p"},
        clip));
    std::unique_ptr<kvtest::RtspServer> server;
    if (rtsp) {
        std::string why;
        if (!kvtest::RtspServer::Available(&why)) QSKIP(why.c_str());
        kvtest::RtspServerOptions options;
        options.replayClip = clip;
        options.replayClipStart =
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toStdString();
        server.reset(new kvtest::RtspServer(options));
    }
    ApplicationSettings model = Model();
    ApplicationSettings::IpCamera camera = Camera(QString(), QString(), QStringLiteral("high"));
    camera.streamHigh.url = QString::fromStdString(server ? server->Url("/clip") : "file://" + clip);
    camera.useSoftwareMotionDetector = true;
    camera.motionDetector.mdType = "default";
    DeviceSettingsDialog dialog(&model, nullptr);
    dialog.SetSettings(camera);
    VideoOutputWidgetWithExcludeZones* video = dialog.motionPage()->videoWidget();
    uint32_t columns = 0, rows = 0;
    bool moved = false;
    RunOnTab(&dialog, dialog.motionPage(), [&] {
        moved = QTest::qWaitFor(
            [&] {
                const MotionDetectionZones& z = video->GetMotionDetectionZones();
                columns = z.width_;
                rows = z.height_;
                return MotionLeftOf(z, 1.0);
            },
            60000);
        Child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    QVERIFY2(moved, qPrintable(QString("grid %1 x %2, no motion").arg(columns).arg(rows)));
}

// The Sound tab's meter over the clip's tone: it rises while the tone
// sounds and falls in the silence after it.
void DevicePagesTest::soundMeterFollowsATone() {
    std::string why;
    if (!kvtest::RtspServer::Available(&why)) QSKIP(why.c_str());
    const std::unique_ptr<kvtest::RtspServer> server = ToneServer(dir_.file("tone.mp4"));
    QVERIFY(server);
    ApplicationSettings model = Model();
    ApplicationSettings::IpCamera camera = Camera(QString(), QString(), QStringLiteral("high"));
    camera.streamHigh.url = QString::fromStdString(server->Url("/clip"));
    camera.useSound = true;
    camera.useSoftwareMotionDetector = true;
    camera.motionDetector.mdType = "default";
    camera.motionDetector.useSoundDetector = true;
    camera.motionDetector.soundDetectorThreshold = 50;
    DeviceSettingsDialog dialog(&model, nullptr);
    dialog.SetSettings(camera);
    AudioOutputWidget* meter = dialog.audioPage()->audioWidget();
    auto level = [meter] { return meter->Levels().empty() ? 0u : meter->Levels().back(); };
    unsigned peak = 0, low = 0;
    bool rose = false, fell = false;
    RunOnTab(&dialog, dialog.audioPage(), [&] {
        rose = QTest::qWaitFor(
            [&] {
                peak = std::max(peak, level());
                return peak >= 20;
            },
            60000);
        fell = rose && QTest::qWaitFor(
                           [&] {
                               low = level();
                               return low * 4 < peak;
                           },
                           20000);
        Child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
    });
    QVERIFY2(rose, qPrintable(QString("peak %1").arg(peak)));
    QVERIFY2(fell, qPrintable(QString("peak %1, then %2").arg(peak).arg(low)));
}

// The PTZ tab over an ONVIF camera with a PTZ head: once the preview runs
// the pad shows, and a release on its right sector pans the head right.
void DevicePagesTest::ptzPadMovesTheCamera() {
    std::string why;
    if (!kvtest::RtspServer::Available(&why)) QSKIP(why.c_str());
    desktop_test::OnvifCameraWithStream device(
        R"(, "ptz": {"nodes": [{"token": "N1", "panTilt": [[-1, 1], [-1, 1]], "zoom": [0, 1], "home": false}]},
        "profiles": [{"token": "P_ptz", "ptzNode": "N1"}])");
    ApplicationSettings model = Model();
    ApplicationSettings::IpCamera camera = Camera(QString(), QString(), QStringLiteral("high"));
    camera.streamHigh.url = QString::fromStdString(device.Stream());
    camera.usePtz = true;
    camera.ptzUrl = QString("onvif-ptz://admin:secret@127.0.0.1:%1/").arg(device.onvif.port());
    DeviceSettingsDialog dialog(&model, nullptr);
    dialog.SetSettings(camera);
    kvtest::LogCapture log;
    PtzWidget* pad = dialog.ptzPage()->ptzWidget();
    const double before = desktop_test::ParseJson(device.onvif.PtzPosition())["x"].asDouble();
    bool shown = false, moved = false;
    std::string position;
    RunOnTab(&dialog, dialog.ptzPage(), [&] {
        shown = QTest::qWaitFor([&] { return pad->isVisible(); }, 60000);
        GUI::PtzMovePrivate* ring = pad->pad();
        const QPoint right((ring->width() - 1) / 2 + 30, (ring->height() - 1) / 2);
        QMouseEvent hover(QEvent::MouseMove, right, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(ring, &hover);
        QTest::mouseRelease(ring, Qt::LeftButton, Qt::NoModifier, right);
        moved = shown && QTest::qWaitFor(
                             [&] {
                                 position = device.onvif.PtzPosition();
                                 return desktop_test::ParseJson(position)["x"].asDouble() > before;
                             },
                             20000);
        Child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
    });
    QVERIFY(shown);
    std::string lines;
    for (const std::string& l : log.TaggedLines()) if (l.find("tz") != std::string::npos) lines += l + "\n";
    QVERIFY2(moved, (position + "\n" + lines).c_str());
}

// In Russian, no page of the device dialog nor the scheduled recording
// dialog shows an English word: the forms built in code ask the catalogue
// for their texts under the context lupdate files them in.
void DevicePagesTest::pagesInTheChosenLanguage() {
    struct Russian {
        Russian() { RosterWindow::LoadAndInstallTranslators(&app, &qt, "ru"); }
        ~Russian() {
            delete app;  // a translator deleted leaves the application
            delete qt;
        }
        QTranslator* app = nullptr;
        QTranslator* qt = nullptr;
    } russian;
    QVERIFY(russian.app);
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    const QStringList names = {"URL", "PTZ", "ONVIF", "RTSP", "UDP", "TCP", "HTTP", "HTTPS", "GPU", "FPS", "Koravel"};
    const auto english = [&](QWidget* top) {
        QStringList found;
        QStringList texts;
        for (QLabel* l : top->findChildren<QLabel*>()) texts << l->text() << l->toolTip();
        for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) texts << b->text() << b->toolTip();
        for (const QString& text : texts) {
            const QString plain = QTextDocumentFragment::fromHtml(text).toPlainText();
            for (auto it = word.globalMatch(plain); it.hasNext();)
                if (!names.contains(it.next().captured(0))) found << plain;
        }
        found.removeDuplicates();
        return found.join(" | ");
    };
    ApplicationSettings model = Model();
    DeviceSettingsDialog dialog(&model, nullptr);
    dialog.SetSettings(Camera("rtsp://10.0.0.9/medium", "", "High"));
    const QString inDialog = english(&dialog);
    QVERIFY2(inDialog.isEmpty(), qPrintable(inDialog));
    ScheduleSetupDialog schedule(nullptr);
    const QString inSchedule = english(&schedule);
    QVERIFY2(inSchedule.isEmpty(), qPrintable(inSchedule));
}

QTEST_MAIN(DevicePagesTest)
#include "device_pages_test.moc"

