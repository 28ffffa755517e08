// Found devices as the wizard and the lookup dialog take them: records that
// went through the discovery engine's own merge of the per-back-end lists,
// matched with configured devices and converted into device records over a
// model list of the test's own; and the lookup dialog's handling of a
// device of unknown kind, of texts and addresses from the network.
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QAction>
#include <QTest>
#include <QTreeWidget>

#include "desktop_kit.h"
#include "device_settings/DeviceSettingsDialog.h"
#include "device_settings/GeneralPage.h"
#include "roster/RosterTreeDvrCategory.h"
#include "roster/RosterTreeIpcamCategory.h"
#include "window/RosterWindow.h"
#include "wizard/DeviceInfoDialog.h"
#include "wizard/DeviceLookupDialog.h"
#include "wizard/DiscoveryDeviceWrapper.h"

using desktop_test::Home;
using desktop_test::ModalAnswerer;

namespace {

// Acme's Dome has a PTZ entry, its Plain nothing beyond video; Acme's NVR
// an archive entry. Hikvision is listed for recorders but has no model an
// updater serves.
const char* const kModelList =
    "{\n"
    "  \"Acme\": {\"Dome\": {\"video\": \"rtsp://{|host|}/dome\", \"ptz\": \"acme-ptz://{|host|}\"},\n"
    "           \"Plain\": {\"video\": \"rtsp://{|host|}/plain\"},\n"
    "           \"@dvrs\": {\"NVR\": {\"video\": \"rtsp://{|host|}/ch{|channel|}\", \"archive\": \"acme-arc://{|host|}\"}}},\n"
    "  \"Hikvision\": {\"@dvrs\": {\"<Network-SDK>\": {\"video\": \"x\"}}}\n"
    "}\n";

discovery::BasicDevice Found(const char* backend, const std::string& ip, discovery::BasicDevice::Type type,
                             const std::string& manuf, const std::string& model) {
    discovery::BasicDevice d;
    d.discovery = {backend};
    d.ipAddr = ip;
    d.deviceName = "Found " + ip;
    d.type = type;
    d.manuf = manuf;
    d.model = model;
    d.modelDesc = "as found";
    d.httpPort = 8899;
    d.useHttps = true;
    return d;
}

// The search result the engine hands out: its merge of the back-ends'
// lists (UPnP first, as the engine registers them).
std::vector<discovery::BasicDevice> Merged(const std::vector<discovery::BasicDevice>& upnp,
                                           const std::vector<discovery::BasicDevice>& onvif) {
    return discovery::Factory::MergeAndMapDevices({upnp, onvif});
}

const DiscoveryDeviceWrapper::DiscoveredDevice& Entry(const DiscoveryDeviceWrapper& w, const std::string& ip) {
    static const DiscoveryDeviceWrapper::DiscoveredDevice none;
    const auto it = w.Container().find(ip);
    return it == w.Container().end() ? none : it->second;
}

// Every URL the program asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    OpenedUrls() {
        for (const char* scheme : {"file", "http", "https"}) QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    ~OpenedUrls() override {
        for (const char* scheme : {"file", "http", "https"}) QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> urls;

public slots:
    void Open(const QUrl& url) { urls << url; }
};

}  // namespace

class WizardDevicesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void conversionOfFoundDevices();
    void overlayOfConfiguredDevices();
    void firstReportOfAnAddressWinsAndOrderIsByKindThenAddress();
    void writeBackAndFreeConversions();
    void informationDialogShowsNetworkTextsAsText();
    void unknownDeviceTakesItsIdFromTheKindItBecomes();
    void onlyBrowsablePagesAreOpened();

private:
    std::unique_ptr<kvtest::TempDir> dir_;
};

void WizardDevicesTest::init() {
    dir_.reset(new kvtest::TempDir);
    kvtest::WriteFile(dir_->file("camera_list.json"), kModelList);
    GeneralPage::SetModelListPath(dir_->file("camera_list.json"));
}

void WizardDevicesTest::cleanup() { GeneralPage::SetModelListPath(std::string()); }

void WizardDevicesTest::conversionOfFoundDevices() {
    using T = discovery::BasicDevice;
    discovery::BasicDevice withApiPort = Found("UpnpDiscovery", "10.0.0.6", T::Camera, "Nobody", "M");
    withApiPort.apiPort = 37777;
    const std::vector<discovery::BasicDevice> found =
        Merged({withApiPort, Found("UpnpDiscovery", "10.0.0.1", T::Camera, "Acme", "Dome")},
               {Found("OnvifDiscovery", "10.0.0.1", T::Camera, "Acme", "Dome"),
                Found("OnvifDiscovery", "10.0.0.2", T::Camera, "Acme", "Plain"),
                Found("OnvifDiscovery", "10.0.0.3", T::Dvr, "Hikvision", "DS-9"),
                Found("OnvifDiscovery", "10.0.0.4", T::Unknown, "Foo", "F1"),
                Found("OnvifDiscovery", "10.0.0.5", T::Dvr, "Acme", "NVR"),
                Found("OnvifDiscovery", "10.0.0.7", T::Camera, "Zed", "Z")});
    const std::vector<ApplicationSettings::IpCamera> cameras;
    const std::vector<ApplicationSettings::Dvr> dvrs;
    DiscoveryDeviceWrapper w(cameras, dvrs, found);

    struct Case {
        const char* ip;
        int kind;
        const char* manufacturer;
        const char* model;
        const char* backend;
        unsigned controlPort;
        bool controlHttps;
        const char* description;
    } cases[] = {
        // A listed model with a PTZ entry is described by the list.
        {"10.0.0.1", 0, "Acme", "Dome", "", 80, false, "as found"},
        // One the list says nothing of beyond video is driven over ONVIF.
        {"10.0.0.2", 0, "Acme", "Plain", "ONVIF", 8899, true, "ONVIF device"},
        // A listed maker that no updater serves falls back to ONVIF too.
        {"10.0.0.3", 2, "Hikvision", "DS-9", "ONVIF", 8899, true, "ONVIF device"},
        {"10.0.0.4", -1, "<ONVIF>", "", "", 8899, true, "ONVIF device"},
        {"10.0.0.5", 2, "Acme", "NVR", "", 80, false, "as found"},
        // Found by UPnP only: kept as found, whether the maker is listed or not.
        {"10.0.0.6", 0, "Nobody", "M", "", 80, false, "as found"},
        // An ONVIF camera of a maker the list does not know.
        {"10.0.0.7", 0, "<ONVIF>", "", "", 8899, true, "ONVIF device"},
    };
    QCOMPARE(w.Container().size(), sizeof(cases) / sizeof(cases[0]));
    for (const Case& c : cases) {
        const auto& e = Entry(w, c.ip);
        const QByteArray at = QByteArray("at ") + c.ip;
        QVERIFY2(e.settings.device.ip == c.ip, at);
        QVERIFY2(e.settings.device.type == c.kind, at);
        QVERIFY2(e.settings.device.manufacturer == c.manufacturer, at + " " + e.settings.device.manufacturer.toUtf8());
        QVERIFY2(e.settings.device.model == c.model, at);
        QVERIFY2(e.settings.advanced.backendProtocol == c.backend, at);
        QVERIFY2(e.settings.device.specificControlPort == c.controlPort, at);
        QVERIFY2(e.settings.device.specificControlHttps == c.controlHttps, at);
        QVERIFY2(e.device.modelDesc == c.description, at + " " + e.device.modelDesc.c_str());
        QVERIFY2(e.settings.video.urlHigh == QStringLiteral("rtsp://") + c.ip, at);
    }
    QVERIFY(Entry(w, "10.0.0.6").settings.advanced.usePort);
    QCOMPARE(Entry(w, "10.0.0.6").settings.advanced.port, 37777u);
    QVERIFY(!Entry(w, "10.0.0.1").settings.advanced.usePort);
}

void WizardDevicesTest::overlayOfConfiguredDevices() {
    using T = discovery::BasicDevice;
    std::vector<ApplicationSettings::IpCamera> cameras(3);
    cameras[0].name = "Hostless";
    cameras[0].streamHigh.url = "/no/host/here";
    cameras[1].name = "Gate";
    cameras[1].user = "admin";
    cameras[1].streamHigh.url = "rtsp://viewer@10.0.0.5:554/stream1";
    cameras[2].name = "Shadowed";
    cameras[2].streamHigh.url = "rtsp://10.0.0.7/x";
    std::vector<ApplicationSettings::Dvr> dvrs(1);
    dvrs[0].name = "Recorder";
    dvrs[0].ip = "10.0.0.7";
    dvrs[0].manufacturer = "Acme";
    dvrs[0].model = "NVR";
    DiscoveryDeviceWrapper w(cameras, dvrs,
                             Merged({Found("UpnpDiscovery", "10.0.0.5", T::Unknown, "X", "Y"),
                                     Found("UpnpDiscovery", "10.0.0.7", T::Camera, "X", "Y"),
                                     Found("UpnpDiscovery", "10.0.0.8", T::Camera, "X", "Y")},
                                    {}));
    const auto& gate = Entry(w, "10.0.0.5");
    QVERIFY(gate.device.configured);
    QCOMPARE(gate.device.type, T::Camera);
    QCOMPARE(gate.settings.device.name, QStringLiteral("Gate"));
    QCOMPARE(gate.settings.device.user, QStringLiteral("admin"));
    // A DVR and a camera on one address: the DVR wins.
    const auto& recorder = Entry(w, "10.0.0.7");
    QVERIFY(recorder.device.configured);
    QCOMPARE(recorder.settings.device.type, 2);
    QCOMPARE(recorder.settings.device.name, QStringLiteral("Recorder"));
    QVERIFY(!Entry(w, "10.0.0.8").device.configured);
    // Devices configured meanwhile are seen by the next update.
    cameras[0].streamHigh.url = "rtsp://10.0.0.8/";
    w.UpdateDiscoveredDevices(Merged({Found("UpnpDiscovery", "10.0.0.8", T::Camera, "X", "Y")}, {}));
    QCOMPARE(w.Container().size(), size_t(1));
    QVERIFY(Entry(w, "10.0.0.8").device.configured);
    QCOMPARE(Entry(w, "10.0.0.8").settings.device.name, QStringLiteral("Hostless"));
}

void WizardDevicesTest::firstReportOfAnAddressWinsAndOrderIsByKindThenAddress() {
    using T = discovery::BasicDevice;
    const std::vector<ApplicationSettings::IpCamera> cameras;
    const std::vector<ApplicationSettings::Dvr> dvrs;
    DiscoveryDeviceWrapper empty(cameras, dvrs, {});
    QVERIFY(empty.Filter().empty());

    std::vector<discovery::BasicDevice> found =
        Merged({Found("UpnpDiscovery", "10.0.0.9", T::Camera, "X", "Y"),
                Found("UpnpDiscovery", "10.0.0.12", T::Camera, "X", "Y"),
                Found("UpnpDiscovery", "10.0.0.3", T::Unknown, "X", "Y"),
                Found("UpnpDiscovery", "10.0.0.40", T::Dvr, "X", "Y")},
               {Found("OnvifDiscovery", "10.0.0.2", T::Unknown, "X", "Y")});
    discovery::BasicDevice again = Found("UpnpDiscovery", "10.0.0.9", T::Dvr, "Late", "Y");
    found.push_back(again);
    DiscoveryDeviceWrapper w(cameras, dvrs, found);
    QCOMPARE(Entry(w, "10.0.0.9").device.manuf, std::string("X"));
    QStringList order;
    for (const auto& e : w.Filter()) order << QString::fromStdString(e.device.ipAddr);
    QCOMPARE(order, (QStringList{"10.0.0.40", "10.0.0.12", "10.0.0.9", "10.0.0.2", "10.0.0.3"}));
}

void WizardDevicesTest::writeBackAndFreeConversions() {
    using T = discovery::BasicDevice;
    const std::vector<ApplicationSettings::IpCamera> cameras;
    const std::vector<ApplicationSettings::Dvr> dvrs;
    DiscoveryDeviceWrapper w(cameras, dvrs, Merged({Found("UpnpDiscovery", "10.0.0.3", T::Unknown, "X", "Y")}, {}));
    Settings edited = Entry(w, "10.0.0.3").settings;
    edited.device.type = 0;
    edited.device.name = "Typed";
    edited.device.channels = 3;
    QVERIFY(w.UpdateDevices(edited, T::Camera));
    QCOMPARE(Entry(w, "10.0.0.3").device.type, T::Camera);
    QCOMPARE(Entry(w, "10.0.0.3").device.deviceName, std::string("Typed"));
    QCOMPARE(Entry(w, "10.0.0.3").settings.device.type, 0);
    QVERIFY(!Entry(w, "10.0.0.3").device.configured);
    edited.device.ip = "10.0.0.99";
    QVERIFY(!w.UpdateDevices(edited, T::Camera));

    discovery::BasicDevice d = Found("UpnpDiscovery", "10.0.0.4", T::Dvr, "Acme", "NVR");
    d.user = "u";
    d.ptz = true;
    const ApplicationSettings::IpCamera camera = ConvertDeviceToIpCamera(d);
    QCOMPARE(camera.streamHigh.url, QStringLiteral("rtsp://10.0.0.4"));
    QCOMPARE(camera.user, QStringLiteral("u"));
    QVERIFY(camera.usePtz && !camera.id.IsValid() && !camera.archiveId.IsValid());
    // The channel count the search learnt is kept, odd or even.
    for (const auto& c : std::vector<std::pair<int, int>>{{0, 0}, {-3, 0}, {4, 4}, {5, 5}, {1, 1}}) {
        d.channels = c.first;
        const ApplicationSettings::Dvr dvr = ConvertDeviceToDvr(d);
        QCOMPARE(dvr.channels, c.second);
        QVERIFY(dvr.useDvr && !dvr.id.IsValid() && dvr.ip == "10.0.0.4" && dvr.port == 0);
    }
}

void WizardDevicesTest::informationDialogShowsNetworkTextsAsText() {
    discovery::BasicDevice d;
    d.deviceType = "<b>urn:x</b>";
    d.manuf = "<i>Evil</i>";
    d.manufUrl = "file:///etc/passwd";
    d.model = "<a href=\"file:///etc/passwd\">x</a>";
    d.presentation = "http://10.0.0.1/'onmouseover='x";
    DeviceInfoDialog dialog(nullptr, d);
    auto label = [&](const char* name) { return dialog.findChild<QLabel*>(name); };
    QCOMPARE(label("nameLabel")->textFormat(), Qt::PlainText);
    QCOMPARE(label("modelNameLabel")->text(), QString::fromStdString(d.model));
    QCOMPARE(label("modelNameLabel")->textFormat(), Qt::PlainText);
    // Not a browsable address: the maker's name as escaped text, no link.
    QCOMPARE(label("manufacturerLabel")->text(), QStringLiteral("&lt;i&gt;Evil&lt;/i&gt;"));
    const QString link = label("presentationUrlLabel")->text();
    QVERIFY2(link.startsWith("<a href='http://10.0.0.1/%27onmouseover=%27x'>"), qPrintable(link));

    struct {
        const char* url;
        bool browsable;
    } urls[] = {{"http://10.0.0.1/", true}, {"HTTPS://cam.local:8443/x", true}, {"file:///etc/passwd", false},
                {"javascript:alert(1)", false}, {"http:///nohost", false}, {"", false}, {"/relative", false}};
    for (const auto& u : urls) QVERIFY2(IsBrowsableUrl(u.url) == u.browsable, u.url);
}

void WizardDevicesTest::unknownDeviceTakesItsIdFromTheKindItBecomes() {
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken"));
    RosterWindow w{CommandLineSettings()};
    ApplicationSettings* settings = w.GetApplicationSettings();
    auto nextIds = [&] {
        ApplicationSettings copy = *settings;
        return std::make_pair(copy.general.cameraIds.GenerateId(), copy.general.dvrIds.GenerateId());
    };
    const auto before = nextIds();
    const size_t cameras = settings->ipCameras.size();

    DeviceLookupDialog dialog(&w, DeviceLookupDialog::SearchAll);
    // Its own search (no engine here: an empty list) ends first.
    QTRY_VERIFY(dialog.findChild<QPushButton*>("updateButton")->isEnabled());
    discovery::BasicDevice unknown;
    unknown.discovery = {"UpnpDiscovery"};
    unknown.ipAddr = "10.0.0.3";
    unknown.type = discovery::BasicDevice::Unknown;
    unknown.deviceName = "Mystery";
    unknown.manuf = "Acme";
    unknown.model = "Plain";
    dialog.UpdateDeviceTree({unknown});
    auto* tree = dialog.findChild<QTreeWidget*>("deviceTree");
    QCOMPARE(tree->topLevelItemCount(), 1);
    tree->setCurrentItem(tree->topLevelItem(0));

    // The device dialog learns the kind from the model list (a camera),
    // a name is typed, Cancel: nothing added, no id taken from either
    // generator, the row remembers the kind and the name.
    // The probe's busy dialog closes by itself; only the device dialog is
    // answered.
    int answered = 0;
    auto probeAndName = [&answered](QWidget* d, const QString& name, bool accept) {
        auto* device = qobject_cast<DeviceSettingsDialog*>(d);
        if (!device) return;
        ++answered;
        QCOMPARE(device->GetDeviceType(), -1);
        QCOMPARE(device->generalPage()->OnUpdateInfo(), 0);
        QCOMPARE(device->GetDeviceType(), 0);
        auto* edit = device->findChild<QLineEdit*>("nameEdit");
        edit->setText(name);
        emit edit->editingFinished();
        accept ? device->accept() : device->reject();
    };
    {
        ModalAnswerer answer([&](QWidget* d) { probeAndName(d, "Typed", false); });
        dialog.OnChooseDevice();
        QCOMPARE(answered, 1);
    }
    QCOMPARE(nextIds(), before);
    QCOMPARE(settings->ipCameras.size(), cameras);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(2), QStringLiteral("Typed"));
    QCOMPARE(tree->topLevelItem(0)->data(0, Qt::UserRole + 1).value<Settings>().device.type, 0);

    // Accepted as a camera: the camera generator's next id, the DVR
    // generator untouched, and the row now carries the configured mark.
    dialog.UpdateDeviceTree({unknown});
    tree->setCurrentItem(tree->topLevelItem(0));
    {
        ModalAnswerer answer([&](QWidget* d) { probeAndName(d, "Kept", true); });
        dialog.OnChooseDevice();
        QCOMPARE(answered, 2);
    }
    QCOMPARE(settings->ipCameras.size(), cameras + 1);
    QCOMPARE(settings->ipCameras.back().name, QStringLiteral("Kept"));
    QCOMPARE(settings->ipCameras.back().id, before.first);
    QCOMPARE(nextIds().second, before.second);
}

void WizardDevicesTest::onlyBrowsablePagesAreOpened() {
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken"));
    RosterWindow w{CommandLineSettings()};
    OpenedUrls opened;
    DeviceLookupDialog dialog(&w, DeviceLookupDialog::SearchAll);
    QTRY_VERIFY(dialog.findChild<QPushButton*>("updateButton")->isEnabled());
    discovery::BasicDevice device;
    device.discovery = {"UpnpDiscovery"};
    device.ipAddr = "10.0.0.5";
    device.presentation = "file:///etc/passwd";
    discovery::BasicDevice web = device;
    web.ipAddr = "10.0.0.6";
    web.presentation = "http://10.0.0.6/setup";
    dialog.UpdateDeviceTree({device, web});
    auto* tree = dialog.findChild<QTreeWidget*>("deviceTree");
    auto* gotoPage = dialog.findChild<QAction*>("gotoConfigPageAction");
    QCOMPARE(tree->topLevelItem(0)->text(2), QStringLiteral("Unknown device"));

    tree->setCurrentItem(tree->topLevelItem(0));
    QCOMPARE(desktop_test::AnswerMenu([&] { dialog.OnContextMenu(QPoint(1, 1)); }),
             (QStringList{"Add...", "-", "Go to configuration page", "Information"}));
    QVERIFY(!gotoPage->isEnabled());
    dialog.OnGoToDeviceConfigurationPage();
    QVERIFY(opened.urls.isEmpty());
    QString shown;
    {
        ModalAnswerer answer([&](QWidget* d) {
            shown = d->findChild<QLabel*>("presentationUrlLabel")->text();
            qobject_cast<QDialog*>(d)->accept();
        });
        dialog.OnDeviceInformation();
    }
    QCOMPARE(shown, QStringLiteral("file:///etc/passwd"));

    tree->setCurrentItem(tree->topLevelItem(1));
    desktop_test::AnswerMenu([&] { dialog.OnContextMenu(QPoint(1, 1)); });
    QVERIFY(gotoPage->isEnabled());
    dialog.OnGoToDeviceConfigurationPage();
    QCOMPARE(opened.urls, QList<QUrl>{QUrl("http://10.0.0.6/setup")});
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    WizardDevicesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "wizard_devices_test.moc"
