// The device settings dialog and its General page: the show and hide rules
// by kind, URLs loaded from a record, the connection dictionary, the
// substream editor's synchronisation, the checks, names and ids given back
// on Cancel, copying and opening the URL; then the dialog exec()ed against
// the ONVIF device simulator (tests/support/peers/onvif_device.py, which
// checks the WS-Security digest) as a camera, as a four-channel NVR and as
// a device of unknown kind, with a small model list for the instantly
// described models.
#include <chrono>

#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/onvif_device.h>
#include "utils/file_ops.h"
#include "utils/system.h"

#include "desktop_kit.h"
#include "device_description/factory.h"
#include "device_settings/DeviceSettingsDialog.h"
#include "device_settings/GeneralPage.h"
#include "device_settings/MotionDetectorPage.h"
#include "device_settings/PtzPage.h"
#include "device_settings/SubstreamEditDialog.h"
#include "widgets/StringRequestDialog.h"
#include "device_settings/VideoOutputWidgetWithExcludeZones.h"
#include "widgets/WaitingWidget.h"
#include "wizard/WebcamListDeligate.h"

using desktop_test::ModalAnswerer;
using desktop_test::ShowCounter;

namespace {

const char* const kModelList = R"({ "Acme": {"": {"video": "rtsp://{|username|{:|password|}@}{|host|}{:|port|}/live"}, "Dome": {"video": "rtsp://{|host|}/dome", "ptz": "acme-ptz://{|host|}"}, "Duo": {"video": "rtsp://{|host|}/main", "video_medium": "rtsp://{|host|}/sub"}, "@dvrs": {"NVR": {"video": "rtsp://{|host|}/ch{|channel|}", "first_channel": 1, "channels": [2, 4]}}} })";

template <class T>
T* Child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QLatin1String(name));
    if (!c) qFatal("no child %s", name);
    return c;
}

// Types into a line edit as a user does (textEdited, textChanged).
void Type(QWidget* w, const char* name, const QString& text) {
    QLineEdit* e = Child<QLineEdit>(w, name);
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

// Pastes into a line edit: one textEdited with the whole text.
void Paste(QWidget* w, const char* name, const QString& text) {
    QLineEdit* e = Child<QLineEdit>(w, name);
    e->setText(text);
    emit e->textEdited(text);
}

std::map<std::string, std::string> Dictionary(const utils::StringPairList& list) {
    std::map<std::string, std::string> m;
    for (size_t i = 0;; ++i) {
        std::string k, v;
        if (!list.Value(i, &k, &v)) break;
        m[k] = v;
    }
    return m;
}

// Answers message boxes with their first button, leaves the busy dialog and
// the settings dialog alone.
void AnswerBoxes(QWidget* w) {
    if (qobject_cast<QMessageBox*>(w)) ModalAnswerer::ClickButton(w, QString());
}

// Runs the dialog; script runs inside its event loop and must end it.
int ExecWith(QDialog* dialog, const std::function<void()>& script) {
    QTimer::singleShot(0, dialog, [dialog, script] {
        script();
        if (dialog->isVisible()) dialog->reject();  // a failed check ended the script early
    });
    return dialog->exec();
}

const char* const kOnvifCamera = R"({"users": {"admin": "secret"}, "streamUri": "rtsp://127.0.0.1:8554/main", "profiles": [{"token": "P1"}, {"token": "P2", "encoderToken": "VE_2"}, {"token": "P3", "encoderToken": "VE_3"}, {"token": "P4", "encoderToken": "VE_4"}]})";
const char* const kOnvifNvr = R"({"users": {"admin": "secret"}, "streamUri": "rtsp://127.0.0.1:8554/ch", "profiles": [{"token": "A", "videoSource": "VS_1"}, {"token": "B", "videoSource": "VS_2"}, {"token": "C", "videoSource": "VS_3"}, {"token": "D", "videoSource": "VS_4"}]})";

}  // namespace

class DeviceDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void kindRules_data();
    void kindRules();
    void urlsAndDictionary();
    void substreamSynchronisation_data();
    void substreamSynchronisation();
    void urlTypedKeyByKeyStaysAsTyped_data();
    void urlTypedKeyByKeyStaysAsTyped();
    void unparsableUrlIsRefusedByName_data();
    void unparsableUrlIsRefusedByName();
    void checksAndNames();
    void credentialsTypedBeforeTheUrlStay();
    void dvrChannelsKeepIdsAndIdsGoBackOnCancel();
    void copyAndOpenWithoutCredentials();
    void editedUrlsFollowOrLeaveTheModel();
    void namesStopAt63Bytes();
    void nameAnotherDeviceHasIsPointedOut();
    void destroyedWhileItsNameHasTheFocus();
    void onvifCameraFilledByUpdate();
    void escapeDuringASlowAnswerReturnsAtOnce();
    void aFailedCheckKeepsTheProgramsWindows();
    void unknownKindResolves();
    void disabledChannelIsShownNotEdited_data();
    void disabledChannelIsShownNotEdited();
    void reopenedDialogSharesItsIcons();
    void shippedModelListFillsEveryMakersForms();

public slots:
    void Opened(const QUrl& url) { opened << url; }

private:
    kvtest::TempDir dir_;
    QList<QUrl> opened;
};

void DeviceDialogTest::initTestCase() {
    WebcamListDeligate::SetAudioInputList([] { return std::vector<device_db::audio_input::DeviceInfo>(); });
    kvtest::WriteFile(dir_.file("camera_list.json"), kModelList);
    GeneralPage::SetModelListPath(dir_.file("camera_list.json"));
}

void DeviceDialogTest::kindRules_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("channel");  // a DVR channel
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<QString>("disabled");
    QTest::newRow("IP camera") << 0 << false << "manufCB urlEdit hostEdit editUrlBtn audioChB"
                               << "channelsCB previewButton" << "";
    QTest::newRow("webcam") << 1 << false << "previewButton audioChB" << "manufCB channelsCB urlEdit hostEdit" << "";
    QTest::newRow("DVR/NVR") << 2 << false << "manufCB channelsCB hostEdit previewButton"
                             << "urlEdit audioChB" << "manufCB modelCB channelsCB";
    QTest::newRow("kind not known") << -1 << false << "manufCB hostEdit"
                                    << "channelsCB urlEdit audioChB previewButton advSettingsChB"
                                    << "manufCB modelCB";
    QTest::newRow("DVR channel") << 0 << true << "urlEdit previewBtn" << "editUrlBtn channelsCB advSettingsChB"
                                 << "manufCB modelCB hostEdit usernameEdit passwordEdit";
}

void DeviceDialogTest::kindRules() {
    QFETCH(int, kind);
    QFETCH(bool, channel);
    QFETCH(QString, shown);
    QFETCH(QString, hidden);
    QFETCH(QString, disabled);
    ApplicationSettings settings;
    GeneralPage page(&settings, nullptr);
    Settings s;
    s.device.type = kind;
    s.device.manufacturer = "Acme";
    if (channel) s.device.dvrId = utils::EntityId(3);
    page.Init(s);
    for (const QString& n : shown.split(' ', Qt::SkipEmptyParts))
        QVERIFY2(Child<QWidget>(&page, n.toUtf8())->isVisibleTo(&page), qPrintable(n));
    for (const QString& n : hidden.split(' ', Qt::SkipEmptyParts))
        QVERIFY2(!Child<QWidget>(&page, n.toUtf8())->isVisibleTo(&page), qPrintable(n));
    for (const QString& n : disabled.split(' ', Qt::SkipEmptyParts))
        QVERIFY2(!Child<QWidget>(&page, n.toUtf8())->isEnabled(), qPrintable(n));
    // Kind -1 lists the camera makers (no DVR mode): "<Other manufacturer>" first.
    if (kind == -1) QCOMPARE(Child<QComboBox>(&page, "manufCB")->itemData(0).toInt(), -1);
    if (channel)
        QCOMPARE(Child<QToolButton>(&page, "previewBtn")->popupMode(), QToolButton::MenuButtonPopup);
}

void DeviceDialogTest::urlsAndDictionary() {
    ApplicationSettings settings;
    GeneralPage page(&settings, nullptr);
    utils::StringPairList last;
    connect(&page, &GeneralPage::ConnectParamsChanged, this, [&](const utils::StringPairList& d) { last = d; });
    Settings s;
    s.device.id = utils::EntityId(2);
    s.video.urlHigh = "rtsp://bob:p%40ss%25@10.0.0.7:8554/live";
    page.Init(s);
    QCOMPARE(Child<QLineEdit>(&page, "hostEdit")->text(), QStringLiteral("10.0.0.7"));
    QVERIFY(Child<QCheckBox>(&page, "portChB")->isChecked());
    QCOMPARE(Child<QLineEdit>(&page, "portEdit")->text(), QStringLiteral("8554"));
    QCOMPARE(Child<QLineEdit>(&page, "usernameEdit")->text(), QStringLiteral("bob"));
    QCOMPARE(Child<QLineEdit>(&page, "passwordEdit")->text(), QStringLiteral("p@ss%"));
    auto d = Dictionary(last);
    QCOMPARE(d["password"], std::string("p%40ss%25"));  // "escaped once"
    QCOMPARE(d["authbasic"], std::string("Ym9iOnBAc3Ml"));  // bob:p@ss%
    QCOMPARE(d["device_id"], std::to_string(2 << 16));
    QCOMPARE(d["port"], std::string("8554"));
    QVERIFY(d.count("channel"));

    // No port, no user information: the record's credentials; an IPv6 host
    // bracketed; no user name, no basic authentication.
    GeneralPage second(&settings, nullptr);
    connect(&second, &GeneralPage::ConnectParamsChanged, this, [&](const utils::StringPairList& d) { last = d; });
    s.video.urlHigh = "rtsp://[fe80::1]/live";
    s.device.user = "";
    s.device.password = "x y";
    second.Init(s);
    QVERIFY(!Child<QCheckBox>(&second, "portChB")->isChecked());
    QVERIFY(!Child<QLineEdit>(&second, "portEdit")->isEnabled());
    QCOMPARE(Child<QLineEdit>(&second, "passwordEdit")->text(), QStringLiteral("x y"));
    d = Dictionary(last);
    QCOMPARE(d["host"], std::string("[fe80::1]"));
    QCOMPARE(d["authbasic"], std::string());
    QCOMPARE(d["password"], std::string("x%20y"));
    QVERIFY(!d.count("port"));

    // The HTTPS switch moves the default port and leaves another one.
    Type(&second, "specPortEdit", "80");
    QCheckBox* https = Child<QCheckBox>(&second, "specUseHttpsCB");
    https->setChecked(true);
    QCOMPARE(Child<QLineEdit>(&second, "specPortEdit")->text(), QStringLiteral("443"));
    https->setChecked(false);
    QCOMPARE(Child<QLineEdit>(&second, "specPortEdit")->text(), QStringLiteral("80"));
    Type(&second, "specPortEdit", "8080");
    https->setChecked(true);
    QCOMPARE(second.GetDeviceSettings().specificControlPort, 8080u);

    // A DVR has no channel pair, and keeps its address.
    GeneralPage third(&settings, nullptr);
    connect(&third, &GeneralPage::ConnectParamsChanged, this, [&](const utils::StringPairList& d) { last = d; });
    Settings dvr;
    dvr.device.type = 2;
    dvr.device.ip = "10.0.0.9";
    third.Init(dvr);
    QCOMPARE(third.GetDeviceSettings().ip, QStringLiteral("10.0.0.9"));
    QVERIFY(!Dictionary(last).count("channel"));
    QCOMPARE(Dictionary(last)["host"], std::string("10.0.0.9"));
}

void DeviceDialogTest::substreamSynchronisation_data() {
    QTest::addColumn<bool>("synchronous");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    const QStringList four{"rtsp://u:p@10.0.0.1:554/main", "rtsp://u:p@10.0.0.1:554/sub", "rtsp://[broken",
                           "rtsp://u:p@10.0.0.1:8000/pre"};
    QTest::newRow("new host and port to the valid fields")
        << true << "leHigh" << "rtsp://u:p@10.0.0.2/main" << four
        << QStringList{"rtsp://u:p@10.0.0.2/main", "rtsp://u:p@10.0.0.2/sub", "rtsp://[broken", "rtsp://u:p@10.0.0.2/pre"};
    QTest::newRow("independent editing") << false << "leHigh" << "rtsp://u:p@10.0.0.2/main" << four
                                         << QStringList{"rtsp://u:p@10.0.0.2/main", four[1], four[2], four[3]};
    QTest::newRow("first character into an empty field")
        << true << "lePreview" << "r" << QStringList{"rtsp://u:p@10.0.0.1:554/main", "", "", ""}
        << QStringList{"rtsp://u:p@10.0.0.1:554/main", "", "", "r://u:p@10.0.0.1:554"};
}

void DeviceDialogTest::substreamSynchronisation() {
    QFETCH(bool, synchronous);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    SubstreamEditDialog dialog(nullptr);
    Settings::Video v{before[0], before[1], before[2], before[3]};
    bool shown = true, sync = synchronous;
    QStringList seen;
    QTimer::singleShot(0, &dialog, [&] {
        if (typed.size() == 1)
            Type(&dialog, field.toUtf8(), typed);
        else
            Paste(&dialog, field.toUtf8(), typed);
        for (const char* n : {"leHigh", "leMedium", "leLow", "lePreview"}) seen << Child<QLineEdit>(&dialog, n)->text();
        Paste(&dialog, "leLow", "  rtsp://x/low  ");
        dialog.accept();
    });
    QVERIFY(dialog.Execute(&v, &shown, &sync));
    QCOMPARE(seen, after);
    QCOMPARE(v.urlLow, QStringLiteral("rtsp://x/low"));  // "trimmed"
    QCOMPARE(sync, synchronous);
    // Cancel and a null record leave everything as it was.
    Settings::Video kept = v;
    QTimer::singleShot(0, &dialog, [&] {
        Paste(&dialog, "leHigh", "rtsp://other/");
        dialog.reject();
    });
    QVERIFY(!dialog.Execute(&v, nullptr, nullptr));
    QCOMPARE(v.urlHigh, kept.urlHigh);
    QVERIFY(!dialog.Execute(nullptr, nullptr, nullptr));
}

// A URL typed key by key into any of the editor's fields, the others
// empty, is saved exactly as typed: no colon is appended to the first key.
void DeviceDialogTest::urlTypedKeyByKeyStaysAsTyped_data() {
    QTest::addColumn<QString>("field");
    for (const char* f : {"leHigh", "leMedium", "leLow", "lePreview"}) QTest::newRow(f) << f;
}

void DeviceDialogTest::urlTypedKeyByKeyStaysAsTyped() {
    QFETCH(QString, field);
    const QString url = "rtsp://127.0.0.1:18556/bars";
    SubstreamEditDialog dialog(nullptr);
    Settings::Video v;
    bool shown = true, sync = true;
    QStringList seen;
    QTimer::singleShot(0, &dialog, [&] {
        Type(&dialog, field.toUtf8(), url);
        for (const char* n : {"leHigh", "leMedium", "leLow", "lePreview"}) seen << Child<QLineEdit>(&dialog, n)->text();
        dialog.accept();
    });
    QVERIFY(dialog.Execute(&v, &shown, &sync));
    QStringList expected{"", "", "", ""};
    expected[QStringList{"leHigh", "leMedium", "leLow", "lePreview"}.indexOf(field)] = url;
    QCOMPARE(seen, expected);
    QCOMPARE((QStringList{v.urlHigh, v.urlMedium, v.urlLow, v.urlPreview}), expected);
}

// A URL that does not parse is refused with a message naming what is
// wrong; the dialog stays, and the camera's URLs are not touched.
void DeviceDialogTest::unparsableUrlIsRefusedByName_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("named");
    QTest::newRow("port out of range") << "leHigh" << "rtsp://127.0.0.1:99999/x" << "port \"99999\"";
    QTest::newRow("port not a number") << "leHigh" << "rtsp://u:p@cam:55a/x" << "port \"55a\"";
    QTest::newRow("no scheme") << "leHigh" << "this is junk" << "no scheme";
    QTest::newRow("a substream") << "leLow" << "rtsp://[::1]:70000/low" << "URL of \"Low\"";
}

void DeviceDialogTest::unparsableUrlIsRefusedByName() {
    QFETCH(QString, field);
    QFETCH(QString, url);
    QFETCH(QString, named);
    ApplicationSettings settings;
    GeneralPage page(&settings, nullptr);
    Settings s;
    s.video.urlHigh = "rtsp://10.0.0.7:554/main";
    page.Init(s);
    QStringList boxes;
    bool stayed = false;
    ModalAnswerer answer([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes << box->text();
            box->accept();
        } else if (auto* editor = qobject_cast<SubstreamEditDialog*>(w)) {
            if (boxes.isEmpty()) {
                Paste(editor, field.toUtf8(), url);
                // OK, answered by the box above, then Cancel once it has gone.
                QTimer::singleShot(0, editor, [editor] { editor->accept(); });
                QTimer::singleShot(300, editor, [editor, &stayed] {
                    stayed = editor->isVisible();
                    editor->reject();
                });
            }
        }
    });
    page.OnEditUrl();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].contains(named), qPrintable(boxes[0]));
    QVERIFY(stayed);
    const Settings::Video v = page.GetVideoSettings();
    QCOMPARE(v.urlHigh, QStringLiteral("rtsp://10.0.0.7:554/main"));
    QVERIFY(v.urlLow.isEmpty());
    // What parses still goes through, port and path whole.
    QCOMPARE(StreamUrlProblem("rtsp://u:p@127.0.0.1:65535/x?a=1"), QString());
    QCOMPARE(StreamUrlProblem("rtsp://[::1]:8554/x"), QString());
    QCOMPARE(StreamUrlProblem("animation://"), QString());
}

void DeviceDialogTest::checksAndNames() {
    ApplicationSettings settings;
    ApplicationSettings::IpCamera taken;
    taken.name = "IP Camera";
    settings.ipCameras.push_back(taken);
    GeneralPage page(&settings, nullptr);
    Settings s;
    page.Init(s);
    QCOMPARE(page.NewDeviceName(settings.ipCameras, ""), QStringLiteral("IP Camera 2"));
    QCOMPARE(page.NewDeviceName(settings.ipCameras, "Gate"), QStringLiteral("Gate"));
    Child<QComboBox>(&page, "manufCB")->setCurrentText("Acme");
    QCOMPARE(page.NewDeviceName(settings.ipCameras, ""), QStringLiteral("IP Camera (Acme)"));
    Child<QComboBox>(&page, "modelCB")->setCurrentText("Dome");
    QCOMPARE(page.NewDeviceName(settings.ipCameras, ""), QStringLiteral("IP Camera (Acme - Dome)"));
    // The lists' own entries name no maker or model.
    Child<QComboBox>(&page, "manufCB")->setCurrentText("<ONVIF>");
    Child<QComboBox>(&page, "modelCB")->setCurrentText("<Default>");
    QCOMPARE(page.NewDeviceName(settings.ipCameras, ""), QStringLiteral("IP Camera 2"));
    Child<QComboBox>(&page, "modelCB")->setCurrentText("Dome");
    QCOMPARE(page.NewDeviceName(settings.ipCameras, ""), QStringLiteral("IP Camera 2"));

    struct Case {
        const char* url;
        const char* host;
        const char* user;
        const char* password;
        bool port, portEmpty, ok;
        const char* marked;
    };
    const Case cases[] = {
        {"", "", "", "", false, false, false, "hostLabel"},
        {"rtsp://10.0.0.1/x", "", "", "", false, false, false, "hostLabel"},
        {"rtsp://10.0.0.1/x", "10.0.0.1", "", "pw", false, false, false, "usernameLabel"},
        {"rtsp://10.0.0.1/x", "10.0.0.1", "", "", true, true, false, "portChB"},
        {"rtsp://10.0.0.1/x", "10.0.0.1", "u", "pw", false, false, true, ""},
    };
    for (const Case& c : cases) {
        GeneralPage fresh(&settings, nullptr);
        Settings r;
        r.video.urlHigh = c.url;
        fresh.Init(r);
        Child<QLineEdit>(&fresh, "urlEdit")->setText(c.url);
        Type(&fresh, "hostEdit", c.host);
        Type(&fresh, "usernameEdit", c.user);
        Type(&fresh, "passwordEdit", c.password);
        Child<QCheckBox>(&fresh, "portChB")->setChecked(c.port);
        if (c.portEmpty) Child<QLineEdit>(&fresh, "portEdit")->clear();
        Child<QCheckBox>(&fresh, "advSettingsChB")->setChecked(false);
        QCOMPARE(fresh.ValidateFields(), c.ok);
        for (const char* n : {"hostLabel", "usernameLabel", "portChB"})
            QCOMPARE(Child<QWidget>(&fresh, n)->styleSheet().contains("#ff8888"), std::string(n) == c.marked);
        if (std::string(c.marked) == "portChB") QVERIFY(Child<QCheckBox>(&fresh, "advSettingsChB")->isChecked());
    }

    // The DVR name: maker, type and channels.
    Settings dvr;
    dvr.device.type = 2;
    dvr.device.manufacturer = "Acme";
    dvr.device.model = "NVR";
    dvr.device.channels = 4;
    dvr.lockedChoice = 0;
    GeneralPage dvrPage(&settings, nullptr);
    dvrPage.Init(dvr);
    QCOMPARE(dvrPage.NewDeviceName(std::vector<ApplicationSettings::Dvr>(), ""),
             QStringLiteral("Acme DVR/NVR (4 channels)"));
}

// A user name and password typed into the form, then a stream URL from the
// substreams editor or the PTZ page: kept unless the URL carries its own,
// and the fields show what the device will be saved with.
void DeviceDialogTest::credentialsTypedBeforeTheUrlStay() {
    const struct {
        const char* way;  // "editor" or "ptz"
        const char* url;
        const char* user;
        const char* password;
    } cases[] = {
        {"editor", "rtsp://127.0.0.1:32554/live", "admin", "secret"},
        {"editor", "rtsp://bob:p%40ss@127.0.0.1:32554/live", "bob", "p@ss"},
        {"editor", "rtsp://carol@127.0.0.1/live", "carol", ""},
        {"ptz", "http://127.0.0.1:8081/ptz", "admin", "secret"},
        {"ptz", "http://dave:pw@127.0.0.1:8081/ptz", "dave", "pw"},
    };
    for (const auto& c : cases) {
        const QString label = QString("%1 %2").arg(c.way, c.url);
        ApplicationSettings settings;
        GeneralPage page(&settings, nullptr);
        page.Init(Settings());
        Type(&page, "usernameEdit", "admin");
        Type(&page, "passwordEdit", "secret");
        if (std::string(c.way) == "editor") {
            ModalAnswerer answer([&](QWidget* w) {
                if (auto* editor = qobject_cast<SubstreamEditDialog*>(w)) {
                    Paste(editor, "leHigh", c.url);
                    editor->accept();
                }
            });
            page.OnEditUrl();
            QVERIFY2(answer.count == 1, qPrintable(label));
        } else {
            page.OnPtzChanged(c.url);
        }
        const Settings::Device device = page.GetDeviceSettings();
        QVERIFY2(device.user == c.user && device.password == c.password,
                 qPrintable(label + ": " + device.user + ":" + device.password));
        QVERIFY2(Child<QLineEdit>(&page, "usernameEdit")->text() == c.user, qPrintable(label));
        QVERIFY2(Child<QLineEdit>(&page, "passwordEdit")->text() == c.password, qPrintable(label));
    }
}

void DeviceDialogTest::dvrChannelsKeepIdsAndIdsGoBackOnCancel() {
    ApplicationSettings settings;
    for (int i = 0; i <= 40; ++i) settings.general.cameraIds.AddId(utils::EntityId(i));
    ApplicationSettings::Dvr dvr;
    dvr.id = utils::EntityId(1);
    dvr.manufacturer = "Acme";
    dvr.model = "NVR";
    dvr.ip = "10.0.0.9";
    dvr.channels = 2;
    dvr.lockedChoice = 0;
    ApplicationSettings::IpCamera one;
    one.id = utils::EntityId(40);
    one.name = "Door";
    one.dvrId = dvr.id;
    dvr.channelCameras["1"] = one;
    settings.dvrs.push_back(dvr);

    DeviceSettingsDialog dialog(&settings, nullptr);
    dialog.SetSettings(dvr);
    GeneralPage* page = dialog.generalPage();
    // Instantly described: every channel count change rebuilds the cameras.
    auto cameras = page->GetSubDevicesSettings();
    QCOMPARE(cameras.first.size(), size_t(2));
    QCOMPARE(cameras.first["1"].name, QStringLiteral("Door"));
    QCOMPARE(cameras.first["1"].id, utils::EntityId(40));
    QCOMPARE(cameras.first["2"].name, QStringLiteral("Camera 2"));
    QCOMPARE(cameras.first["2"].id, utils::EntityId(41));
    QCOMPARE(cameras.first["2"].streamHigh.url, QStringLiteral("rtsp://10.0.0.9/ch2"));
    QCOMPARE(cameras.first["2"].dvrId, dvr.id);
    QCOMPARE(cameras.first["2"].archiveId, ApplicationSettings::kDefaultArchiveId);
    QComboBox* channels = Child<QComboBox>(&dialog, "channelsCB");
    QCOMPARE(channels->count(), 2);
    channels->setCurrentText("4");
    cameras = page->GetSubDevicesSettings();
    QCOMPARE(cameras.first.size(), size_t(4));
    const utils::EntityId third = cameras.first["3"].id;
    channels->setCurrentText("2");
    cameras = page->GetSubDevicesSettings();
    QCOMPARE(cameras.first.size(), size_t(2));
    QCOMPARE(cameras.second.size(), size_t(2));
    QCOMPARE(cameras.second["3"].id, third);
    channels->setCurrentText("4");
    cameras = page->GetSubDevicesSettings();
    QCOMPARE(cameras.first["3"].id, third);  // "the same record comes back"
    QCOMPARE(cameras.first["1"].name, QStringLiteral("Door"));
    QCOMPARE(cameras.second.size(), size_t(0));

    // Fewer channels than the DVR had when the page was loaded: asked first.
    GeneralPage again(&settings, nullptr);
    Settings four = dialog.GetSettings();
    four.device.channels = 4;
    again.Init(four);
    QCOMPARE(again.GetSubDevicesSettings().first.size(), size_t(4));
    Child<QComboBox>(&again, "channelsCB")->setCurrentText("2");
    for (const char* answer : {"Cancel", "OK"}) {
        ModalAnswerer box([&](QWidget* w) { ModalAnswerer::ClickButton(w, answer); });
        QCOMPARE(again.CheckDeviceInValidState(), std::string(answer) == "OK");
        QCOMPARE(box.texts.size(), 1);
        QVERIFY(box.texts[0].contains("fewer available channels"));
    }

    // Cancel gives back the ids drawn for new channels, not the older ones.
    QCOMPARE(ExecWith(&dialog, [&] { dialog.reject(); }), int(QDialog::Rejected));
    for (int id : {41, 42, 43}) QCOMPARE(settings.general.cameraIds.GenerateId(), utils::EntityId(id));
    utils::EntityId::Generator fresh = settings.general.cameraIds;
    QCOMPARE(fresh.GenerateId(), utils::EntityId(44));  // "40 and below stay taken"
}

void DeviceDialogTest::copyAndOpenWithoutCredentials() {
    ApplicationSettings settings;
    QDesktopServices::setUrlHandler("http", this, "Opened");
    QDesktopServices::setUrlHandler("https", this, "Opened");
    struct Case {
        const char* url;
        const char* copied;
        const char* opened;  // "" when not opened
    };
    const Case cases[] = {
        {"http-mjpeg://u:secret@10.0.0.1:81/v.mjpg", "http://10.0.0.1:81/v.mjpg", "http://10.0.0.1:81/v.mjpg"},
        {"rtsp://u:secret@10.0.0.1/live", "rtsp://10.0.0.1/live", ""},
        {"https://u:secret@10.0.0.1/snap.jpg", "https://10.0.0.1/snap.jpg", "https://10.0.0.1/snap.jpg"},
    };
    for (const Case& c : cases) {
        GeneralPage page(&settings, nullptr);
        Settings s;
        s.video.urlHigh = c.url;
        page.Init(s);
        opened.clear();
        page.OnCopyUrl();
        QCOMPARE(QApplication::clipboard()->text(), QString(c.copied));
        page.OnOpenUrlInBrowser();
        QCOMPARE(opened.size(), *c.opened ? 1 : 0);
        if (*c.opened) QCOMPARE(opened[0].toString(), QString(c.opened));
    }
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
}

void DeviceDialogTest::editedUrlsFollowOrLeaveTheModel() {
    struct Case {
        const char* medium;
        bool follows;
    };
    // Another port of a substream is still the model's; another host is not.
    const Case cases[] = {{"rtsp://10.0.0.7:8000/sub", true}, {"rtsp://10.0.0.8/sub", false}};
    for (const Case& c : cases) {
        ApplicationSettings settings;
        GeneralPage page(&settings, nullptr);
        Settings s;
        s.device.manufacturer = "Acme";
        s.device.model = "Duo";
        s.video.urlHigh = "rtsp://10.0.0.7/main";
        s.advanced.syncSubstreams = false;  // the main URL keeps its host
        page.Init(s);
        QCOMPARE(page.GetVideoSettings().urlMedium, QStringLiteral("rtsp://10.0.0.7/sub"));
        ModalAnswerer answer([&](QWidget* w) {
            if (auto* editor = qobject_cast<SubstreamEditDialog*>(w)) {
                Paste(editor, "leMedium", c.medium);
                editor->accept();
            }
        });
        page.OnEditUrl();
        QCOMPARE(page.GetDeviceSettings().manufacturer, QString(c.follows ? "Acme" : ""));
        if (!c.follows) QCOMPARE(page.GetVideoSettings().urlMedium, QString(c.medium));  // the edit stays
    }
}

// Destroyed while shown, with the focus in its name field: hiding it ends
// the field's editing, which once reached the dialog after its form was gone.
void DeviceDialogTest::destroyedWhileItsNameHasTheFocus() {
    ApplicationSettings settings;
    auto* dialog = new DeviceSettingsDialog(&settings, nullptr);
    dialog->SetSettings(ApplicationSettings::IpCamera());
    dialog->show();
    QApplication::setActiveWindow(dialog);
    QLineEdit* name = Child<QLineEdit>(dialog, "nameEdit");
    name->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return name->hasFocus(); }));
    delete dialog;
}

// A name a camera or DVR/NVR of the settings has, or one the caller lists
// (the setup wizard's own cameras), is pointed out under the name field as
// it is typed; the device's own is not. The automatic name avoids the
// listed ones too.
void DeviceDialogTest::nameAnotherDeviceHasIsPointedOut() {
    ApplicationSettings settings;
    ApplicationSettings::IpCamera gate;
    gate.id = utils::EntityId(1);
    gate.name = "Gate";
    settings.ipCameras.push_back(gate);
    ApplicationSettings::Dvr shop;
    shop.id = utils::EntityId(7);
    shop.name = "Shop";
    settings.dvrs.push_back(shop);
    {
        DeviceSettingsDialog dialog(&settings, nullptr);
        dialog.SetSettings(gate);
        QLabel* hint = Child<QLabel>(&dialog, "nameTakenLabel");
        QVERIFY(hint->isHidden());  // its own name
        QLineEdit* name = Child<QLineEdit>(&dialog, "nameEdit");
        // Invisible format characters (zero-width space, right-to-left
        // override, soft hyphen, byte order mark) look like nothing.
        const struct {
            const char* typed;
            bool taken;
        } cases[] = {{"Shop", true},         {"Yard", false},           {"", false},
                     {"Gate", false},        {"Shop ", true},           {" Shop", true},
                     {"Gate ", false},       {"  ", false},             {"Shop\u200B", true},
                     {"Sh\u202Eop", true},   {"\u200BShop\u00AD", true}, {"\uFEFF Shop", true},
                     {"\u200B", false},      {"Gate\u2060", false},     {"Sho\u200Bp ", true}};
        for (const auto& c : cases) {
            name->setText(QString::fromUtf8(c.typed));
            QVERIFY2(hint->isHidden() == !c.taken, c.typed);
            if (c.taken)
                QCOMPARE(hint->text(), QString("Another device is named \"Shop\" too: the device list and the local "
                                               "addresses will show both under that name."));
        }
        // Saved as the list shows it.
        for (const char* typed : {"Einfahrt ", "Einfahrt\u200B", "\u202EEinfahrt"}) {
            name->setText(QString::fromUtf8(typed));
            QVERIFY(QMetaObject::invokeMethod(name, "editingFinished"));
            ApplicationSettings::IpCamera out;
            dialog.GetSettings(out);
            QCOMPARE(out.name, QStringLiteral("Einfahrt"));
        }
    }
    DeviceSettingsDialog dialog(&settings, nullptr);
    dialog.SetOtherDeviceNames({"IP Camera", "Porch"});
    ApplicationSettings::IpCamera added;
    added.id = utils::EntityId(2);
    dialog.SetSettings(added);
    QLineEdit* name = Child<QLineEdit>(&dialog, "nameEdit");
    QCOMPARE(name->text(), QStringLiteral("IP Camera 2"));
    QVERIFY(Child<QLabel>(&dialog, "nameTakenLabel")->isHidden());
    name->setText("Porch");
    QVERIFY(!Child<QLabel>(&dialog, "nameTakenLabel")->isHidden());
}

void DeviceDialogTest::namesStopAt63Bytes() {
    ApplicationSettings settings;
    DeviceSettingsDialog dialog(&settings, nullptr);
    dialog.SetSettings(ApplicationSettings::IpCamera());
    QLineEdit* name = Child<QLineEdit>(&dialog, "nameEdit");
    struct Case {
        QString text;
        bool accepted;
    };
    const QString three = QString::fromUtf8("\xe2\x82\xac");  // 3 bytes
    const Case cases[] = {{QString(63, 'a'), true}, {QString(64, 'a'), false}, {three.repeated(21), true},
                          {three.repeated(22), false}};
    for (const Case& c : cases) {
        QString t = c.text;
        int pos = 0;
        QCOMPARE(name->validator()->validate(t, pos) == QValidator::Acceptable, c.accepted);
    }
    // A name the device gives is cut at a character boundary.
    QCOMPARE(TruncateUtf8(QString(62, 'a') + three, 63), QString(62, 'a'));
    QCOMPARE(TruncateUtf8(three.repeated(30), 63), three.repeated(21));
    // A webcam with an empty name keeps it; an IP camera gets the automatic one.
    QCOMPARE(name->text(), QStringLiteral("IP Camera"));
    dialog.SetSettings(ApplicationSettings::WebCamera());
    QCOMPARE(name->text(), QString());
}

void DeviceDialogTest::onvifCameraFilledByUpdate() {
    std::string why;
    QVERIFY2(kvtest::RtspServer::Available(&why), why.c_str());
    desktop_test::OnvifCameraWithStream device(R"(, "profiles": [{"token": "P1"}, {"token": "P2", "encoderToken": "VE_2"},
        {"token": "P3", "encoderToken": "VE_3"}, {"token": "P4", "encoderToken": "VE_4"}])");
    const kvtest::OnvifDevice& camera = device.onvif;
    const int closed = kvtest::FreeTcpPort();
    ApplicationSettings settings;
    ApplicationSettings::IpCamera record;
    record.manufacturer = "<ONVIF>";
    record.id = settings.general.cameraIds.GenerateId();
    DeviceSettingsDialog dialog(&settings, nullptr);
    dialog.SetSettings(record);
    ModalAnswerer answerer(&AnswerBoxes);
    kvtest::LogCapture log({"qnorvik"});
    QStringList urls;
    const int r = ExecWith(&dialog, [&] {
        QVERIFY(Child<QPushButton>(&dialog, "pbUpd")->isVisible());
        Child<QCheckBox>(&dialog, "advSettingsChB")->click();  // the ONVIF port is an advanced setting
        QVERIFY(Child<QLineEdit>(&dialog, "specPortEdit")->isVisible());
        Type(&dialog, "hostEdit", "127.0.0.1 [x");  // no host at all
        Type(&dialog, "usernameEdit", "admin");
        Type(&dialog, "specPortEdit", QString::number(camera.port()));
        Type(&dialog, "passwordEdit", "wrong");
        Child<QPushButton>(&dialog, "pbUpd")->click();
        Type(&dialog, "hostEdit", "127.0.0.1");
        Type(&dialog, "specPortEdit", QString::number(closed));
        Child<QPushButton>(&dialog, "pbUpd")->click();  // a closed port
        Type(&dialog, "specPortEdit", QString::number(camera.port()));
        Child<QPushButton>(&dialog, "pbUpd")->click();  // the wrong password
        Type(&dialog, "passwordEdit", "secret");
        Child<QPushButton>(&dialog, "pbUpd")->click();
        const Settings::Video v = dialog.generalPage()->GetVideoSettings();
        urls << v.urlHigh << v.urlMedium << v.urlLow << v.urlPreview;
        urls << Child<QLineEdit>(&dialog, "urlEdit")->text();
        Child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    QCOMPARE(r, int(QDialog::Accepted));
    QCOMPARE(answerer.texts.size(), 3);
    for (int i : {0, 1}) QVERIFY2(answerer.texts[i].contains("ONVIF is not supported"), qPrintable(answerer.texts[i]));
    QCOMPARE(answerer.texts[2], QStringLiteral("Koravel Server|Incorrect username or password"));
    const QString stream = QString::fromStdString(device.Stream());
    for (int i : {0, 1, 2}) QCOMPARE(urls.value(i), stream);
    QVERIFY2(urls.value(3).startsWith("http://admin:secret@127.0.0.1:"), qPrintable(urls.value(3)));
    QCOMPARE(urls.value(4), QString(stream).replace("admin:secret@", "admin:******@"));  // shown without the password
    // One line per update, the passwords hidden.
    const auto lines = log.Lines(orvlog::Info);
    int updates = 0;
    for (const std::string& line : lines) {
        if (line.find("GeneralPage: update of <ONVIF>") != std::string::npos) ++updates;
        QVERIFY2(line.find("secret") == std::string::npos && line.find("wrong") == std::string::npos, line.c_str());
    }
    QCOMPARE(updates, 5);  // four presses and the check on OK
    ApplicationSettings::IpCamera out;
    dialog.GetSettings(out);
    QCOMPARE(out.streamHigh.url, stream);
    QCOMPARE(out.name, QStringLiteral("Kvtest - Simulated camera / SN0001"));
    QCOMPARE(out.manufacturer, QStringLiteral("<ONVIF>"));
    // A player plays what the page filled in.
    std::string codec;
    kvtest::Run({"timeout", "40", "ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v",
                 "-show_entries", "stream=codec_name", "-of", "csv=p=0", out.streamHigh.url.toStdString()},
                &codec);
    QVERIFY2(codec.find("h264") != std::string::npos, codec.c_str());
}

void DeviceDialogTest::escapeDuringASlowAnswerReturnsAtOnce() {
    kvtest::OnvifDevice camera(R"({"users": {"admin": "secret"}, "streamUri": "rtsp://127.0.0.1:8554/main", "mode": {"delayMs": 5000}})");
    ApplicationSettings settings;
    ApplicationSettings::IpCamera record;
    record.manufacturer = "<ONVIF>";
    record.specificControlPort = static_cast<unsigned>(camera.port());
    record.streamHigh.url = "rtsp://admin:secret@127.0.0.1/";
    DeviceSettingsDialog dialog(&settings, nullptr);
    dialog.SetSettings(record);
    double seconds = 0;
    // Each run shows its busy window, the second one too, though its
    // answer may come before a poll of the modal widgets could see it.
    ShowCounter busy([](QObject* o) { return qobject_cast<WaitingWidget*>(o) != nullptr; });
    bool escaped = false;
    ModalAnswerer answerer([&escaped](QWidget* w) {
        if (qobject_cast<WaitingWidget*>(w) && !escaped) {
            escaped = true;
            QTimer::singleShot(200, w, [w] { QTest::keyClick(w, Qt::Key_Escape); });
        }
        AnswerBoxes(w);
    });
    QString high;
    ExecWith(&dialog, [&] {
        const auto start = std::chrono::steady_clock::now();
        Child<QPushButton>(&dialog, "pbUpd")->click();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The late answer of the abandoned run is dropped; the next one works.
        camera.SetMode("{}");
        answerer.texts.clear();
        Child<QPushButton>(&dialog, "pbUpd")->click();
        high = dialog.generalPage()->GetVideoSettings().urlHigh;
        dialog.reject();
    });
    QVERIFY2(seconds < 3.0, qPrintable(QString::number(seconds)));
    QCOMPARE(high, QStringLiteral("rtsp://admin:secret@127.0.0.1:8554/main"));
    QVERIFY(answerer.texts.isEmpty());
    QVERIFY(escaped);
    QCOMPARE(busy.count, 2);
}

// A failing check of any desktop test keeps the program's own windows as
// pictures and names them in its message (desktop_kit.h), with no display.
void DeviceDialogTest::aFailedCheckKeepsTheProgramsWindows() {
    ApplicationSettings settings;
    DeviceSettingsDialog dialog(&settings, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const std::string said = desktop_test::KeepScreensAtFailure();
    const std::string prefix = "the windows at this failure: ";
    QVERIFY2(said.rfind(prefix, 0) == 0, said.c_str());
    const std::string png = said.substr(prefix.size());
    QVERIFY2(png.find("/aFailedCheckKeepsTheProgramsWindows-failure-") != std::string::npos, png.c_str());
    const QImage picture(QString::fromStdString(png));
    QCOMPARE(picture.size(), dialog.size());
    QFile::remove(QString::fromStdString(png));
}

void DeviceDialogTest::unknownKindResolves() {
    struct Case {
        std::string device;
        int kind;
        int channels;
        QString url;
    };
    // The third streams from another host than its ONVIF address: the IP
    // field keeps the address it is asked at, so OK asks there again.
    const Case cases[] = {
        {kOnvifCamera, 0, 0, "rtsp://admin:secret@127.0.0.1:8554/main"},
        {kOnvifNvr, 2, 4, "rtsp://admin:secret@127.0.0.1:8554/ch"},
        {QString(kOnvifCamera).replace("127.0.0.1", "127.0.0.2").toStdString(), 0, 0,
         "rtsp://admin:secret@127.0.0.2:8554/main"},
    };
    for (const Case& c : cases) {
        kvtest::OnvifDevice device(c.device);
        ApplicationSettings settings;
        Settings found;
        found.device.type = -1;
        found.device.manufacturer = "<ONVIF>";
        found.device.ip = "127.0.0.1";
        found.device.user = "admin";
        found.device.password = "secret";
        found.device.specificControlPort = static_cast<unsigned>(device.port());
        DeviceSettingsDialog dialog(&settings, nullptr);
        dialog.SetSettings(found);
        QPushButton* ok = Child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok);
        QVERIFY(!ok->isEnabled());
        QCOMPARE(Child<QTabWidget>(&dialog, "tabWidget")->count(), 1);
        ModalAnswerer answerer(&AnswerBoxes);
        bool enabled = false;
        QString host;
        ExecWith(&dialog, [&] {
            Child<QPushButton>(&dialog, "pbUpd")->click();
            enabled = ok->isEnabled();
            host = Child<QLineEdit>(&dialog, "hostEdit")->text();
            ok->click();
        });
        QVERIFY2(answerer.texts.isEmpty(), qPrintable(answerer.texts.join('\n')));
        QVERIFY(enabled);
        QCOMPARE(host, QStringLiteral("127.0.0.1"));
        QCOMPARE(dialog.GetDeviceType(), c.kind);
        const Settings s = dialog.GetSettings();
        QCOMPARE(s.subDevices.channelCameras.size(), size_t(c.channels));
        if (c.kind == 2) {
            ApplicationSettings::Dvr dvr;
            dialog.GetSettings(dvr);
            QCOMPARE(dvr.channels, 4);
            QCOMPARE(dvr.channelCameras.begin()->second.streamHigh.url, c.url);
        } else {
            QCOMPARE(s.video.urlHigh, c.url);
        }
    }
}

void DeviceDialogTest::disabledChannelIsShownNotEdited_data() {
    QTest::addColumn<bool>("disabled");
    QTest::newRow("channel in use") << false;
    QTest::newRow("channel the DVR keeps disabled") << true;
}

// A DVR channel exec()ed as the roster opens it: one that its DVR keeps
// among its disabled streams has every page disabled and never starts the
// preview (the Motion tab only asks for it), while its name and use button
// still work; a channel in use previews the same camera.
void DeviceDialogTest::disabledChannelIsShownNotEdited() {
    QFETCH(bool, disabled);
    ApplicationSettings settings;
    ApplicationSettings::IpCamera channel;
    channel.id = utils::EntityId(5);
    channel.dvrId = utils::EntityId(2);
    channel.name = "Camera 3";
    channel.manufacturer = "Acme";
    channel.streamHigh.url = "animation://";
    DeviceSettingsDialog dialog(&settings, nullptr);
    dialog.SetSettings(channel, disabled);
    QCOMPARE(dialog.IsDisabledChannel(), disabled);
    QSignalSpy states(&dialog, &DeviceSettingsDialog::PreviewStateChanged);
    QTabWidget* tabs = Child<QTabWidget>(&dialog, "tabWidget");
    QStringList enabledPages, activeControls;
    bool waiting = false, started = false;
    const int result = ExecWith(&dialog, [&] {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isEnabled()) enabledPages << tabs->tabText(i);
        for (const char* name : {"nameEdit", "useButton"})
            if (Child<QWidget>(&dialog, name)->isEnabled()) activeControls << name;
        tabs->setCurrentWidget(dialog.motionPage());
        waiting = dialog.motionPage()->videoWidget()->IsWaiting();
        if (!disabled) started = QTest::qWaitFor([&] { return states.contains({QVariant(1)}); }, 60000);
        Type(&dialog, "nameEdit", "Porch");
        Child<QToolButton>(&dialog, "useButton")->click();
        Child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    // The pages a channel shows (a channel has no PTZ tab): all disabled,
    // the PTZ page too; or the General and Motion pages in use.
    QVERIFY(tabs->count() >= 5);
    if (disabled)
        QVERIFY2(enabledPages.isEmpty() && !dialog.ptzPage()->isEnabled(), qPrintable(enabledPages.join(',')));
    else
        QVERIFY2(enabledPages.contains("General") && enabledPages.contains("Motion detector"),
                 qPrintable(enabledPages.join(',')));
    QCOMPARE(activeControls, QStringList({"nameEdit", "useButton"}));
    // The Motion tab asked for the preview either way; only the channel in
    // use started one (the control reports a start before the stop that
    // closing queued after it).
    QCOMPARE(waiting, !disabled);
    QVERIFY(started != disabled);
    QList<int> seen;
    for (const QList<QVariant>& s : states) seen << s.at(0).toInt();
    QVERIFY2(seen.contains(0) && seen.last() == 2, qPrintable(QString::number(seen.size())));
    QCOMPARE(seen.contains(1), !disabled);
    const Settings s = dialog.GetSettings();
    QCOMPARE(s.device.disabledChannel, disabled);
    ApplicationSettings::IpCamera out;
    dialog.GetSettings(out);
    QCOMPARE(out.name, QStringLiteral("Porch"));
    QVERIFY(!out.useCamera);
    QCOMPARE(out.streamHigh.url, QStringLiteral("animation://"));
    QCOMPARE(out.dvrId, channel.dvrId);
}

// Every opening of the dialog shows the icons the one before showed, not new
// ones from the files: Qt caches what an icon paints by the icon's own
// picture, so new icons on each opening grew that cache by their pictures.
void DeviceDialogTest::reopenedDialogSharesItsIcons() {
    ApplicationSettings settings;
    ApplicationSettings::IpCamera camera;
    camera.id = utils::EntityId(1);
    camera.name = "Porch";
    camera.streamHigh.url = "rtsp://127.0.0.1:9/video";
    const auto icons = [&] {
        DeviceSettingsDialog dialog(&settings, nullptr);
        dialog.SetSettings(camera);
        return QList<qint64>{Child<QToolButton>(&dialog, "useButton")->icon().cacheKey(),
                             Child<QComboBox>(&dialog, "audioCB")->itemIcon(0).cacheKey(),
                             Child<QAbstractButton>(&dialog, "previewButton")->icon().cacheKey()};
    };
    const QList<qint64> first = icons();
    QVERIFY(!first.contains(QIcon().cacheKey()));
    QCOMPARE(icons(), first);
}

// The list shipped in "Resources" beside the program: every maker's default
// entry gives an RTSP stream on the typed host with the account, most give
// a snapshot address too, and a recorder's channel goes into its stream.
void DeviceDialogTest::shippedModelListFillsEveryMakersForms() {
    const std::string path = utils::JoinPath(utils::GetProgramResourceDir(), "camera_list.json");
    kvtest::LogCapture log({"introspection"});
    introspection::Factory::Sources sources;
    sources[introspection::Factory::JsonList].AddValue("source", path);
    introspection::Factory factory(sources);
    QVERIFY2(log.Lines(orvlog::Error | orvlog::Warning).empty(), path.c_str());
    utils::StringPairList params;
    params.AddValue("host", "192.0.2.7");
    params.AddValue("username", "viewer");
    params.AddValue("password", "pw");
    params.AddValue("http_port", "80");
    int snapshots = 0;
    const std::vector<std::string> makers = factory.CameraManufacturers();
    QVERIFY2(makers.size() >= 14, std::to_string(makers.size()).c_str());
    for (const std::string& maker : makers) {
        auto updater = factory.CameraUpdater(maker, "", nullptr);
        QVERIFY2(updater, maker.c_str());
        updater->Update(params);
        const introspection::CameraDescription d = updater->GetDeviceInfo().first;
        const QString video = QString::fromStdString(d.urls.video);
        QVERIFY2(video.startsWith("rtsp://viewer:pw@192.0.2.7") && video.contains('/'), (maker + ": " + d.urls.video).c_str());
        QVERIFY2(!QString::fromStdString(d.urls.video_low).contains('{'), maker.c_str());
        if (!d.urls.video_preview.empty()) {
            QVERIFY2(QString::fromStdString(d.urls.video_preview).startsWith("http://"), maker.c_str());
            QVERIFY2(QString::fromStdString(d.urls.video_preview).contains("192.0.2.7:80/"), maker.c_str());
            ++snapshots;
        }
    }
    QVERIFY(snapshots >= 12);
    auto nvr = factory.DvrUpdater("Hikvision", "NVR", nullptr);
    QVERIFY(nvr);
    nvr->Update(params);
    QCOMPARE(QString::fromStdString(nvr->UpdateChannel("3").first.urls.video),
             QString("rtsp://viewer:pw@192.0.2.7/Streaming/Channels/301"));
}

QTEST_MAIN(DeviceDialogTest)
#include "device_dialog_test.moc"
