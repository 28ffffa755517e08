// The roster's three categories in the real window over the real settings
// model: the DVR/NVR load check and channel order, the edits of DVRs and IP
// cameras with their archives, removals on real folders and in the saved
// file, and the webcams the grabber factory lists (an injected list of
// placeholder grabbers).
#include <unistd.h>

#include <algorithm>

#include <boost/make_shared.hpp>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <kvtest/log_capture.h>

#include "desktop_kit.h"
#include "device_settings/DeviceSettingsDialog.h"
#include "device_settings/GeneralPage.h"
#include "device_db/webcam_grabber/webcam_grabber.h"
#include "qnorvik/settings_io.h"
#include "roster/RosterTreeDvrCategory.h"
#include "roster/RosterTreeIpcamCategory.h"
#include "roster/RosterTreeWebcamCategory.h"
#include "webcam/webcam.h"
#include "widgets/StartWebcamsErrorDialog.h"
#include "window/RosterWindow.h"
#include "wizard/WebcamListDeligate.h"

using desktop_test::AnswerMenu;
using desktop_test::Home;
using desktop_test::ModalAnswerer;
using desktop_test::ParseJson;

namespace {

Json::Value Camera(int id, const std::string& url = std::string()) {
    Json::Value c(Json::objectValue);
    c["id"] = id;
    c["name"] = "Cam " + std::to_string(id);
    c["urlHigh"] = url.empty() ? "rtsp://10.0.0.1/ch" + std::to_string(id) : url;
    return c;
}

Json::Value Dvr(int id, const std::string& name, int channels, const std::string& streams,
                const std::string& disabled = std::string()) {
    Json::Value d(Json::objectValue);
    d["id"] = id;
    d["name"] = name;
    d["streams"] = ParseJson(streams);
    if (!disabled.empty()) d["disabledStreams"] = ParseJson(disabled);
    d["gui"]["channels"] = channels;
    d["gui"]["ip"] = "10.0.0." + std::to_string(id);
    return d;
}

QStringList Children(QTreeWidgetItem* item) {
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i) out << item->child(i)->text(0);
    return out;
}

QStringList Names(const Json::Value& list) {
    QStringList out;
    for (const Json::Value& v : list) out << QString::fromStdString(v["name"].asString());
    return out;
}

// A Yes/No answer to the remove question; the question's text kept.
ModalAnswerer::Handler Answer(const QString& button) {
    return [button](QWidget* w) { ModalAnswerer::ClickButton(w, button); };
}

// The cache folder of archive 7 is a link to a folder outside the work
// directory holding a file; the link goes, the folder and file stay.
struct CacheLink {
    explicit CacheLink(const Home& home) {
        kvtest::Run({"mkdir", "-p", home.WorkFile("cache"), sentinel.file("keep")});
        kvtest::WriteFile(sentinel.file("keep/data"), "kept");
        QVERIFY(::symlink(sentinel.file("keep").c_str(), home.WorkFile("cache/7").c_str()) == 0);
        link = home.WorkFile("cache/7");
    }
    bool LinkGone() const { return ::access(link.c_str(), F_OK) != 0 && errno == ENOENT; }
    bool SentinelKept() const { return kvtest::ReadFile(sentinel.file("keep/data")) == "kept"; }
    kvtest::TempDir sentinel;
    std::string link;
};

// Whether the generator would hand the id out (it was given back; the id
// was the highest one in use).
bool IsFree(utils::EntityId::Generator generator, int id) {
    for (int i = 0; i < 64; ++i)
        if (generator.GenerateId() == utils::EntityId(id)) return true;
    return false;
}

// Grabbers the tests list through the process's factory.
class SizedGrabber : public webcam_grabber::DummyWebcamGrabber {
public:
    SizedGrabber(const std::string& id, const std::string& name, std::vector<webcam_grabber::Resolution> sizes)
        : DummyWebcamGrabber(id, name), sizes_(std::move(sizes)) {}
    void EnumResolutions(std::vector<webcam_grabber::Resolution>* sizes) override { *sizes = sizes_; }

private:
    std::vector<webcam_grabber::Resolution> sizes_;
};

class ListFactory : public webcam_grabber::AbstractWebcamGrabberFactory {
public:
    bool EnumWebcams(std::vector<boost::shared_ptr<webcam_grabber::AbstractWebcamGrabber>>* out) override {
        if (ok) *out = list;
        return ok;
    }
    void Set(std::initializer_list<std::pair<std::string, std::string>> cams) {
        list.clear();
        for (const auto& c : cams)
            list.push_back(boost::make_shared<SizedGrabber>(c.first, c.second,
                                                            std::vector<webcam_grabber::Resolution>{{640, 480}}));
    }
    std::vector<boost::shared_ptr<webcam_grabber::AbstractWebcamGrabber>> list;
    bool ok = true;
};

struct FactoryGuard {
    FactoryGuard() : factory(boost::make_shared<ListFactory>()) { webcam::Webcam::SetGrabberFactory(factory); }
    ~FactoryGuard() { webcam::Webcam::SetGrabberFactory({}); }
    boost::shared_ptr<ListFactory> factory;
};

template <class C>
boost::shared_ptr<C> Category(RosterWindow& w, RosterWindow::RosterCategory_t c) {
    return boost::dynamic_pointer_cast<C>(w.GetRosterCategory(c));
}

}  // namespace

class RosterCategoriesTest : public QObject {
    Q_OBJECT

private slots:
    void init() { factory_.reset(new FactoryGuard); }
    void cleanup() { factory_.reset(); }
    void dvrLoadCheck_data();
    void dvrLoadCheck();
    void dvrEdits();
    void dvrRemovals();
    void ipcamEdgeStorage_data();
    void ipcamEdgeStorage();
    void ipcamOperations();
    void webcamResolution_data();
    void webcamResolution();
    void webcamTracking();
    void webcamMenuAndRemove();
    void webcamChecker();

private:
    std::unique_ptr<FactoryGuard> factory_;
};

void RosterCategoriesTest::dvrLoadCheck_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("streams");
    QTest::addColumn<QString>("disabled");
    QTest::addColumn<QString>("error");        // empty: shown
    QTest::addColumn<QStringList>("children");  // of the shown DVR
    QTest::newRow("4 channels, 3 streams") << 4 << "[[1, \"1\"], [2, \"2\"], [3, \"3\"]]" << ""
                                           << "Error: Dvr channels count is not equal to stream map size: 4 != 3\n"
                                           << QStringList();
    QTest::newRow("count and two missing")
        << 2 << "[[1, \"1\"], [12, \"2\"], [15, \"3\"]]" << ""
        << "Error: Dvr channels count is not equal to stream map size: 2 != 3 | Missed cameras: [ 12, 15 ]\n"
        << QStringList();
    QTest::newRow("shown in id order") << 3 << "[[9, \"1\"], [4, \"2\"], [6, \"3\"]]" << "" << ""
                                       << QStringList{"Cam 4", "Cam 6", "Cam 9"};
    QTest::newRow("a missing disabled camera dropped")
        << 1 << "[[4, \"1\"]]" << "[[77, \"2\"], [6, \"3\"]]" << "" << QStringList{"Cam 4", "Cam 6"};
}

void RosterCategoriesTest::dvrLoadCheck() {
    QFETCH(int, channels);
    QFETCH(QString, streams);
    QFETCH(QString, disabled);
    QFETCH(QString, error);
    QFETCH(QStringList, children);
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
    config["cameras"] = Json::Value(Json::arrayValue);
    for (int id : {1, 2, 3, 4, 6, 9}) config["cameras"].append(Camera(id));
    config["cameras"][0]["urlHigh"] = "rtsp://admin:s3cret@10.0.0.1/ch1";
    config["dvrs"].append(Dvr(5, "Tested", channels, streams.toStdString(), disabled.toStdString()));
    config["dvrs"].append(Dvr(8, "Sound", 0, "[]"));
    home.WriteConfig(config);
    kvtest::LogCapture log({"qnorvik"});
    RosterWindow w{CommandLineSettings()};
    QTreeWidgetItem* group = w.GetTreeWidget()->topLevelItem(1);
    // The window's start-up update check runs on a thread of its own against
    // the closed port of the test's settings, and its failure is an error
    // line too, logged at any time from there: it is awaited, then counted
    // out, so that every other error line is the load check's.
    const std::string updateFailed = "Failed to check version: ";
    QVERIFY(QTest::qWaitFor([&] { return log.Count(updateFailed) > 0; }, 60000));
    QCOMPARE(log.Count(updateFailed), size_t(1));
    std::vector<std::string> errors = log.Lines(orvlog::Error);
    errors.erase(std::remove_if(errors.begin(), errors.end(),
                                [&](const std::string& e) { return e.rfind(updateFailed, 0) == 0; }),
                 errors.end());
    if (error.isEmpty()) {
        QCOMPARE(Children(group), (QStringList{"Tested", "Sound"}));
        QCOMPARE(Children(group->child(0)), children);
        QVERIFY(group->child(0)->isExpanded());
        QVERIFY(errors.empty());
    } else {
        QCOMPARE(Children(group), QStringList{"Sound"});
        QCOMPARE(errors.size(), size_t(1));
        QString text = QString::fromStdString(errors[0]);
        text.replace("\\n", "\n");  // as the log writes line breaks
        QVERIFY2(text.startsWith("Next devices settings are incorrect:\n[ DVR ] ( 5 ) \"Tested\" ; ip = 10.0.0.5; " +
                                 error),
                 qPrintable(text));
        QVERIFY2(text.contains("[ IpCam ] ( 1 -> 5 ) \"Cam 1\" ; url = rtsp://admin:*password*@10.0.0.1/ch1"),
                 qPrintable(text));
        QVERIFY(!text.contains("s3cret"));
    }
    // Saved back: the shown ones first, the set-aside one after them, with
    // its cameras; a missing disabled camera is gone from its record.
    QVERIFY(w.SaveSettings());
    const Json::Value saved = home.Config();
    QCOMPARE(Names(saved["dvrs"]), error.isEmpty() ? (QStringList{"Tested", "Sound"}) : (QStringList{"Sound", "Tested"}));
    QCOMPARE(saved["cameras"].size(), 6u);
    const Json::Value& tested = saved["dvrs"][error.isEmpty() ? 0 : 1];
    QCOMPARE(tested["disabledStreams"].size(), disabled.isEmpty() ? 0u : 1u);
}

void RosterCategoriesTest::dvrEdits() {
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
    config["dvrs"].append(Dvr(5, "Shop NVR", 0, "[]"));
    home.WriteConfig(config);
    RosterWindow w{CommandLineSettings()};
    auto dvrs = Category<RosterTreeDvrCategory>(w, RosterWindow::CategoryDvrs);
    ApplicationSettings* s = w.GetApplicationSettings();
    QTreeWidgetItem* group = w.GetTreeWidget()->topLevelItem(1);

    // A found DVR at a listed address opens that one's settings: no id, no holder.
    const auto idsBefore = s->general.dvrIds;
    QString seen;
    {
        ModalAnswerer answer([&](QWidget* d) {
            seen = d->windowTitle() + "|" + d->findChild<QLineEdit*>("nameEdit")->text();
            qobject_cast<QDialog*>(d)->reject();
        });
        ApplicationSettings::Dvr found;
        found.ip = "10.0.0.5";
        dvrs->AddDvr(found, true);
    }
    QCOMPARE(seen, QStringLiteral("DVR/NVR settings|Shop NVR"));
    QCOMPARE(group->childCount(), 1);
    // No address on either side is no match: the found one goes to the
    // dialog as a new DVR/NVR (cancelled here).
    dvrs->holders()[0]->settings.ip.clear();
    {
        ModalAnswerer answer([&](QWidget* d) {
            seen = d->findChild<QLineEdit*>("nameEdit")->text();
            qobject_cast<QDialog*>(d)->reject();
        });
        ApplicationSettings::Dvr found;
        found.name = "Found NVR";
        dvrs->AddDvr(found, true);
    }
    QCOMPARE(seen, QStringLiteral("Found NVR"));
    dvrs->holders()[0]->settings.ip = "10.0.0.5";
    // A cancelled manual add gives its id back.
    {
        ModalAnswerer answer;
        dvrs->OnAddDvr();
    }
    QCOMPARE(group->childCount(), 1);
    QCOMPARE(s->general.dvrIds.GenerateId(), utils::EntityId(6));
    s->general.dvrIds.EraseId(utils::EntityId(6));

    // Added with the dialog's channel cameras: listed in id order, the list
    // sized from the map whatever the count said, the edge archive made.
    ApplicationSettings::Dvr dvr;
    dvr.id = utils::EntityId(9);
    dvr.name = "Yard NVR";
    dvr.channels = 8;
    dvr.archiveUrl = "rtsp://10.0.0.9/edge";
    dvr.localArchiveId = ApplicationSettings::kDefaultArchiveId;
    for (int id : {19, 14, 16}) {
        ApplicationSettings::IpCamera c;
        c.id = utils::EntityId(id);
        c.name = QString("Ch %1").arg(id);
        c.streamHigh.url = QString("rtsp://10.0.0.9/%1").arg(id);
        c.motionDetector.recordType = ApplicationSettings::MotionDetector::DeviceArchive;
        dvr.channelCameras[QString::number(id)] = c;
    }
    ApplicationSettings::IpCamera off;
    off.id = utils::EntityId(21);
    off.name = "Ch off";
    dvr.disabledChannelCameras["21"] = off;
    dvrs->AddNewDvr(dvr);
    QCOMPARE(Children(group), (QStringList{"Shop NVR", "Yard NVR"}));
    QCOMPARE(Children(group->child(1)), (QStringList{"Ch 14", "Ch 16", "Ch 19", "Ch off"}));
    const auto holder = dvrs->holders()[1];
    QCOMPARE(holder->settings.channels, 3);
    const utils::EntityId archive = holder->settings.archiveId;
    QVERIFY(archive.IsValid() && archive != ApplicationSettings::kDefaultArchiveId);
    QCOMPARE(holder->Children()[0]->settings.remoteArchiveId, archive);
    QCOMPARE(holder->Children()[0]->index, 0);
    QCOMPARE(holder->DisabledChildren()[0]->index, 3);

    // Saved and loaded again: passes the load check; the used DVR with a
    // used edge-recording channel stores its archive in use, a DVR not in
    // use stores it off.
    Json::Value saved = home.Config();
    QCOMPARE(saved["dvrs"][1]["streams"].size(), 3u);
    auto archiveUse = [&](const Json::Value& doc) {
        for (const Json::Value& a : doc["archives"])
            if (a["id"].asInt() == archive.AsInt()) return a["useArchive"].asBool();
        return false;
    };
    QVERIFY(archiveUse(saved));
    w.GetTreeWidget()->setCurrentItem(group->child(1));
    dvrs->OnDeviceNotUse();
    QVERIFY(!archiveUse(home.Config()));
    RosterWindow again{CommandLineSettings()};
    QCOMPARE(Children(again.GetTreeWidget()->topLevelItem(1)->child(1)), (QStringList{"Ch 14", "Ch 16", "Ch 19", "Ch off"}));

    // Menus: a disabled channel offers Remove and Settings, and goes without
    // a question; an enabled one switches and previews.
    QTreeWidgetItem* yard = group->child(1);
    QCOMPARE(AnswerMenu([&] { dvrs->OnItemContextMenu(QPoint(1, 1), yard->child(3)); }),
             (QStringList{"Remove", "-", "Settings..."}));
    QCOMPARE(AnswerMenu([&] { dvrs->OnItemContextMenu(QPoint(1, 1), yard->child(0)); }),
             (QStringList{"Don't use this camera", "-", "Settings...", "Preview..."}));
    QCOMPARE(AnswerMenu([&] { dvrs->OnItemContextMenu(QPoint(1, 1), yard); }),
             (QStringList{"Use this DVR/NVR", "-", "Remove", "-", "Settings..."}));
    QVERIFY(!dvrs->OnActivateItem(yard));
    // Its settings open the disabled channel as such (pages disabled, no
    // preview); an enabled channel's open as any camera's.
    for (int row : {3, 0}) {
        w.GetTreeWidget()->setCurrentItem(yard->child(row));
        int marked = -1;
        ModalAnswerer answer([&marked](QWidget* d) {
            if (auto* dialog = qobject_cast<DeviceSettingsDialog*>(d)) marked = dialog->IsDisabledChannel();
            if (auto* dialog = qobject_cast<QDialog*>(d)) dialog->reject();
        });
        dvrs->OnDeviceSettings();
        QCOMPARE(marked, row == 3 ? 1 : 0);
    }
    w.GetTreeWidget()->setCurrentItem(yard->child(3));
    {
        ModalAnswerer answer;
        AnswerMenu([&] { dvrs->OnItemContextMenu(QPoint(1, 1), yard->child(3)); }, "Remove");
        QCOMPARE(answer.count, 0);
    }
    QCOMPARE(Children(yard), (QStringList{"Ch 14", "Ch 16", "Ch 19"}));
    saved = home.Config();
    QVERIFY(!saved["dvrs"][1].isMember("disabledStreams"));
    QStringList cameras = Names(saved["cameras"]);
    QVERIFY(!cameras.contains("Ch off"));
}

void RosterCategoriesTest::dvrRemovals() {
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
    config["cameras"].append(Camera(2));
    config["dvrs"].append(Dvr(4, "First", 0, "[]"));
    config["dvrs"].append(Dvr(5, "<b>Middle</b> & co", 1, "[[2, \"1\"]]"));
    config["dvrs"][1]["archiveId"] = 7;
    config["dvrs"].append(Dvr(6, "Last", 0, "[]"));
    config["gui"]["desktop"]["lastArchiveId"] = 7;
    home.WriteConfig(config);
    CacheLink cache(home);
    RosterWindow w{CommandLineSettings()};
    auto dvrs = Category<RosterTreeDvrCategory>(w, RosterWindow::CategoryDvrs);
    QTreeWidgetItem* group = w.GetTreeWidget()->topLevelItem(1);
    w.GetTreeWidget()->setCurrentItem(group->child(1));
    {
        // No: nothing changes; the name is shown as text, not markup.
        ModalAnswerer answer(Answer("&No"));
        dvrs->OnDeviceRemove();
        QCOMPARE(answer.texts, QStringList{"Koravel Server|Are you sure you want to remove &lt;b&gt;Middle&lt;/b&gt; "
                                           "&amp; co and all of its channels?"});
    }
    QCOMPARE(group->childCount(), 3);
    QVERIFY(!cache.LinkGone());
    {
        ModalAnswerer answer(Answer("&Yes"));
        dvrs->OnDeviceRemove();
    }
    QCOMPARE(Children(group), (QStringList{"First", "Last"}));
    QCOMPARE(dvrs->holders()[1]->index, 1);
    QVERIFY(cache.LinkGone());
    QVERIFY(cache.SentinelKept());
    QVERIFY(IsFree(w.GetApplicationSettings()->general.archiveIds, 7));
    const Json::Value saved = home.Config();
    QCOMPARE(Names(saved["dvrs"]), (QStringList{"First", "Last"}));
    QVERIFY(!Names(saved["cameras"]).contains("Cam 2"));
    // A DVR without an archive deletes nothing.
    kvtest::Run({"mkdir", "-p", home.WorkFile("cache/0")});
    w.GetTreeWidget()->setCurrentItem(group->child(0));
    {
        ModalAnswerer answer(Answer("&Yes"));
        dvrs->OnDeviceRemove();
    }
    QCOMPARE(Children(group), QStringList{"Last"});
    QVERIFY(::access(home.WorkFile("cache/0").c_str(), F_OK) == 0);
}

void RosterCategoriesTest::ipcamEdgeStorage_data() {
    QTest::addColumn<int>("recordType");
    QTest::addColumn<bool>("archiveIsEdge");
    QTest::newRow("recording into the camera") << int(ApplicationSettings::MotionDetector::DeviceArchive) << true;
    QTest::newRow("recording on motion") << int(ApplicationSettings::MotionDetector::Motion) << false;
}

void RosterCategoriesTest::ipcamEdgeStorage() {
    QFETCH(int, recordType);
    QFETCH(bool, archiveIsEdge);
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken"));
    RosterWindow w{CommandLineSettings()};
    auto ipcams = Category<RosterTreeIpcamCategory>(w, RosterWindow::CategoryIpCameras);
    ApplicationSettings::IpCamera camera;
    camera.id = utils::EntityId(3);
    camera.name = "Edge";
    camera.streamHigh.url = "rtsp://10.0.0.3/1";
    camera.archiveUrl = "isapi://10.0.0.3/";
    camera.archiveId = utils::EntityId(1);
    camera.motionDetector.recordType = static_cast<ApplicationSettings::MotionDetector::RecordType_t>(recordType);
    ipcams->AddNewIpCamera(camera);
    const auto& added = ipcams->holders().back()->settings;
    const utils::EntityId n = added.remoteArchiveId;
    QVERIFY(n.IsValid() && n != ApplicationSettings::kDefaultArchiveId);
    QCOMPARE(added.localArchiveId, utils::EntityId(1));
    QCOMPARE(added.archiveId, archiveIsEdge ? n : utils::EntityId(1));
    QCOMPARE(ipcams->holders().back()->GetArchive().path, QStringLiteral("isapi://10.0.0.3/"));
    // The edge archive is saved in use only while the camera records into it
    // and is used; a camera switched off stores it off.
    auto use = [&] { return w.GetApplicationSettings()->archives.at(n).useArchive; };
    QCOMPARE(use(), archiveIsEdge);
    w.GetTreeWidget()->setCurrentItem(w.GetTreeWidget()->topLevelItem(0)->child(1));
    ipcams->OnCameraNotUse();
    QVERIFY(!use());
}

void RosterCategoriesTest::ipcamOperations() {
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
    config["cameras"].append(Camera(2, "rtsp://192.0.2.5/stream1"));
    config["cameras"].append(Camera(3));
    config["cameras"][1]["gui"]["desktop"]["remoteArchiveId"] = 7;
    config["archives"].append(ParseJson(R"({"id": 7, "path": "isapi://192.0.2.5/", "name": "edge"})"));
    config["archives"].append(ParseJson(R"({"id": 5, "path": "isapi://gone/", "name": "orphan"})"));
    home.WriteConfig(config);
    CacheLink cache(home);
    RosterWindow w{CommandLineSettings()};
    auto ipcams = Category<RosterTreeIpcamCategory>(w, RosterWindow::CategoryIpCameras);
    QTreeWidgetItem* group = w.GetTreeWidget()->topLevelItem(0);
    QCOMPARE(Children(group), (QStringList{"Demo camera", "Cam 2", "Cam 3"}));
    QCOMPARE(ipcams->holders()[1]->GetArchive().id, utils::EntityId(7));

    // A found camera on a listed host opens that camera: port and path do
    // not count.
    QString opened;
    {
        ModalAnswerer answer([&](QWidget* d) {
            opened = d->findChild<QLineEdit*>("nameEdit")->text();
            qobject_cast<QDialog*>(d)->reject();
        });
        ApplicationSettings::IpCamera found;
        found.streamHigh.url = "rtsp://192.0.2.5:554/ch2";
        ipcams->AddIpCamera(found, true);
    }
    QCOMPARE(opened, QStringLiteral("Cam 2"));
    QCOMPARE(group->childCount(), 3);
    // A found camera whose URL has no host opens none of the cameras (the
    // demo camera's URL has none either): the new one goes to the dialog.
    {
        ModalAnswerer answer([&](QWidget* d) {
            opened = d->findChild<QLineEdit*>("nameEdit")->text();
            qobject_cast<QDialog*>(d)->reject();
        });
        ApplicationSettings::IpCamera found;
        found.name = "Hostless";
        found.streamHigh.url = "not a url at all";
        ipcams->AddIpCamera(found, true);
    }
    QCOMPARE(opened, QStringLiteral("Hostless"));
    QCOMPARE(group->childCount(), 3);
    // A manual add opens the dialog for an AXIS camera (a maker the page's
    // model list knows keeps its name).
    kvtest::WriteFile(home.dir.file("camera_list.json"), R"({"AXIS": {"": {"video": "rtsp://{|host|}/axis-media"}}})");
    GeneralPage::SetModelListPath(home.dir.file("camera_list.json"));
    {
        ModalAnswerer answer([](QWidget* d) {
            d->findChild<QLineEdit*>("nameEdit")->setText("Porch");
            qobject_cast<QDialog*>(d)->accept();
        });
        ipcams->OnIpcamAdd();
    }
    GeneralPage::SetModelListPath(std::string());
    QCOMPARE(ipcams->holders().back()->settings.manufacturer, QStringLiteral("AXIS"));

    // Menus of the group and of a camera.
    QCOMPARE(AnswerMenu([&] { QVERIFY(ipcams->OnItemContextMenu(QPoint(1, 1), group)); }),
             QStringList{"Add IP camera..."});
    QCOMPARE(AnswerMenu([&] { ipcams->OnItemContextMenu(QPoint(1, 1), group->child(1)); }),
             (QStringList{"Don't use this camera", "-", "Remove", "-", "Settings...", "Preview..."}));
    QVERIFY(!ipcams->OnItemContextMenu(QPoint(1, 1), w.GetTreeWidget()->topLevelItem(1)));

    // Removing the second camera after Yes: its edge archive's id is free,
    // its cache link removed and the folder it pointed to kept; the others
    // renumbered in order; the orphan edge archive leaves at the save.
    w.GetTreeWidget()->setCurrentItem(group->child(1));
    {
        ModalAnswerer answer(Answer("&Yes"));
        ipcams->OnCameraRemove();
        QCOMPARE(answer.texts, QStringList{"Koravel Server|Are you sure you want to remove Cam 2?"});
    }
    QCOMPARE(Children(group), (QStringList{"Demo camera", "Cam 3", "Porch"}));
    for (int i = 0; i < 3; ++i) QCOMPARE(ipcams->holders()[i]->index, i);
    QVERIFY(cache.LinkGone());
    QVERIFY(cache.SentinelKept());
    const Json::Value saved = home.Config();
    QCOMPARE(Names(saved["cameras"]), (QStringList{"Demo camera", "Cam 3", "Porch"}));
    QCOMPARE(saved["archives"].size(), 0u);
    QVERIFY(saved.isMember("archive"));  // the default archive stays
    QVERIFY(IsFree(w.GetApplicationSettings()->general.archiveIds, 7));
}

void RosterCategoriesTest::webcamResolution_data() {
    QTest::addColumn<int>("setting");
    QTest::addColumn<QString>("sizes");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("the target itself") << 0 << "640x480 1920x1080 1280x720" << "1280x720";
    QTest::newRow("the first wider") << 0 << "320x240 640x480 1600x1200" << "1600x1200";
    QTest::newRow("else the largest") << 0 << "320x240 640x480" << "640x480";
    QTest::newRow("640x480 for setting 1") << 1 << "320x240 640x480 1280x720" << "640x480";
    QTest::newRow("320x240 for setting 2") << 2 << "1280x720 320x240" << "320x240";
}

void RosterCategoriesTest::webcamResolution() {
    QFETCH(int, setting);
    QFETCH(QString, sizes);
    QFETCH(QString, chosen);
    std::vector<webcam_grabber::Resolution> list;
    for (const QString& s : sizes.split(' ')) list.push_back({s.section('x', 0, 0).toUInt(), s.section('x', 1).toUInt()});
    factory_->factory->list = {boost::make_shared<SizedGrabber>("usb-1", "Desk", list),
                               boost::make_shared<SizedGrabber>("usb-2", "No sizes",
                                                                std::vector<webcam_grabber::Resolution>{})};
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
    config["archive"]["webcamResolution"] = setting;
    home.WriteConfig(config);
    kvtest::LogCapture log({"qnorvik"});
    RosterWindow w{CommandLineSettings()};
    auto webcams = Category<RosterTreeWebcamCategory>(w, RosterWindow::CategoryWebcams);
    QCOMPARE(webcams->holders().size(), size_t(1));  // a webcam without sizes is skipped
    unsigned width = 0, height = 0;
    webcams->holders()[0]->camera()->GetResolution(&width, &height);
    QCOMPARE(QString("%1x%2").arg(width).arg(height), chosen);
    QStringList sorted = sizes.split(' ');
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return std::make_pair(a.section('x', 0, 0).toUInt(), a.section('x', 1).toUInt()) <
               std::make_pair(b.section('x', 0, 0).toUInt(), b.section('x', 1).toUInt());
    });
    const std::string line = "Webcam info: name=`Desk', resolutions=[" + sorted.join(", ").toStdString() +
                             "], targetResolution=[" + chosen.toStdString() + "]";
    QVERIFY2(log.Has(line), line.c_str());
}

namespace {
Json::Value WebcamConfig(const std::string& link) {
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
    Json::Value old(Json::objectValue);
    old["id"] = 4;
    old["name"] = "Old cam";
    old["urlHigh"] = "webcam://?id=" + link;
    config["cameras"].append(old);
    return config;
}
}  // namespace

void RosterCategoriesTest::webcamTracking() {
    ListFactory& machine = *factory_->factory;
    Home home;
    {
        // At start-up the one configured webcam takes over the one attached
        // webcam of another link: one entry, present, with its record.
        home.WriteConfig(WebcamConfig("usb-old"));
        machine.Set({{"usb-1", "Desk cam"}});
        RosterWindow w{CommandLineSettings()};
        auto webcams = Category<RosterTreeWebcamCategory>(w, RosterWindow::CategoryWebcams);
        QCOMPARE(webcams->holders().size(), size_t(1));
        QVERIFY(!webcams->holders()[0]->IsRemoved());
        QCOMPARE(webcams->holders()[0]->settings.id, utils::EntityId(4));
        QCOMPARE(webcams->holders()[0]->GetDeviceLink(), QStringLiteral("usb-1"));
        QCOMPARE(w.GetTreeWidget()->topLevelItem(2)->child(0)->text(0), QStringLiteral("Old cam"));
    }
    home.WriteConfig(WebcamConfig("usb-old"));
    machine.Set({});
    RosterWindow w{CommandLineSettings()};
    auto webcams = Category<RosterTreeWebcamCategory>(w, RosterWindow::CategoryWebcams);
    ApplicationSettings* s = w.GetApplicationSettings();
    QTreeWidgetItem* group = w.GetTreeWidget()->topLevelItem(2);
    QVERIFY(webcams->IsRefreshing());
    QCOMPARE(Children(group), QStringList{"Old cam"});
    QVERIFY(webcams->holders()[0]->IsRemoved());

    // Another webcam attached while the old one shows under its old link:
    // a new entry in use beside it, with an id of its own.
    machine.Set({{"usb-1", "Desk cam"}});
    webcams->UpdateWebcams();
    QCOMPARE(Children(group), (QStringList{"Old cam", "Desk cam"}));
    const utils::EntityId id = webcams->holders()[1]->settings.id;
    QVERIFY(id.IsValid() && id != utils::EntityId(4) && id != utils::EntityId(1));
    QCOMPARE(s->webCameras.size(), size_t(2));
    QCOMPARE(group->child(0)->foreground(0).color().alpha(), 130);
    QCOMPARE(group->child(1)->foreground(0).color().alpha(), 255);
    // Renamed, detached: kept dimmed; re-attached: present again, same record.
    webcams->holders()[1]->settings.name = "Front desk";
    machine.Set({});
    webcams->UpdateWebcams();
    QVERIFY(webcams->holders()[1]->IsRemoved());
    QCOMPARE(group->child(1)->foreground(0).color().alpha(), 130);
    machine.Set({{"usb-1", "Desk cam"}});
    webcams->UpdateWebcams();
    QVERIFY(!webcams->holders()[1]->IsRemoved());
    QCOMPARE(group->child(1)->text(0), QStringLiteral("Front desk"));
    QCOMPARE(s->webCameras.at(1).id, id);
    // A failed enumeration counts as none attached, and logs.
    {
        kvtest::LogCapture log({"qnorvik"});
        machine.ok = false;
        webcams->UpdateWebcams();
        QVERIFY(log.Has("Failed to enumerate webcams!"));
        QVERIFY(webcams->holders()[1]->IsRemoved());
        machine.ok = true;
    }

    // The server's start stops the refresh, its stop refreshes at once and
    // resumes it.
    emit w.ServerStateChanged(RosterWindow::ServerStarting);
    QVERIFY(!webcams->IsRefreshing());
    machine.Set({{"usb-1", "Desk cam"}, {"usb-3", "Third"}});
    emit w.ServerStateChanged(RosterWindow::ServerStarted);
    QVERIFY(!webcams->IsRefreshing());
    QVERIFY(webcams->holders()[1]->IsRemoved());
    emit w.ServerStateChanged(RosterWindow::ServerStopped);
    QVERIFY(webcams->IsRefreshing());
    QCOMPARE(Children(group), (QStringList{"Old cam", "Front desk", "Third"}));
    QVERIFY(!webcams->holders()[1]->IsRemoved());
}

void RosterCategoriesTest::webcamMenuAndRemove() {
    factory_->factory->Set({{"usb-1", "Desk cam"}, {"usb-2", "Cam two"}});
    WebcamListDeligate::SetAudioInputList(
        [] { return std::vector<device_db::audio_input::DeviceInfo>{{"Mic", 1}, {"Mic", 2}, {"", 3}}; });
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
    Json::Value gone(Json::objectValue);
    gone["id"] = 4;
    gone["name"] = "Old cam";
    gone["urlHigh"] = "webcam://?id=usb-old";
    gone["audioUrl"] = "audio-input://?name=Headset&index=8";
    config["cameras"].append(gone);
    home.WriteConfig(config);
    RosterWindow w{CommandLineSettings()};
    auto webcams = Category<RosterTreeWebcamCategory>(w, RosterWindow::CategoryWebcams);
    QTreeWidgetItem* group = w.GetTreeWidget()->topLevelItem(2);
    QCOMPARE(Children(group), (QStringList{"Desk cam", "Cam two", "Old cam"}));
    QTreeWidgetItem* present = group->child(0);
    QTreeWidgetItem* absent = group->child(2);
    QVERIFY(!webcams->OnItemContextMenu(QPoint(1, 1), group));
    // The stored input that no device has is shown checked and disabled;
    // the present webcam has no Remove.
    QCOMPARE(AnswerMenu([&] { webcams->OnItemContextMenu(QPoint(1, 1), absent); }),
             (QStringList{"Don't use this camera", "-", "Set audio input>Not set up|-|Mic|Mic|*Headset", "-", "Remove",
                          "-", "Settings...", "Preview..."}));
    // Two devices of the stored name: the one of the stored index is checked.
    webcams->holders()[0]->settings.audioInputName = "Mic";
    webcams->holders()[0]->settings.audioInputIndex = 2;
    QCOMPARE(AnswerMenu([&] { webcams->OnItemContextMenu(QPoint(1, 1), present); }, "Set audio input>Not set up"),
             (QStringList{"Don't use this camera", "-", "Set audio input>Not set up|-|Mic|*Mic", "-", "Settings...",
                          "Preview..."}));
    QCOMPARE(webcams->holders()[0]->settings.audioInputIndex, -1);
    QCOMPARE(webcams->holders()[0]->settings.audioInputName, QString());
    // An absent webcam goes without a question, from the tree and the file.
    w.GetTreeWidget()->setCurrentItem(absent);
    {
        ModalAnswerer answer;
        webcams->OnCameraRemove();
        QCOMPARE(answer.count, 0);
    }
    QCOMPARE(Children(group), (QStringList{"Desk cam", "Cam two"}));
    QVERIFY(!Names(home.Config()["cameras"]).contains("Old cam"));
    WebcamListDeligate::SetAudioInputList({});
}

void RosterCategoriesTest::webcamChecker() {
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken"));
    RosterWindow w{CommandLineSettings()};
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto webcams = Category<RosterTreeWebcamCategory>(w, RosterWindow::CategoryWebcams);
    auto* checker = new RosterTreeWebcamCategory::StartWebcamsChecker(2, &w);
    webcams->SetStartWebcamsChecker(checker);
    WebcamHolder a, b;
    a.settings.name = "A";
    b.settings.name = "B";
    QString text;
    ModalAnswerer answer([&](QWidget* d) {
        if (auto* dialog = qobject_cast<StartWebcamsErrorDialog*>(d)) text = dialog->InformationText();
        qobject_cast<QDialog*>(d)->reject();
    });
    checker->Notify(&a, true);
    QCOMPARE(answer.count, 0);
    checker->Notify(&b, false);
    QCOMPARE(answer.count, 1);
    QVERIFY2(text.contains("<li><b>A</b></li>") && !text.contains("<b>B</b>"), qPrintable(text));
    checker->Notify(&a, true);
    QCOMPARE(answer.count, 1);
    webcams->OnStop();
    QVERIFY(webcams->GetStartWebcamsChecker() == nullptr);
}

QTEST_MAIN(RosterCategoriesTest)
#include "roster_categories_test.moc"
