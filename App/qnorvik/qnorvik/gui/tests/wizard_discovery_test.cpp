// The wizard's camera list and the device lookup dialog fed by the real LAN
// search: the whole program sits in a network namespace joined to a second
// one where the devices live: the ONVIF device simulator's WS-Discovery
// responder, a camera announced by GUPnP, minidlna (a media server, never
// listed), a UPnP camera whose name is markup and whose configuration page
// is a file: URL, a UPnP recorder and a second ONVIF device, of unknown kind
// until the device dialog asks it. One camera is configured already.
#include <QApplication>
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
#include "device_settings/DeviceSettingsDialog.h"
#include "device_settings/GeneralPage.h"
#include "window/RosterWindow.h"
#include "wizard/DeviceLookupDialog.h"
#include "wizard/SetupWizardCameraListPage.h"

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
    RosterWindow w{CommandLineSettings()};
    ApplicationSettings settings = *w.GetApplicationSettings();
    const size_t configured = settings.ipCameras.size();
    SetupWizardCameraListPage page(&settings, nullptr, "Cameras", QPixmap(), 4, 2, false);
    page.initializePage();
    QVERIFY(!page.isComplete());
    QTRY_VERIFY_WITH_TIMEOUT(page.isComplete(), kSearchMs);
    auto* model = qobject_cast<QStandardItemModel*>(page.findChild<QListView*>("camList")->model());
    QStringList lan;
    QStringList checked;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QString text = model->item(r)->text();
        if (!text.contains("(10.78.")) continue;
        lan << text.mid(text.lastIndexOf('(') + 1).chopped(1);
        if (model->item(r)->checkState() == Qt::Checked) checked << text;
    }
    QCOMPARE(lan, (QStringList{kRecorder, kOnvif, kGupnp, kHostile, kOnvifOnly}));
    QCOMPARE(checked, QStringList{QStringLiteral("Configured porch (") + kOnvif + ")"});
    bool literal = false;
    for (int r = 0; r < model->rowCount(); ++r) literal = literal || model->item(r)->text().startsWith(kMarkupName);
    QVERIFY(literal);

    auto rowOf = [&](const char* ip) {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->item(r)->text().endsWith(QStringLiteral("(") + ip + ")")) return r;
        return -1;
    };
    // Ticking a pending camera opens its dialog with the camera in use;
    // Cancel leaves it unticked and pending, OK makes it a ticked entry.
    bool inUse = false;
    auto tick = [&](const char* ip, bool accept) {
        ModalAnswerer answer([&](QWidget* d) {
            auto* dialog = qobject_cast<DeviceSettingsDialog*>(d);
            if (!dialog) return;
            ApplicationSettings::IpCamera shown;
            dialog->GetSettings(shown);
            inUse = shown.useCamera;
            accept ? dialog->accept() : dialog->reject();
        });
        model->item(rowOf(ip))->setCheckState(Qt::Checked);
    };
    tick(kGupnp, false);
    QVERIFY(inUse);
    QCOMPARE(model->item(rowOf(kGupnp))->checkState(), Qt::Unchecked);
    // Unticking the configured cameras keeps them, out of use; going on with
    // nothing ticked asks, and No stays on the page.
    for (int r = 0; r < model->rowCount(); ++r) model->item(r)->setCheckState(Qt::Unchecked);
    {
        ModalAnswerer answer([](QWidget* d) { ModalAnswerer::ClickButton(d, "&No"); });
        QVERIFY(!page.validatePage());
        QCOMPARE(answer.count, 1);
    }
    QCOMPARE(settings.ipCameras.size(), configured);
    QVERIFY(!settings.ipCameras.back().useCamera);

    tick(kGupnp, true);
    QCOMPARE(model->item(rowOf(kGupnp))->checkState(), Qt::Checked);

    // Ticking the device of unknown kind opens the dialog, which asks the
    // device what it is (an ONVIF camera); accepted, it becomes the last IP
    // camera, ticked and selected.
    int kind = -2;
    {
        ModalAnswerer answer([&](QWidget* d) {
            if (qobject_cast<QMessageBox*>(d)) return ModalAnswerer::ClickButton(d, QString());
            auto* dialog = qobject_cast<DeviceSettingsDialog*>(d);
            if (!dialog) return;  // the probe's busy dialog closes by itself
            kind = dialog->GetDeviceType();
            dialog->findChild<QLineEdit*>("usernameEdit")->setText("admin");
            dialog->findChild<QLineEdit*>("passwordEdit")->setText("secret");
            dialog->generalPage()->OnUpdateInfo();
            if (dialog->GetDeviceType() == 0) dialog->accept(); else dialog->reject();
        });
        model->item(rowOf(kOnvifOnly))->setCheckState(Qt::Checked);
        QVERIFY2(answer.texts.isEmpty(), qPrintable(answer.texts.join("\n")));
    }
    QCOMPARE(kind, -1);
    // The selected row: the camera's own stream host now names it.
    const int moved = page.findChild<QListView*>("camList")->currentIndex().row();
    QStringList texts;
    for (int r = 0; r < model->rowCount(); ++r) texts << model->item(r)->text();
    QVERIFY2(moved >= 0 && model->item(moved)->text().startsWith("Shed"), qPrintable(texts.join("\n")));
    QCOMPARE(model->item(moved)->checkState(), Qt::Checked);
    QCOMPARE(moved, model->rowCount() - 1);  // the last IP camera, no unknown device after it
    // Cancelling "Add DVR/NVR" gives its id back to the DVR generator.
    const auto nextDvrId = [&] { return ApplicationSettings(settings).general.dvrIds.GenerateId(); };
    const utils::EntityId dvrId = nextDvrId();
    {
        ModalAnswerer answer;
        page.OnAddDvr();
        QCOMPARE(answer.count, 1);
    }
    QCOMPARE(nextDvrId(), dvrId);

    // Going on writes the configured camera and the accepted one; the other
    // found devices were pending and are not written.
    {
        ModalAnswerer answer;
        QVERIFY(page.validatePage());
        QCOMPARE(answer.count, 0);
    }
    QCOMPARE(settings.ipCameras.size(), configured + 2);
    QVERIFY(settings.ipCameras[configured].streamHigh.url.contains(kGupnp));
    QVERIFY(!settings.ipCameras[configured].id.IsValid());
    QVERIFY(settings.ipCameras.back().useCamera);
    QVERIFY(settings.dvrs.empty());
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
