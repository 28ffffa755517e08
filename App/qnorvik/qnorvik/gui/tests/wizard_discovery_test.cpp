// The wizard's camera list and the device lookup dialog fed by the real LAN
// search: the whole program sits in a network namespace joined to a second
// one where the devices live: the ONVIF device simulator's WS-Discovery
// responder, a camera announced by GUPnP, minidlna (a media server, never
// listed), a UPnP camera whose name is markup and whose configuration page
// is a file: URL, a UPnP recorder and a second ONVIF device, of unknown kind
// until the device dialog asks it. One camera is configured already.
#include <set>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeWidget>
#include <json/writer.h>
#include <kvtest/kvtest.h>
#include <kvtest/netns.h>

#include "cc_cdi/discovery/engine.h"
#include "desktop_kit.h"
#include "kvtest/cloud_rest.h"
#include "device_settings/DeviceSettingsDialog.h"
#include "device_settings/GeneralPage.h"
#include "window/RosterWindow.h"
#include "wizard/DeviceLookupDialog.h"
#include "wizard/SetupWizard.h"

using desktop_test::Home;
using desktop_test::ModalAnswerer;

namespace {

const char* const kOnvif = "10.78.0.2";  // configured
const char* const kGupnp = "10.78.0.3";
const char* const kMediaServer = "10.78.0.4";
const char* const kHostile = "10.78.0.5";
const char* const kRecorder = "10.78.0.6";
const char* const kOnvifOnly = "10.78.0.7";  // known to WS-Discovery only: of unknown kind
const char* const kMarkupName = "<a href=\"file:///etc/passwd\">x</a>";
const int kSearchMs = 60000;

struct Row {
    QString name;
    bool configured;
    int kind;
};

std::map<std::string, std::vector<Row>> TreeRows(QTreeWidget* tree, QStringList* order) {
    std::map<std::string, std::vector<Row>> rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        const std::string ip = item->data(0, Qt::UserRole).toString().toStdString();
        rows[ip].push_back({item->text(2), !item->icon(1).isNull(),
                            item->data(0, Qt::UserRole + 1).value<Settings>().device.type});
        *order << QString::fromStdString(ip);
    }
    return rows;
}

QTreeWidgetItem* ItemAt(QTreeWidget* tree, const char* ip) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == ip) return tree->topLevelItem(i);
    return nullptr;
}

void WriteConfig(const Home& home) {
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
    Json::Value camera(Json::objectValue);
    camera["id"] = 5;
    camera["name"] = "Configured porch";
    camera["urlHigh"] = std::string("rtsp://") + kOnvif + ":554/live";
    config["cameras"].append(camera);
    home.WriteConfig(config);
}

}  // namespace

class WizardDiscoveryTest : public QObject {
    Q_OBJECT

private slots:
    void lookupDialogListsEachDeviceOnceByMode_data();
    void lookupDialogListsEachDeviceOnceByMode();
    void markupNameIsShownAsText();
    void cameraListPageListsFoundCamerasOnce();
};

void WizardDiscoveryTest::lookupDialogListsEachDeviceOnceByMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("IP cameras") << int(DeviceLookupDialog::SearchIpCameras)
                                << QStringList{kOnvif, kGupnp, kHostile};
    QTest::newRow("DVR/NVRs") << int(DeviceLookupDialog::SearchDvrs) << QStringList{kRecorder};
    QTest::newRow("all") << int(DeviceLookupDialog::SearchAll)
                         << QStringList{kRecorder, kOnvif, kGupnp, kHostile, kOnvifOnly};
}

void WizardDiscoveryTest::lookupDialogListsEachDeviceOnceByMode() {
    QFETCH(int, mode);
    QFETCH(QStringList, expected);
    Home home;
    WriteConfig(home);
    RosterWindow w{CommandLineSettings()};
    DeviceLookupDialog dialog(&w, static_cast<DeviceLookupDialog::SearchDevices>(mode));
    auto* tree = dialog.findChild<QTreeWidget*>("deviceTree");
    auto* button = dialog.findChild<QPushButton*>("updateButton");
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), kSearchMs);
    QStringList order;
    const auto rows = TreeRows(tree, &order);
    QCOMPARE(order, expected);  // each device once, DVR/NVRs first, then by address
    QVERIFY(!rows.count(kMediaServer));
    if (rows.count(kOnvif)) {
        const Row& configured = rows.at(kOnvif)[0];
        QVERIFY(configured.configured);
        QCOMPARE(configured.name, QStringLiteral("Configured porch"));
        QCOMPARE(configured.kind, 0);
    }
    for (const char* other : {kGupnp, kHostile, kRecorder})
        if (rows.count(other)) QVERIFY2(!rows.at(other)[0].configured, other);
    if (rows.count(kRecorder)) QCOMPARE(rows.at(kRecorder)[0].kind, 2);
    if (rows.count(kOnvifOnly)) QCOMPARE(rows.at(kOnvifOnly)[0].kind, -1);
}

void WizardDiscoveryTest::markupNameIsShownAsText() {
    Home home;
    WriteConfig(home);
    RosterWindow w{CommandLineSettings()};
    DeviceLookupDialog dialog(&w, DeviceLookupDialog::SearchAll);
    auto* tree = dialog.findChild<QTreeWidget*>("deviceTree");
    QTRY_VERIFY_WITH_TIMEOUT(dialog.findChild<QPushButton*>("updateButton")->isEnabled(), kSearchMs);
    QTreeWidgetItem* hostile = ItemAt(tree, kHostile);
    QVERIFY(hostile);
    QVERIFY2(hostile->text(2).startsWith(kMarkupName), qPrintable(hostile->text(2)));
    // The search itself never hands on the file: page it was told.
    QVERIFY2(!hostile->text(3).startsWith("file:"), qPrintable(hostile->text(3)));
}

void WizardDiscoveryTest::cameraListPageListsFoundCamerasOnce() {
    Home home;
    WriteConfig(home);
    kvtest::CloudRestPeer cloud(R"({"accounts": [{"login": "owner@example.com", "password": "p"}]})", false);
    RosterWindow window{CommandLineSettings()};
    ApplicationSettings start = *window.GetApplicationSettings();
    start.general.koravelApiUrl = QString::fromStdString(cloud.BaseUrl());
    start.profile.email = "owner@example.com";
    const size_t configured = start.ipCameras.size();
    SetupWizard wizard(start, nullptr, nullptr);

    struct Shown {
        int kind = -2;
        QString ip;
        unsigned controlPort = 0;
        bool inUse = false;
    };
    // Answers the device dialogs that ticking a row opens (message boxes
    // go to the wizard's answers): Shown of the record, then `edit`.
    auto tickRow = [](QStandardItem* item, const std::function<void(DeviceSettingsDialog*)>& edit) {
        Shown shown;
        int dialogs = 0;
        ModalAnswerer answer([&](QWidget* d) {
            auto* dialog = qobject_cast<DeviceSettingsDialog*>(d);
            if (!dialog) return;  // a box, or the probe's busy dialog that closes by itself
            ++dialogs;
            const Settings record = dialog->GetSettings();
            shown.kind = record.device.type;
            shown.ip = record.device.ip;
            shown.controlPort = record.device.specificControlPort;
            ApplicationSettings::IpCamera camera;
            dialog->GetSettings(camera);
            shown.inUse = camera.useCamera;
            edit(dialog);
        });
        item->setCheckState(Qt::Checked);
        if (dialogs != 1) qWarning("%d device dialogs for one tick", dialogs);
        return shown;
    };
    const auto cancel = [](DeviceSettingsDialog* d) { d->reject(); };

    ApplicationSettings written;
    bool onArchivePage = false;
    // No to going on with nothing ticked.
    std::deque<QString> answers{"&No"};
    const desktop_test::Driven driven = desktop_test::ExecDriven(wizard, [&] {
        SetupWizard* w = &wizard;
        w->next();
        w->next();
        w->page(SetupWizard::kPersonalize)->findChild<QComboBox*>("serverNameCombo")->setEditText("Porch house");
        w->next();
        QCOMPARE(w->currentId(), int(SetupWizard::kCheckCameras));
        w->next();
        QCOMPARE(w->currentId(), int(SetupWizard::kCameraList));
        QWizardPage* page = w->currentPage();
        QVERIFY(!page->isComplete());
        QTRY_VERIFY_WITH_TIMEOUT(page->isComplete(), kSearchMs);
        auto* list = page->findChild<QListView*>("camList");
        auto* model = qobject_cast<QStandardItemModel*>(list->model());
        QStringList lan;
        QStringList checked;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QString text = model->item(r)->text();
            if (!text.contains("(10.78.")) continue;
            lan << text.mid(text.lastIndexOf('(') + 1).chopped(1);
            if (model->item(r)->checkState() == Qt::Checked) checked << text;
        }
        // Each device once (the media server never), DVR/NVRs first; only
        // the configured camera ticked; a markup name shown as text.
        QCOMPARE(lan, (QStringList{kRecorder, kOnvif, kGupnp, kHostile, kOnvifOnly}));
        QCOMPARE(checked, QStringList{QStringLiteral("Configured porch (") + kOnvif + ")"});
        bool literal = false;
        for (int r = 0; r < model->rowCount(); ++r)
            literal = literal || model->item(r)->text().startsWith(kMarkupName);
        QVERIFY(literal);

        auto rowOf = [&](const char* ip) {
            for (int r = 0; r < model->rowCount(); ++r)
                if (model->item(r)->text().endsWith(QStringLiteral("(") + ip + ")")) return model->item(r);
            qFatal("no row of %s", ip);
            return static_cast<QStandardItem*>(nullptr);
        };
        // The found records as the device dialog gets them, each opened by
        // ticking its row and cancelled: the row stays unticked.
        const struct {
            const char* ip;
            int kind;
            unsigned controlPort;
        } found[] = {
            {kRecorder, 2, 80},
            {kGupnp, 0, 80},
            {kHostile, 0, 80},
            // Known to WS-Discovery only: driven over ONVIF, on the port it
            // answered on.
            {kOnvifOnly, -1, 8899},
        };
        for (const auto& f : found) {
            const Shown shown = tickRow(rowOf(f.ip), cancel);
            const QByteArray at = QByteArray("at ") + f.ip;
            QVERIFY2(shown.kind == f.kind, at + " kind " + QByteArray::number(shown.kind));
            QVERIFY2(shown.ip == f.ip, at + " shows " + shown.ip.toUtf8());
            QVERIFY2(shown.controlPort == f.controlPort, at + " port " + QByteArray::number(shown.controlPort));
            QVERIFY2(rowOf(f.ip)->checkState() == Qt::Unchecked, at);
        }
        QVERIFY(tickRow(rowOf(kGupnp), cancel).inUse);  // opened with the camera in use

        // Unticking the configured cameras keeps them, out of use; going on
        // with nothing ticked asks, and No stays on the page.
        for (int r = 0; r < model->rowCount(); ++r) model->item(r)->setCheckState(Qt::Unchecked);
        w->next();
        QCOMPARE(w->currentId(), int(SetupWizard::kCameraList));
        QCOMPARE(w->WorkingSettings()->ipCameras.size(), configured);
        QVERIFY(!w->WorkingSettings()->ipCameras.back().useCamera);

        tickRow(rowOf(kGupnp), [](DeviceSettingsDialog* d) { d->accept(); });
        QCOMPARE(rowOf(kGupnp)->checkState(), Qt::Checked);

        // Ticking the device of unknown kind opens the dialog, which asks the
        // device what it is (an ONVIF camera); accepted, it becomes the last
        // IP camera, ticked and selected.
        const Shown unknown = tickRow(rowOf(kOnvifOnly), [](DeviceSettingsDialog* d) {
            d->findChild<QLineEdit*>("usernameEdit")->setText("admin");
            d->findChild<QLineEdit*>("passwordEdit")->setText("secret");
            d->generalPage()->OnUpdateInfo();
            if (d->GetDeviceType() == 0) d->accept(); else d->reject();
        });
        QCOMPARE(unknown.kind, -1);
        // The selected row: the camera's own stream host now names it.
        const int moved = list->currentIndex().row();
        QStringList texts;
        for (int r = 0; r < model->rowCount(); ++r) texts << model->item(r)->text();
        QVERIFY2(moved >= 0 && model->item(moved)->text().startsWith("Shed"), qPrintable(texts.join("\n")));
        QCOMPARE(model->item(moved)->checkState(), Qt::Checked);
        QCOMPARE(moved, model->rowCount() - 1);  // the last IP camera, no unknown device after it
        // Cancelling "Add DVR/NVR" gives its id back to the DVR generator.
        const auto nextDvrId = [&] { return ApplicationSettings(*w->WorkingSettings()).general.dvrIds.GenerateId(); };
        const utils::EntityId dvrId = nextDvrId();
        {
            ModalAnswerer answer;
            page->findChild<QPushButton*>("addDvrBtn")->click();
            QCOMPARE(answer.count, 1);
        }
        QCOMPARE(nextDvrId(), dvrId);

        // Going on writes the configured cameras and the two accepted ones,
        // without ids yet; the other found devices were pending.
        w->next();
        onArchivePage = w->currentId() == SetupWizard::kArchive;
        written = *w->WorkingSettings();
        // Recording off: the archive page goes on whatever space the disk has.
        w->currentPage()->findChild<QGroupBox*>("recordingGroup")->setChecked(false);
        w->next();
        QCOMPARE(w->currentId(), int(SetupWizard::kFinish));
        w->page(SetupWizard::kFinish)->findChild<QCheckBox*>("signInCheck")->setChecked(false);
        w->accept();
    }, &answers);
    QCOMPARE(driven.boxes, QStringList{"Warning|You haven't selected any cameras from the list. Are you sure you want to continue?"});
    QCOMPARE(driven.result, int(QDialog::Accepted));
    QVERIFY(onArchivePage);
    QCOMPARE(written.ipCameras.size(), configured + 2);
    QVERIFY(written.ipCameras[configured].streamHigh.url.contains(kGupnp));
    QVERIFY(!written.ipCameras[configured].id.IsValid());
    QVERIFY2(written.ipCameras.back().name.startsWith("Shed"), qPrintable(written.ipCameras.back().name));
    QVERIFY(written.ipCameras.back().useCamera);
    QVERIFY(written.dvrs.empty());

    // Handed back: the configured cameras keep their ids, the found ones
    // take fresh ones.
    ApplicationSettings out;
    wizard.GetSettings(&out);
    QCOMPARE(out.ipCameras.size(), configured + 2);
    std::set<int> ids;
    for (size_t i = 0; i < out.ipCameras.size(); ++i) {
        QVERIFY(out.ipCameras[i].id.IsValid());
        ids.insert(out.ipCameras[i].id.AsInt());
        if (i < configured) QCOMPARE(out.ipCameras[i].id, start.ipCameras[i].id);
    }
    QCOMPARE(ids.size(), out.ipCameras.size());
}

int main(int argc, char** argv) {
    kvtest::NetNamespace server, devices;
    kvtest::LinkNamespaces(server, "10.78.0.1/24", devices,
                           {std::string(kOnvif) + "/24", std::string(kGupnp) + "/24", std::string(kMediaServer) + "/24",
                            std::string(kHostile) + "/24", std::string(kRecorder) + "/24",
                            std::string(kOnvifOnly) + "/24"});
    kvtest::TempDir dir;
    std::vector<std::unique_ptr<kvtest::Process>> peers;
    std::vector<std::string> outputs;
    auto start = [&](const std::string& name, const std::vector<std::string>& argv) {
        outputs.push_back(dir.file(name + ".out"));
        peers.emplace_back(new kvtest::Process(devices.Exec(argv), outputs.back()));
    };
    auto json = [&](const std::string& name, const Json::Value& v) {
        kvtest::WriteFile(dir.file(name), Json::FastWriter().write(v));
        return dir.file(name);
    };
    const std::string peersDir = std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/";

    Json::Value onvif(Json::objectValue);
    onvif["bindHost"] = kOnvif;
    onvif["wsDiscovery"]["scopes"].append("onvif://www.onvif.org/name/Porch");
    onvif["wsDiscovery"]["scopes"].append("onvif://www.onvif.org/hardware/IPC-100");
    start("onvif", {kvtest::DebianPython(), peersDir + "onvif_device.py", "8899", json("onvif.json", onvif),
                    dir.file("onvif.log")});

    Json::Value shed(Json::objectValue);
    shed["bindHost"] = kOnvifOnly;
    shed["users"]["admin"] = "secret";
    shed["wsDiscovery"]["scopes"].append("onvif://www.onvif.org/name/Shed");
    start("shed", {kvtest::DebianPython(), peersDir + "onvif_device.py", "8899", json("shed.json", shed),
                   dir.file("shed.log")});

    Json::Value gupnp(Json::objectValue);
    gupnp["friendlyName"] = "Yard";
    gupnp["manufacturer"] = "HIKVISION";
    gupnp["modelNumber"] = "DS-2CD2032-I";
    gupnp["presentationURL"] = std::string("http://") + kGupnp + "/";
    start("gupnp", {kvtest::DebianPython(), peersDir + "gupnp_camera.py", kGupnp, json("gupnp.json", gupnp),
                    dir.file("gupnp")});

    Json::Value hostile(Json::objectValue);
    hostile["deviceType"] = "urn:schemas-upnp-org:device:NetworkCamera:1";
    hostile["friendlyName"] = kMarkupName;
    hostile["manufacturer"] = "Acme";
    hostile["modelNumber"] = "X1";
    hostile["presentationURL"] = "file:///etc/passwd";
    start("hostile", {kvtest::DebianPython(), peersDir + "ssdp_device.py", kHostile, json("hostile.json", hostile),
                      dir.file("hostile.log")});

    Json::Value recorder(Json::objectValue);
    recorder["deviceType"] = "urn:schemas-upnp-org:device:NetworkCamera:1";
    recorder["friendlyName"] = "Recorder";
    recorder["manufacturer"] = "HIKVISION";
    recorder["modelNumber"] = "DS-7208";
    start("recorder", {kvtest::DebianPython(), peersDir + "ssdp_device.py", kRecorder,
                       json("recorder.json", recorder), dir.file("recorder.log")});

    kvtest::Run({"mkdir", "-p", dir.file("media"), dir.file("dlna")});
    kvtest::WriteFile(dir.file("minidlna.conf"), "media_dir=" + dir.file("media") + "\ndb_dir=" + dir.file("dlna") +
                                                     "\nlog_dir=" + dir.file("dlna") + "\nfriendly_name=Music\n");
    const std::string dlnaOut = dir.file("minidlna.out");
    peers.emplace_back(new kvtest::Process(
        devices.Exec({kvtest::FindProgram("minidlnad"), "-d", "-f", dir.file("minidlna.conf"), "-P",
                      dir.file("dlna/minidlna.pid")}),
        dlnaOut));
    const bool ready = kvtest::WaitUntil([&] {
        for (const std::string& o : outputs)
            if (kvtest::ReadFile(o).find("listening") == std::string::npos) return false;
        return kvtest::ReadFile(dlnaOut).find("HTTP listening on port") != std::string::npos;
    }, std::chrono::seconds(20));
    if (!ready) {
        for (const std::string& o : outputs) std::fprintf(stderr, "%s: %s\n", o.c_str(), kvtest::ReadFile(o).c_str());
        std::fprintf(stderr, "minidlna: %s\n", kvtest::ReadFile(dlnaOut).c_str());
        return 2;
    }
    // Every thread the program starts from here on is born in the namespace.
    server.Enter();
    QApplication app(argc, argv);
    cc_discovery::DiscoveryManager engine(cc_discovery::Discovery::Instance());
    WizardDiscoveryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "wizard_discovery_test.moc"
