// The analytics settings page and its module pages, each loaded and
// collected through the page that hosts them (SetSettings, then
// UpdateSettings on the stored object), in global and per-camera mode: what
// each writes, clamps and keeps, legacy members moved, emptied members
// removed, members of the wrong JSON type; the face page's edit rules, the
// face module's path restore rules, the time limit texts, and the dialogs
// that host the page.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <kvtest/log_capture.h>

#include "analytics/AnalyticsFacePaths.h"
#include "analytics/AnalyticsFaceSdkTracker.h"
#include "analytics/AnalyticsGeneral.h"
#include "analytics/AnalyticsJson.h"
#include "analytics/LocalEventsPage.h"
#include "desktop_kit.h"
#include "device_settings/DeviceSettingsDialog.h"
#include "main_settings/MainSettingsDialog.h"
#include "qnorvik/desktop_startup.h"

namespace {

using M = cc_vca::ModuleInfo;

template <class T>
T* Child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QLatin1String(name));
    if (!c) qFatal("no child %s", name);
    return c;
}

const char kCore[] =
    R"({"fps":0,"use_stream":"high","min_input_frame_width":0,"min_input_frame_height":0,)"
    R"("downscale_width_limit":0,"count_fps":true,"fps_report_period_ms":5000})";

// $WORK: the work folder; $CORE: the core page's defaults.
Json::Value Expand(std::string text) {
    const std::pair<std::string, std::string> words[] = {{"$WORK", GetWorkDirectory().toStdString()},
                                                         {"$CORE", kCore}};
    for (const auto& w : words)
        for (size_t at; (at = text.find(w.first)) != std::string::npos;) text.replace(at, w.first.size(), w.second);
    return desktop_test::ParseJson(text);
}

AvailableAnalytics Modules(const QStringList& names, M::LoadMode mode = M::kAvailable) {
    AvailableAnalytics out;
    for (const QString& n : names) out.emplace_back(n, mode);
    return out;
}

// What the host writes back after loading object in the given mode.
Json::Value RoundTrip(AnalyticsGeneral& page, bool global, const Json::Value& object) {
    page.UseGlobalSettings(global);
    page.SetSettings(object);
    page.UpdateSettings(page.StoredSettings());
    return page.StoredSettings();
}

AnalyticsFaceSdkTracker* FacePage(AnalyticsGeneral& host) {
    return host.findChild<AnalyticsFaceSdkTracker*>();
}

}  // namespace

class AnalyticsPagesTest : public QObject {
    Q_OBJECT
private slots:
    void HostLoadsAndCollects_data();
    void HostLoadsAndCollects();
    void TimeLimits();
    void FaceSizeAndPolicyRules();
    void FaceModuleUnavailable();
    void FacePathsRestore();
    void ListStackAndScrollArea();
    void HostedByTheMainSettingsDialog();
    void HostedByTheDeviceDialog();
    void FolderChoosers();
};

void AnalyticsPagesTest::HostLoadsAndCollects_data() {
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<bool>("global");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    const QStringList tampering{"tampering_detector"}, saver{"frame_saver"}, faces{"faces"}, shot{"face_best_shot"};

    QTest::newRow("tampering, camera: all seven keys, clamped, unknown kept")
        << tampering << false
        << R"({"tampering_detector":{"event_report_period_ms":500,"sensitivity_detector_defocus":150,)"
           R"("sensitivity_detector_full_blindness":0.126,"use_detector_defocus":1,"x":1},"other":"keep"})"
        << R"({"other":"keep","tampering_detector":{"x":1,"use_detector_full_blindness":false,)"
           R"("use_detector_partial_blindness":false,"use_detector_defocus":true,)"
           R"("sensitivity_detector_full_blindness":0.13,"sensitivity_detector_partial_blindness":0.0,)"
           R"("sensitivity_detector_defocus":99.99,"event_report_period_ms":99}})";
    QTest::newRow("tampering, global: saved as loaded, a string member too")
        << tampering << true << R"({"tampering_detector":"on","a":[]})" << R"({"tampering_detector":"on","a":[]})";
    QTest::newRow("tampering, camera: an array member gives way to the page's object")
        << tampering << false << R"({"tampering_detector":[1,2]})"
        << R"({"tampering_detector":{"use_detector_full_blindness":false,"use_detector_partial_blindness":false,)"
           R"("use_detector_defocus":false,"sensitivity_detector_full_blindness":0.0,)"
           R"("sensitivity_detector_partial_blindness":0.0,"sensitivity_detector_defocus":0.0,)"
           R"("event_report_period_ms":0}})";
    QTest::newRow("frame saver, global, no folder: the work folder written")
        << saver << true << "{}" << R"({"frame_saver":{"output_directory":"$WORK"}})";
    QTest::newRow("frame saver, global: the camera's keys untouched")
        << saver << true
        << R"({"frame_saver":{"file_prefix":"p","enabled":true,"core":{"fps":1},"output_directory":"/x"}})"
        << R"({"frame_saver":{"file_prefix":"p","enabled":true,"core":{"fps":1},"output_directory":"/x"}})";
    QTest::newRow("frame saver, camera, empty and disabled: the member goes")
        << saver << false << R"({"frame_saver":{},"z":1})" << R"({"z":1})";
    QTest::newRow("frame saver, camera, not empty: all three keys")
        << saver << false << R"({"frame_saver":{"output_directory":"/x","file_prefix":7}})"
        << R"({"frame_saver":{"output_directory":"/x","file_prefix":"frame","enabled":false,"core":$CORE}})";
    QTest::newRow("global page: kept whatever it holds, an empty one removed")
        << QStringList{"global"} << false << R"({"global":{"a":[1,{"b":null}]},"x":{}})"
        << R"({"global":{"a":[1,{"b":null}]},"x":{}})";
    QTest::newRow("global page: empty member removed") << QStringList{"global"} << true << R"({"global":{}})" << "{}";
    QTest::newRow("global page: a non-object member kept")
        << QStringList{"global"} << true << R"({"global":[3]})" << R"({"global":[3]})";
    QTest::newRow("best shot, camera: six keys, the scale factors kept crosswise")
        << shot << false
        << R"({"face_best_shot":{"photomaker_min_face_scale_factor":2.5,"photomaker_max_face_scale_factor":3.25,)"
           R"("max_files":7,"photomaker_max_frames_without_detection":1000}})"
        << R"({"face_best_shot":{"photomaker_min_face_scale_factor":2.5,"photomaker_max_face_scale_factor":3.25,)"
           R"("max_files":7,"photomaker_max_frames_without_detection":99,"photomaker_min_detector_confidence":0.0,)"
           R"("photomaker_max_rotation_threshold":0.0,"photomaker_min_best_shot_score_threshold":0.0}})";
    QTest::newRow("best shot, global: folder as stored, the rest defaults")
        << shot << true << R"({"face_best_shot":{"output_directory":"/gone","max_files":"7"}})"
        << R"({"face_best_shot":{"output_directory":"/gone","photomaker_data_path":"","max_files":0}})";
    QTest::newRow("faces, camera, empty and disabled: nothing written, not even enabled")
        << faces << false << R"({"faces":{}})" << "{}";
    QTest::newRow("faces, camera: legacy member moved, a plain width read, legacy ones dropped")
        << faces << false
        << R"({"plugin_faces":{"min_face_size_percent":10,"enabled":true},"tevian_faces":{"x":1},"k":2})"
        << R"({"k":2,"faces":{"min_face_size_percent":{"width":10,"height":0},"enabled":true,"core":$CORE}})";
    QTest::newRow("faces, camera: a bad width pair falls back, present keys rewritten")
        << faces << false
        << R"({"faces":{"min_face_size_percent":{"width":60},"max_face_size_percent":{"width":40},)"
           R"("track_report_policy":"Periodical_report","track_report_period_ms":1e9,"enabled":false,)"
           R"("track_detection_period_ms":5}})"
        << R"({"faces":{"min_face_size_percent":{"width":0,"height":0},)"
           R"("max_face_size_percent":{"width":100,"height":100},"track_report_policy":"wait_for_track_end",)"
           R"("track_report_period_ms":999999,"enabled":false,"core":$CORE,"track_detection_period_ms":10}})";
    QTest::newRow("faces, global: legacy database moved, threshold and in-memory location")
        << faces << true
        << R"({"faces":{"local_face_matching":{"face_databases":{"auto":{"hard_threshold":0.755,)"
           R"("location":":memory:","time_limit":" 12h ","match_limit":5000}}}}})"
        << R"({"faces":{"output_directory":"$WORK","local_face_matching":{"face_databases":{},)"
           R"("auto_matching":{"enabled":false,"location":":memory:","hard_threshold_percent":76,)"
           R"("time_limit":"12h","match_limit":999}}}})";
    QTest::newRow("faces, global, nothing stored: defaults left out, algorithms as loaded")
        << faces << true << R"({"faces":{"track_detection_alg":"ALG2","local_face_matching":"x"}})"
        << R"({"faces":{"output_directory":"$WORK","track_detection_alg":"alg1",)"
           R"("local_face_matching":{"auto_matching":{"enabled":false}}}})";
    QTest::newRow("faces, global: a missing output folder and config file restored")
        << faces << true
        << R"({"faces":{"output_directory":"/no/such","tevian_facesdk_config":"/no/such/x.ini",)"
           R"("local_face_matching":{"auto_matching":{"enabled":true,"location":"/db/f.db","hard_threshold":7}}}})"
        << R"({"faces":{"output_directory":"$WORK","tevian_facesdk_config":"",)"
           R"("local_face_matching":{"auto_matching":{"enabled":true,"location":"/db/f.db",)"
           R"("hard_threshold_percent":100}}}})";
    QTest::newRow("two face modules: one member, legacy dropped")
        << QStringList{"faces", "tevian_faces"} << false << R"({"tevian_faces":{"enabled":true}})"
        << R"({"faces":{"enabled":true,"core":$CORE}})";
    QTest::newRow("unknown page names and members no page owns stay")
        << QStringList{"nope", "tampering_detector"} << true << R"({"nope":{"a":1},"frame_saver":{"b":2}})"
        << R"({"nope":{"a":1},"frame_saver":{"b":2}})";
}

void AnalyticsPagesTest::HostLoadsAndCollects() {
    QFETCH(QStringList, pages);
    QFETCH(bool, global);
    QFETCH(QString, in);
    QFETCH(QString, out);
    AnalyticsGeneral host(nullptr, Modules(pages));
    const Json::Value saved = RoundTrip(host, global, desktop_test::ParseJson(in.toStdString()));
    QCOMPARE(saved, Expand(out.toStdString()));
    // What was saved loads and saves to the same.
    QCOMPARE(RoundTrip(host, global, saved), saved);
}

// The face page's "time_limit" and the local events page's "timeLimit":
// blanks ignored, the number cut to 0..99, a text too short, with a letter
// that is no unit or a number that does not read gives the page's default.
void AnalyticsPagesTest::TimeLimits() {
    const struct {
        const char* text;
        const char* face;
        const char* events;
    } cases[] = {
        {"", "1d", "3d"},          {"h", "1d", "3d"},        {"99999d", "99d", "99d"}, {"120d", "99d", "99d"},
        {" 12h\t", "12h", "12h"}, {"5x", "1d", "3d"},       {"-3m", "0m", "0m"},      {"99999999999s", "1d", "3d"},
        {"7H", "1d", "3d"},        {"0s", "0s", "0s"},       {"1.5h", "1d", "3d"},
    };
    AnalyticsGeneral host(nullptr, Modules({"faces"}));
    LocalEventsPage events(nullptr);
    kvtest::LogCapture log({"qnorvik"});
    size_t unread = 0;
    for (const auto& c : cases) {
        unread += std::string(c.face) == "1d" ? 2 : 0;
        Json::Value object;
        object["faces"]["local_face_matching"]["auto_matching"]["time_limit"] = c.text;
        const Json::Value saved = RoundTrip(host, true, object);
        QCOMPARE(saved["faces"]["local_face_matching"]["auto_matching"]["time_limit"].asString(),
                 std::string(c.face));
        Json::Value local;
        local["timeLimit"] = c.text;
        events.SetSettings(local);
        events.UpdateSettings(events.StoredSettings());
        QCOMPARE(events.StoredSettings()["timeLimit"].asString(), std::string(c.events));
    }
    // Each text that does not read is one log line naming the page.
    QCOMPARE(log.Count("does not read; the default stays"), unread);
    QCOMPARE(log.Count("LocalEventsPage::ProcessSettings: the time limit \"h\""), size_t(1));
    // So is a member of the wrong kind, which the page leaves alone.
    RoundTrip(host, true, desktop_test::ParseJson(R"({"faces":"x"})"));
    QVERIFY(log.Contains("the analytics member \"faces\" is not an object"));
    // The time limit the face page holds by default is not written.
    Json::Value object;
    object["faces"]["local_face_matching"]["auto_matching"]["enabled"] = false;
    QVERIFY(!RoundTrip(host, true, object)["faces"]["local_face_matching"]["auto_matching"].isMember("time_limit"));
}

void AnalyticsPagesTest::FaceSizeAndPolicyRules() {
    AnalyticsGeneral host(nullptr, Modules({"faces"}));
    host.UseGlobalSettings(false);
    AnalyticsFaceSdkTracker* page = FacePage(host);
    QSpinBox* minW = Child<QSpinBox>(page, "sbMinFaceWidthPercent");
    QSpinBox* maxW = Child<QSpinBox>(page, "sbMaxFaceWidthPercent");
    QSpinBox* minH = Child<QSpinBox>(page, "sbMinFaceHeightPercent");
    QSpinBox* maxH = Child<QSpinBox>(page, "sbMaxFaceHeightPercent");
    // The box that was changed gives way.
    maxW->setValue(40);
    minW->setValue(70);
    QCOMPARE(minW->value(), 40);
    minH->setValue(30);
    maxH->setValue(10);
    QCOMPARE(maxH->value(), 30);
    // A load sets the minimum first, against the maximum still shown.
    minW->setValue(0);
    maxW->setValue(20);
    host.SetSettings(desktop_test::ParseJson(
        R"({"faces":{"min_face_size_percent":{"width":30,"height":-1},"max_face_size_percent":{"width":50}}})"));
    QCOMPARE(minW->value(), 20);
    QCOMPARE(maxW->value(), 50);
    QCOMPARE(minH->value(), 0);
    QCOMPARE(maxH->value(), 100);

    // The policy decides which millisecond boxes are enabled (in the
    // checked Faces group, which otherwise disables all of them).
    Child<QGroupBox>(page, "fIndividualSettings")->setChecked(true);
    QComboBox* policy = Child<QComboBox>(page, "cbTrackReportPolicy");
    QSpinBox* delay = Child<QSpinBox>(page, "sbMaxTrackStartReportDelay");
    QSpinBox* period = Child<QSpinBox>(page, "sbTrackReportPeriod");
    const bool rules[3][2] = {{false, false}, {true, false}, {true, true}};
    for (int i : {2, 1, 0, 2}) {
        policy->setCurrentIndex(i);
        QCOMPARE(delay->isEnabled(), rules[i][0]);
        QCOMPARE(period->isEnabled(), rules[i][1]);
    }
    // Reset: the camera's defaults, the Faces group and the core left alone.
    Child<QCheckBox>(page, "cbSaveBestShots")->setChecked(false);
    Child<QGroupBox>(page, "gbDetectionFiltering")->setChecked(false);
    page->ResetToDefaults();
    QCOMPARE(policy->currentIndex(), 0);
    QVERIFY(!delay->isEnabled());
    QVERIFY(Child<QGroupBox>(page, "fIndividualSettings")->isChecked());
    Json::Value empty(Json::objectValue);
    page->UpdateSettings(empty);
    QCOMPARE(empty, Expand(R"({"enabled":true,"core":$CORE})"));

    // In-memory disables the location only while the group is checked.
    host.UseGlobalSettings(true);
    host.SetSettings(desktop_test::ParseJson(
        R"({"faces":{"local_face_matching":{"auto_matching":{"enabled":true,"location":":memory:"}}}})"));
    QVERIFY(Child<QCheckBox>(page, "cbDbUseMemoryDb")->isChecked());
    QCOMPARE(Child<QLineEdit>(page, "leDbLocation")->text(), GetDefaultLocalAutoFaceDbPath());
    Child<QCheckBox>(page, "cbDbUseMemoryDb")->setChecked(false);
    QVERIFY(Child<QLineEdit>(page, "leDbLocation")->isEnabled());
    Child<QCheckBox>(page, "cbDbUseMemoryDb")->setChecked(true);
    QVERIFY(!Child<QLineEdit>(page, "leDbLocation")->isEnabled());
}

// A module that cannot be loaded locks the page behind its warning, and the
// stored object goes back untouched in both modes.
void AnalyticsPagesTest::FaceModuleUnavailable() {
    const Json::Value object = desktop_test::ParseJson(R"({"faces":{"enabled":"yes","hard":[1]},"plugin_faces":{}})");
    for (M::LoadMode mode : {M::kNotInstalled, M::kUnavailable}) {
        AnalyticsGeneral host(nullptr, Modules({"faces"}, mode));
        AnalyticsFaceSdkTracker* page = FacePage(host);
        QCOMPARE(Child<QLabel>(page, "lWarningMessage")->text(),
                 mode == M::kNotInstalled ? QString("<i>koravel-server-faces-tv-module</i> package is not installed")
                                          : QString("Module is unavailable"));
        QVERIFY(Child<QLabel>(page, "lWarningMessage")->isEnabled());
        QVERIFY(!Child<QPushButton>(page, "pbResetToDefaults")->isEnabled());
        QVERIFY(!Child<QSpinBox>(page, "sbDetFilterThreshold")->isEnabled());
        for (bool global : {true, false}) {
            Json::Value expected = object;
            expected.removeMember("plugin_faces");
            QCOMPARE(RoundTrip(host, global, object), expected);
        }
    }
    AnalyticsGeneral live(nullptr, Modules({"faces"}));
    QVERIFY(Child<QLabel>(FacePage(live), "lWarningMessage")->isHidden());
}

void AnalyticsPagesTest::FacePathsRestore() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath("facesdk.ini");
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(TryRestoreTevianConfigPath(dir.filePath("deleted.ini")), ini);
    QCOMPARE(TryRestoreTevianConfigPath(ini), ini);
    QCOMPARE(TryRestoreTevianConfigPath(QString()), QString());
    QCOMPARE(TryRestoreTevianConfigPath("/no/such/folder/x.ini"), QString());
    QCOMPARE(TryRestoreTevianOutDir(ini), GetWorkDirectory());
    QCOMPARE(TryRestoreTevianOutDir(GetWorkDirectory()), GetWorkDirectory());
    QCOMPARE(TryRestoreTevianOutDir(dir.path()), dir.path());
    QVERIFY(GetDefaultLocalAutoFaceDbPath().endsWith(QDir::separator() + QString("automatic-face-database.db")));

    Json::Value face(Json::objectValue);
    face["keep"] = 1;
    TryRestoreTevianVolatileSettings(face);
    QCOMPARE(face, Expand(R"({"keep":1,"output_directory":"$WORK","tevian_facesdk_config":""})"));
    Json::Value none;
    TryRestoreTevianVolatileSettings(none);
    QVERIFY(none.isNull());
    Json::Value odd("text");
    TryRestoreTevianVolatileSettings(odd);
    QCOMPARE(odd, Expand(R"({"output_directory":"$WORK","tevian_facesdk_config":""})"));
}

void AnalyticsPagesTest::ListStackAndScrollArea() {
    kvtest::LogCapture log({"qnorvik"});
    AnalyticsGeneral host(nullptr, Modules({"global", "bogus", "frame_saver", "tampering_detector", "face_best_shot",
                                            "plugin_faces"}));
    QVERIFY(log.Contains("Failed to find analytics =\"bogus\""));
    host.show();
    QListWidget* list = Child<QListWidget>(&host, "lwMenu");
    QStackedWidget* stack = Child<QStackedWidget>(&host, "swPages");
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    QCOMPARE(rows, (QStringList{"Global", "Frame Saver", "Tampering", "Face best shot", "Faces"}));
    QCOMPARE(stack->count(), 5);
    QCOMPARE(stack->currentIndex(), 0);
    list->setCurrentRow(3);
    QCOMPARE(stack->currentIndex(), 3);
    auto* scroll = qobject_cast<QScrollArea*>(stack->currentWidget());
    QVERIFY(scroll && scroll->widget()->objectName() == "AnalyticsFaceBestShot");
    // A page resized in its container raises the container's minimum width.
    QWidget* page = scroll->widget();
    page->resize(page->width() + 10, page->height());
    QCOMPARE(scroll->minimumWidth(), page->minimumSizeHint().width() + scroll->verticalScrollBar()->width());
    QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Two face modules: two pages on one member, the second one's is saved.
    AnalyticsGeneral twice(nullptr, Modules({"faces", "faces"}));
    twice.UseGlobalSettings(false);
    twice.SetSettings(desktop_test::ParseJson(R"({"faces":{"enabled":true}})"));
    QStackedWidget* twoPages = Child<QStackedWidget>(&twice, "swPages");
    QCOMPARE(twoPages->count(), 2);
    Child<QCheckBox>(qobject_cast<QScrollArea*>(twoPages->widget(1))->widget(), "cbDetectEmotions")->setChecked(false);
    twice.UpdateSettings(twice.StoredSettings());
    QCOMPARE(twice.StoredSettings()["faces"]["detect_emotions"], Json::Value(false));

    AnalyticsGeneral empty(nullptr, AvailableAnalytics());
    QCOMPARE(Child<QStackedWidget>(&empty, "swPages")->currentIndex(), -1);
    Json::Value object = desktop_test::ParseJson(R"({"a":{"b":1}})");
    QCOMPARE(RoundTrip(empty, true, object), object);
}

// The main settings dialog shows the page for the core's face module (which
// the core reports unavailable here) and hands the analytics object through
// it; its defaults are then null.
void AnalyticsPagesTest::HostedByTheMainSettingsDialog() {
    QVERIFY(AnalyticsGeneral::HaveAnyAnalytics());
    kvtest::LogCapture log({"qnorvik"});
    MainSettingsDialog dialog(nullptr);
    // The core reports a face module (unavailable), a frame saver and a
    // dummy: one row, the face page with the face module's load mode.
    QVERIFY(log.Contains("Analytics module [frame_saver] is not supported in the GUI yet!"));
    QVERIFY(log.Contains("Unknown analytics module type: 0"));
    auto* tabs = Child<QTabWidget>(&dialog, "tabWidget");
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
    QVERIFY(titles.contains("Analytics"));
    auto* page = Child<AnalyticsGeneral>(&dialog, "analyticsPage");
    QCOMPARE(Child<QListWidget>(page, "lwMenu")->count(), 1);
    QCOMPARE(Child<QLabel>(page, "lWarningMessage")->text(), QString("Module is unavailable"));
    ApplicationSettings s;
    s.archives[0] = ApplicationSettings::Archive::DefaultArchiveSettings();
    s.analytics = desktop_test::ParseJson(R"({"plugin_faces":{"enabled":true},"other":[1]})");
    dialog.SetSettings(s);
    ApplicationSettings out;
    dialog.GetSettings(&out);
    QCOMPARE(out.analytics, desktop_test::ParseJson(R"({"faces":{"enabled":true},"other":[1]})"));
    QVERIFY(dialog.GetDefaultAnalyticsSettings().isNull());
}

// The device dialog edits a camera's own member in per-camera mode; a DVR
// has no analytics tab and its record's member passes through.
void AnalyticsPagesTest::HostedByTheDeviceDialog() {
    ApplicationSettings settings;
    DeviceSettingsDialog dialog(&settings, nullptr);
    ApplicationSettings::IpCamera camera;
    camera.analytics = desktop_test::ParseJson(R"({"tevian_faces":{"enabled":true},"frame_saver":{"x":1}})");
    dialog.SetSettings(camera);
    auto* page = Child<AnalyticsGeneral>(&dialog, "AnalyticsGeneral");
    QVERIFY(Child<QFrame>(page, "fGlobalSettings")->isHidden());
    QVERIFY(!Child<QGroupBox>(page, "fIndividualSettings")->isHidden());
    auto* tabs = Child<QTabWidget>(&dialog, "tabWidget");
    QVERIFY(tabs->indexOf(page) >= 0);
    ApplicationSettings::IpCamera out;
    dialog.GetSettings(out);
    QCOMPARE(out.analytics, desktop_test::ParseJson(R"({"faces":{"enabled":true},"frame_saver":{"x":1}})"));

    ApplicationSettings::Dvr dvr;
    dialog.SetSettings(dvr);
    QCOMPARE(tabs->indexOf(page), -1);
}

// The "..." buttons: an accepted folder is stored absolute (the face
// database keeps its file name), a cancelled dialog changes nothing; the
// fields themselves are read-only.
void AnalyticsPagesTest::FolderChoosers() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AnalyticsGeneral host(nullptr, Modules({"faces", "frame_saver"}));
    host.SetSettings(desktop_test::ParseJson(
        R"({"faces":{"local_face_matching":{"auto_matching":{"enabled":true,"location":"/old/place/f.db"}}}})"));
    QStackedWidget* stack = Child<QStackedWidget>(&host, "swPages");
    QWidget* faces = qobject_cast<QScrollArea*>(stack->widget(0))->widget();
    QWidget* saver = qobject_cast<QScrollArea*>(stack->widget(1))->widget();
    QLineEdit* location = Child<QLineEdit>(faces, "leDbLocation");
    QLineEdit* output = Child<QLineEdit>(saver, "leOutputDir");
    QVERIFY(location->isReadOnly() && output->isReadOnly());
    const QString before = output->text();
    int answered = 0;
    desktop_test::ModalAnswerer answer([&](QWidget* w) {
        auto* chooser = qobject_cast<QFileDialog*>(w);
        if (!chooser) qFatal("expected a file dialog, got %s", w->metaObject()->className());
        if (answered++ == 0) {
            chooser->setDirectory(dir.path());
            QMetaObject::invokeMethod(chooser, "accept");
        } else {
            chooser->reject();
        }
    });
    QMetaObject::invokeMethod(faces, "ChooseFaceDatabase");
    QCOMPARE(location->text(), QDir(dir.path()).absoluteFilePath("f.db"));
    QMetaObject::invokeMethod(saver, "ChooseDirectory");
    QCOMPARE(answered, 2);
    QCOMPARE(output->text(), before);
}

QTEST_MAIN(AnalyticsPagesTest)
#include "analytics_pages_test.moc"
