// The setup wizard driven through its own exec(), as a user would: the
// header strip's step rows, the roads and the e-mail echo between account
// pages, the merge of the camera step's devices, the account pages, the
// restore and copy roads against the REST stand-in (result codes, the
// online question, the refused restore, Cancel during a stalled fetch, a
// cloud document that names another API, local view and system), and the
// archive folder made only on acceptance.
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QPushButton>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTcpServer>
#include <QTest>
#include <json/writer.h>

#include "desktop_kit.h"
#include "kvtest/cloud_rest.h"
#include "qnorvik/settings_io.h"
#include "wizard/SetupWizard.h"
#include "main_settings/ArchiveSettings.h"
#include "main_settings/LocalArchiveManager.h"
#include "wizard/SetupWizardAccountPages.h"
#include "wizard/SetupWizardHeaderWidget.h"
#include "wizard/SetupWizardNewConfigPages.h"
#include "wizard/SetupWizardRestorePages.h"

using desktop_test::Driven;
using desktop_test::Home;
using desktop_test::ModalAnswerer;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

template <class T>
T* Child(QObject* parent, const char* name) {
    T* child = parent->findChild<T*>(QLatin1String(name));
    if (!child) qFatal("no child %s", name);
    return child;
}

QLineEdit* Edit(SetupWizard* w, int page, const char* name) { return Child<QLineEdit>(w->page(page), name); }

// The text of a page's information stack as shown.
QString Info(SetupWizard* w, int page) {
    QStackedWidget* stack = Child<QStackedWidget>(w->page(page), "infoStack");
    QLabel* label = qobject_cast<QLabel*>(stack->currentWidget());
    return label ? label->text() : QString();
}

bool NextEnabled(SetupWizard* w) { return w->button(QWizard::NextButton)->isEnabled(); }

// The wizard's exec() with `drive` run once it is up.
Driven Exec(SetupWizard& wizard, const std::function<void(SetupWizard*)>& drive, std::deque<QString>* answers) {
    return desktop_test::ExecDriven(wizard, [&] { drive(&wizard); }, answers);
}

// Next on every page of the road up to Finish, each once complete, with
// "Sign in" on the last page unticked; false (and a failure) when stuck.
bool NextToFinish(SetupWizard* w) {
    while (w->currentId() != SetupWizard::kFinish) {
        const int before = w->currentId();
        if (!QTest::qWaitFor([&] { return w->currentPage()->isComplete(); }, 60000)) {
            QTest::qFail(qPrintable(QString("page %1 never complete").arg(before)), __FILE__, __LINE__);
            return false;
        }
        w->next();
        if (w->currentId() == before) {
            QTest::qFail(qPrintable(QString("stuck on page %1").arg(before)), __FILE__, __LINE__);
            return false;
        }
    }
    Child<QCheckBox>(w->page(SetupWizard::kFinish), "signInCheck")->setChecked(false);
    return true;
}

int CountRequests(const kvtest::CloudRestPeer& peer, const std::string& what) {
    int n = 0;
    for (const std::string& line : peer.Requests())
        if (line.find(what) != std::string::npos) ++n;
    return n;
}

std::string LastRequest(const kvtest::CloudRestPeer& peer, const std::string& what) {
    std::string last;
    for (const std::string& line : peer.Requests())
        if (line.find(what) != std::string::npos) last = line;
    return last;
}

std::string Saved(const ApplicationSettings& s) {
    Json::Value doc(Json::objectValue);
    orv_settings::SaveSettings(s, &doc);
    return Json::StyledWriter().write(doc);
}

const char* const kRoster = "\"path\": \"public/roster\"";

// A cloud document from another machine: its own API, local view, system
// section and account besides one camera and an archive on `archivePath`.
std::string ForeignConfiguration(const std::string& archivePath) {
    Json::Value doc = desktop_test::UserConfig(8099, "foreign-token");
    doc["network"]["koravelApiUrl"] = "https://cloud.elsewhere.example/";
    doc["network"]["useHttpProxy"] = true;
    doc["network"]["proxyHost"] = "proxy.elsewhere.example";
    doc["localView"]["isNetworkEnabled"] = true;
    doc["system"]["cloudConfig"] = false;
    doc["account"]["uin"] = 77;
    doc["account"]["password"] = "their-secret";
    doc["account"]["email"] = "owner@example.com";
    doc["archive"]["path"] = archivePath;
    doc["archive"]["sizeLimit"] = 1024;  // MB
    doc["cameras"][0]["name"] = "Cellar camera";
    return Json::FastWriter().write(doc);
}

std::string CloudState(const std::string& content, bool withConfiguration = true) {
    Json::Value state(Json::objectValue);
    state["accounts"][0]["login"] = "owner@example.com";
    state["accounts"][0]["password"] = "p";
    state["accounts"][1]["login"] = "mine@example.com";
    state["accounts"][1]["password"] = "q";
    Json::Value server(Json::objectValue);
    server["uin"] = 77;
    server["password"] = "x";
    server["name"] = "Cellar";
    server["owner"] = "owner@example.com";
    server["id"] = "srv-77";
    state["servers"][0] = server;
    if (withConfiguration) {
        Json::Value c(Json::objectValue);
        c["uin"] = 77;
        c["format"] = "json";
        c["content"] = content;
        c["last_modified"] = 1700000000;
        state["configurations"][0] = c;
    }
    return Json::FastWriter().write(state);
}

ApplicationSettings LocalSettings(const kvtest::CloudRestPeer& peer) {
    ApplicationSettings s;
    s.general.koravelApiUrl = Q(peer.BaseUrl());
    s.general.geometry = QRect(10, 20, 700, 500);
    s.profile.email = "mine@example.com";
    s.profile.serverName = "Here";
    s.profile.uid = "{dev-1}";
    s.localView.useLocalView = false;
    return s;
}

// From the welcome page to the first page of the road of that button.
void OpenRoad(SetupWizard* w, const char* button) {
    w->next();
    Child<QRadioButton>(w->page(SetupWizard::kMaster), button)->setChecked(true);
    w->next();
}

// Presses Next on the start page of a road and waits for the fetch to end.
void Fetch(SetupWizard* w, int page, const QString& email, const QString& password) {
    Edit(w, page, "emailEdit")->setText(email);
    Edit(w, page, "passwordEdit")->setText(password);
    w->next();
    QVERIFY(QTest::qWaitFor([&] { return w->currentId() != page || NextEnabled(w); }, 30000));
}

// From the welcome page to the new configuration's account page, filled in.
void FillAccountPage(SetupWizard* w, const QString& email, const QString& location) {
    w->next();
    w->next();
    Edit(w, SetupWizard::kPersonalize, "emailEdit")->setText(email);
    Child<QComboBox>(w->page(SetupWizard::kPersonalize), "serverNameCombo")->setEditText(location);
}

void CheckRow(SetupWizard* w, int page, int row) {
    QStandardItemModel* model = qobject_cast<QStandardItemModel*>(Child<QTableView>(w->page(page), "configTable")->model());
    model->item(row, 0)->setCheckState(Qt::Checked);
}

}  // namespace

class WizardTest : public QObject {
    Q_OBJECT

private slots:
    void headerStepRows_data();
    void headerStepRows();
    void roadsEmailEchoAndCancel();
    void mergeOfTheCameraStep();
    void attachPage();
    void withoutAnAccountLocalViewIsOn();
    void laterLinkKeepsTheRest();
    void signUpPage();
    void newRoadMakesTheArchiveOnAcceptance();
    void restoreRoadCodes();
    void restoreKeepsThisMachinesSettings();
    void refusedRestoreLeavesTheSettings();
    void cancelDuringAStalledFetch();
    void tooFrequentAnswersAreTriedFiveTimes();
    void copyRoad();
    void archiveManagerMovesTheDefault();
    void attachWaitsOffTheGuiThreadAndCancels();
    void archiveManagerShowsTheFolderMadeAtFinishAndDropsTicked();
    void listPageChecksOneRow();
    void newRoadStepsAndCloudAdviceFollowTheAccount();
    void archiveRepair_data();
    void archiveRepair();
};

void WizardTest::headerStepRows_data() {
    QTest::addColumn<int>("stepCount");
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("animate");
    QTest::addColumn<QStringList>("row");  // empty: no step row
    const QString w = "_white_26x26px.png", b = "_light_blue_26x26px.png";
    const QString dw = "dots_white_18x2px.png", db = "dots_light_blue_18x2px.png";
    QTest::newRow("no steps") << 0 << 0 << false << QStringList();
    QTest::newRow("above four") << 5 << 1 << false << QStringList();
    QTest::newRow("step beyond the count") << 3 << 4 << false << QStringList();
    QTest::newRow("last step") << 4 << 4 << false
                               << QStringList{"first_step" + w, dw, "second_step" + w, dw, "third_step" + w, dw,
                                              "finish" + w};
    QTest::newRow("second of four") << 4 << 2 << false
                                    << QStringList{"first_step" + w, dw, "second_step" + w, db, "third_step" + b, db,
                                                   "finish" + b};
    QTest::newRow("first of three, animated")
        << 3 << 1 << true << QStringList{"first_step" + w, dw, "second_step" + b, db, "finish" + b};
}

void WizardTest::headerStepRows() {
    QFETCH(int, stepCount);
    QFETCH(int, step);
    QFETCH(bool, animate);
    QFETCH(QStringList, row);
    SetupWizardHeaderWidget header(nullptr);
    header.init("Title", QPixmap(), stepCount, step, animate);
    header.init("Other", QPixmap(), 4, 1, false);  // built once
    QCOMPARE(header.findChildren<QLabel*>("headerTitle").size(), 1);
    QWidget* steps = header.findChild<QWidget*>("headerSteps");
    if (row.isEmpty()) {
        QVERIFY(!steps);
        return;
    }
    QVERIFY(steps);
    QStringList names;
    for (QLabel* l : steps->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) names << l->objectName();
    QCOMPARE(names, row);
    QLabel* animated = steps->findChildren<QLabel*>().value(1);
    QCOMPARE(animated->movie() != nullptr, animate);
}

void WizardTest::roadsEmailEchoAndCancel() {
    Home home;
    ApplicationSettings s;
    SetupWizard wizard(s, nullptr, nullptr);
    QCOMPARE(wizard.windowTitle(), QString("Koravel Server setup wizard"));
    // The master page's header shows the title alone.
    QWidget* master = wizard.page(SetupWizard::kMaster);
    QVERIFY(!master->findChild<QLabel*>("headerIcon"));
    QVERIFY(!master->findChild<QWidget*>("headerSteps"));

    std::deque<QString> answers{"&No", "&Yes"};
    bool stillOpen = false;
    QList<int> ids;
    const Driven d = Exec(
        wizard,
        [&](SetupWizard* w) {
            w->next();
            ids << w->currentId();
            w->next();  // nothing changed: the new configuration
            ids << w->currentId();
            w->back();
            Child<QRadioButton>(master, "restoreConfigButton")->setChecked(true);
            w->next();
            ids << w->currentId();
            w->back();
            Child<QRadioButton>(master, "copyConfigButton")->setChecked(true);
            w->next();
            ids << w->currentId();

            Edit(w, SetupWizard::kNewAccount, "emailEdit")->setText("a@example.com");
            QCOMPARE(Edit(w, SetupWizard::kPersonalize, "emailEdit")->text(), QString("a@example.com"));
            Edit(w, SetupWizard::kPersonalize, "emailEdit")->setText("b@example.com");
            QCOMPARE(Edit(w, SetupWizard::kNewAccount, "emailEdit")->text(), QString("b@example.com"));
            Edit(w, SetupWizard::kCopyToServer, "emailEdit")->setText("c@example.com");
            QCOMPARE(Edit(w, SetupWizard::kCopyNewAccount, "emailEdit")->text(), QString("c@example.com"));
            Edit(w, SetupWizard::kCopyNewAccount, "emailEdit")->setText("d@example.com");
            QCOMPARE(Edit(w, SetupWizard::kCopyToServer, "emailEdit")->text(), QString("d@example.com"));
            QCOMPARE(Edit(w, SetupWizard::kPersonalize, "emailEdit")->text(), QString("b@example.com"));

            w->reject();  // No
            stillOpen = w->isVisible();
            w->reject();  // Yes
        },
        &answers);
    QCOMPARE(ids, (QList<int>{SetupWizard::kMaster, SetupWizard::kPersonalize, SetupWizard::kRestoreStart,
                              SetupWizard::kCopyStart}));
    QVERIFY(stillOpen);
    QCOMPARE(d.result, int(QDialog::Rejected));
    QCOMPARE(d.boxes, (QStringList{"Koravel Server|Stop the setup process?", "Koravel Server|Stop the setup process?"}));
}

void WizardTest::mergeOfTheCameraStep() {
    Home home;
    auto camera = [](int id, const char* name, int dvr = -1) {
        ApplicationSettings::IpCamera c;
        if (id >= 0) c.id = utils::EntityId(id);
        if (dvr >= 0) c.dvrId = utils::EntityId(dvr);
        c.name = name;
        return c;
    };
    // As the camera step leaves the settings: channel cameras in their
    // DVR's channel maps.
    ApplicationSettings s;
    s.ipCameras = {camera(1, "A"), camera(2, "B")};
    ApplicationSettings::Dvr old;
    old.id = utils::EntityId(0);
    old.name = "Old DVR";
    old.streams[utils::EntityId(3)] = "1";
    old.channelCameras["1"] = camera(3, "C", 0);
    s.dvrs = {old};
    for (int id : {1, 2, 3, 9}) s.general.cameraIds.AddId(utils::EntityId(id));
    s.general.dvrIds.AddId(utils::EntityId(0));
    SetupWizard wizard(s, nullptr, nullptr);

    // What the camera step did: A edited, B dropped, two cameras added (one
    // with an id no initial camera has), a channel of the old DVR added, a
    // new DVR with an enabled and a disabled channel.
    ApplicationSettings* w = wizard.WorkingSettings();
    w->ipCameras = {camera(1, "A2"), camera(-1, "New1"), camera(40, "New2"), camera(3, "stray channel", 0)};
    w->dvrs[0].channelCameras["2"] = camera(9, "Ch", 0);
    ApplicationSettings::Dvr added;
    added.name = "New DVR";
    added.channelCameras["1"] = camera(-1, "X");
    added.disabledChannelCameras["2"] = camera(-1, "Y");
    w->dvrs.push_back(added);
    // The DVRs' own archives: the old DVR names an archive record the
    // settings lack, the new one has an archive URL, a third new one none.
    w->dvrs[0].archiveId = utils::EntityId(5);
    w->dvrs[0].archiveUrl = "acme-arc://old";
    w->dvrs[1].archiveUrl = "acme-arc://new";
    ApplicationSettings::Dvr bare;
    bare.name = "Bare DVR";
    w->dvrs.push_back(bare);
    const auto archivesBefore = w->archives;

    ApplicationSettings out;
    wizard.GetSettings(&out);
    QStringList cameras;
    for (const auto& c : out.ipCameras)
        cameras << QString("%1:%2:%3").arg(c.name).arg(c.id.AsInt()).arg(c.dvrId.IsValid() ? c.dvrId.AsInt() : -1);
    QCOMPARE(cameras, (QStringList{"A2:1:-1", "B:2:-1", "New1:10:-1", "New2:11:-1", "C:3:0", "Ch:9:0", "X:12:1",
                                   "Y:13:1"}));
    QCOMPARE(int(out.dvrs.size()), 3);
    QVERIFY(out.dvrs[0].channelCameras.empty() && out.dvrs[0].disabledChannelCameras.empty());
    QCOMPARE(out.dvrs[0].archiveId.AsInt(), 5);
    QCOMPARE(out.archives.at(utils::EntityId(5)).path, QString("acme-arc://old"));
    QVERIFY(!out.archives.at(utils::EntityId(5)).isDefault);
    // A fresh archive id is never the default archive's (0).
    const utils::EntityId fresh = out.dvrs[1].archiveId;
    QVERIFY(fresh.IsValid() && fresh != ApplicationSettings::kDefaultArchiveId);
    QCOMPARE(out.archives.at(fresh).path, QString("acme-arc://new"));
    QVERIFY(out.archives.at(fresh).useArchive && out.archives.at(fresh).name.isEmpty());
    QVERIFY(!out.dvrs[2].archiveId.IsValid());
    QCOMPARE(out.archives.size(), archivesBefore.size() + 2);
    QCOMPARE(out.dvrs[1].id.AsInt(), 1);
    QCOMPARE(out.dvrs[1].streams, (std::map<utils::EntityId, QString>{{utils::EntityId(12), "1"}}));
    QCOMPARE(out.dvrs[1].disabledStreams, (std::map<utils::EntityId, QString>{{utils::EntityId(13), "2"}}));
    QVERIFY(wizard.isAutostartServer());
}

void WizardTest::attachPage() {
    Home home;
    kvtest::CloudRestPeer peer(CloudState(""), false);
    ApplicationSettings s = LocalSettings(peer);
    s.profile.email = "owner@example.com";
    s.profile.serverName.clear();
    Json::Value config(Json::objectValue);
    SetupWizard wizard(s, &config, nullptr);
    std::deque<QString> answers{"OK", "OK", "&Yes"};
    const Driven d = Exec(
        wizard,
        [&](SetupWizard* w) {
            w->next();
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kPersonalize));
            QLineEdit* email = Edit(w, SetupWizard::kPersonalize, "emailEdit");
            QComboBox* name = Child<QComboBox>(w->page(SetupWizard::kPersonalize), "serverNameCombo");
            QCOMPARE(email->text(), QString("owner@example.com"));
            QVERIFY(!NextEnabled(w));  // no location yet

            // No such account (10004 from the stand-in's state, 10006
            // scripted): on to the sign-up page with the name kept, no box.
            const struct {
                const char* email;
                const char* fault;
            } missing[] = {{"nobody@example.com", nullptr}, {"owner@example.com", R"({"POST public/roster": [{"api": 10006}]})"}};
            for (const auto& m : missing) {
                if (m.fault) peer.AddFaults(m.fault);
                email->setText(m.email);
                name->setEditText("Garage");
                w->next();
                QCOMPARE(w->currentId(), int(SetupWizard::kNewAccount));
                QCOMPARE(w->WorkingSettings()->profile.serverName, QString("Garage"));
                QCOMPARE(w->WorkingSettings()->profile.uin, std::int64_t(0));
                w->back();
            }
            // Another e-mail than the stored one sends no instance id.
            QVERIFY(LastRequest(peer, "nobody%40example.com").find("instanceId") == std::string::npos);

            name->setEditText("Cellar");  // the account has a server of that name
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kPersonalize));
            peer.AddFaults(R"({"POST public/roster": [{"api": 10020, "message": "internal"}]})");
            name->setEditText("Office");
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kPersonalize));

            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kCheckCameras));
            w->reject();
        },
        &answers);
    QCOMPARE(d.boxes, (QStringList{"Koravel Server|Cannot link server to account: There is already a server named "
                                   "<b>Cellar</b>!",
                                   "Koravel Server|Cannot link server to account!",
                                   "Koravel Server|Stop the setup process?"}));
    // The stored e-mail sends the time of day as instance id and the uid.
    const std::string attach = LastRequest(peer, kRoster);
    QVERIFY(attach.find("instanceId=") != std::string::npos);
    QVERIFY(attach.find("deviceId=%7Bdev-1%7D") != std::string::npos);
    const ApplicationSettings* w = wizard.WorkingSettings();
    QVERIFY(w->profile.uin > 1000);
    QCOMPARE(w->profile.serverName, QString("Office"));
    QVERIFY(!w->profile.password.isEmpty());
    QCOMPARE(config["account"]["uin"].asInt64(), w->profile.uin);
    QCOMPARE(config["account"]["serverName"].asString(), std::string("Office"));
}

// "Use without an account" turns local view on as koravel-server's first
// start does (127.0.0.1, a free port, a random token) and goes on to the
// cameras; a second pass keeps the token. With the cloud out of reach the
// network error's box offers the same road.
void WizardTest::withoutAnAccountLocalViewIsOn() {
    Home home;
    ApplicationSettings s;
    s.general.koravelApiUrl = QString("http://127.0.0.1:%1/").arg(kvtest::FreeTcpPort());  // nothing listens
    Json::Value config(Json::objectValue);
    config["localView"]["allowedOrigins"] = "http://example.com";  // the runner's own key stays
    SetupWizard wizard(s, &config, nullptr);
    std::deque<QString> answers{"OK", "Use without an account", "&Yes"};
    std::string token;
    int port = 0;
    // The page picks its port as a first start does (8080 when free) and
    // finds it still free further on: no first start of another test may
    // take it meanwhile.
    const kvtest::FirstStartLock noFirstStartMeanwhile;
    const Driven d = Exec(
        wizard,
        [&](SetupWizard* w) {
            w->next();
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kPersonalize));
            QWidget* page = w->page(SetupWizard::kPersonalize);
            QVERIFY(!NextEnabled(w));
            Child<QPushButton>(page, "withoutAccountButton")->click();
            QCOMPARE(w->currentId(), int(SetupWizard::kCheckCameras));
            const Json::Value& lv = config["localView"];
            QCOMPARE(lv["useLocalView"].asBool(), true);
            QCOMPARE(lv["address"].asString(), std::string("127.0.0.1"));
            QCOMPARE(lv["allowedOrigins"].asString(), std::string("http://example.com"));
            token = lv["passwordHash"].asString();
            port = lv["streamerPort"].asInt();
            QVERIFY2(QRegularExpression("^[0-9a-f]{32}$").match(QString::fromStdString(token)).hasMatch(), token.c_str());
            QVERIFY(port > 0 && port < 65536);
            const ApplicationSettings::LocalView& mine = w->WorkingSettings()->localView;
            QVERIFY(mine.useLocalView);
            QCOMPARE(mine.passwordHash, token);
            QCOMPARE(int(mine.streamerPort), port);
            QCOMPARE(w->WorkingSettings()->profile.uin, std::int64_t(0));

            // Back, and the cloud asked: out of reach. OK stays on the page;
            // the box's other button takes the road without it.
            w->back();
            QCOMPARE(w->currentId(), int(SetupWizard::kPersonalize));
            Edit(w, SetupWizard::kPersonalize, "emailEdit")->setText("owner@example.com");
            Child<QComboBox>(page, "serverNameCombo")->setEditText("Garage");
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kPersonalize));
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kCheckCameras));
            QCOMPARE(config["localView"]["passwordHash"].asString(), token);  // kept
            QCOMPARE(config["localView"]["streamerPort"].asInt(), port);
            // Finish finds the port still free: kept; taken since: picked anew.
            auto* personalize = qobject_cast<SetupWizardPersonalizeServerPage*>(page);
            personalize->RepickTakenLocalViewPort();
            QCOMPARE(config["localView"]["streamerPort"].asInt(), port);
            {
                QTcpServer other;
                QVERIFY(other.listen(QHostAddress::LocalHost, quint16(port)));
                personalize->RepickTakenLocalViewPort();
            }
            QVERIFY(config["localView"]["streamerPort"].asInt() != port);
            port = config["localView"]["streamerPort"].asInt();
            token = config["localView"]["passwordHash"].asString();
            QCOMPARE(int(w->WorkingSettings()->localView.streamerPort), port);
            QCOMPARE(w->WorkingSettings()->localView.passwordHash, token);
            w->reject();
        },
        &answers);
    const QString unreachable = "Koravel Server|Cannot link server to account: Network connection error!";
    QCOMPARE(d.boxes, (QStringList{unreachable, unreachable, "Koravel Server|Stop the setup process?"}));
    // What Finish would save: local view on, with the same port and token,
    // and no account.
    ApplicationSettings out;
    wizard.GetSettings(&out);
    orv_settings::SaveSettings(out, &config);
    QCOMPARE(config["localView"]["useLocalView"].asBool(), true);
    QCOMPARE(config["localView"]["passwordHash"].asString(), token);
    QCOMPARE(config["localView"]["streamerPort"].asInt(), port);
    QCOMPARE(config["localView"]["address"].asString(), std::string("127.0.0.1"));
    QVERIFY(!config.isMember("account") || config["account"]["uin"].asInt64() == 0);
}

// A server set up without an account, linked later through the wizard:
// the account is added, its camera and local view (port, token) stay.
void WizardTest::laterLinkKeepsTheRest() {
    Home home;
    kvtest::CloudRestPeer peer(CloudState(""), false);
    Json::Value config = desktop_test::UserConfig(8095, "0123456789abcdef0123456789abcdef");
    config["account"] = Json::Value(Json::objectValue);
    config["network"]["koravelApiUrl"] = peer.BaseUrl();
    ApplicationSettings s;
    orv_settings::LoadSettings(config, &s);
    QVERIFY(s.localView.useLocalView && s.profile.uin == 0 && s.ipCameras.size() == 1);
    SetupWizard wizard(s, &config, nullptr);
    std::deque<QString> answers{"&Yes"};
    Exec(
        wizard,
        [&](SetupWizard* w) {
            FillAccountPage(w, "owner@example.com", "Garage");
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kCheckCameras));
            w->reject();
        },
        &answers);
    ApplicationSettings out;
    wizard.GetSettings(&out);
    QVERIFY(out.profile.uin > 1000);
    QCOMPARE(config["account"]["uin"].asInt64(), out.profile.uin);
    QCOMPARE(out.localView.passwordHash, std::string("0123456789abcdef0123456789abcdef"));
    QCOMPARE(int(out.localView.streamerPort), 8095);
    QCOMPARE(int(out.ipCameras.size()), 1);
    QCOMPARE(out.ipCameras[0].name, QString("Demo camera"));
    orv_settings::SaveSettings(out, &config);
    QCOMPARE(config["localView"]["address"].asString(), std::string("127.0.0.1"));
}

void WizardTest::signUpPage() {
    Home home;
    kvtest::CloudRestPeer peer(CloudState(""), false);
    ApplicationSettings s = LocalSettings(peer);
    Json::Value config(Json::objectValue);
    SetupWizard wizard(s, &config, nullptr);
    const QString closed = QString("http://127.0.0.1:%1").arg(kvtest::FreeTcpPort());
    // Mismatch; No to "Important:"; then Yes with each failure; then Yes.
    std::deque<QString> answers{"OK", "&No", "&Yes", "OK", "&Yes", "OK", "&Yes", "OK", "&Yes", "&Yes"};
    int registrationsAfterNo = -1;
    const Driven d = Exec(
        wizard,
        [&](SetupWizard* w) {
            FillAccountPage(w, "new@example.com", "Barn");
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kNewAccount));
            QWidget* page = w->page(SetupWizard::kNewAccount);
            QCOMPARE(Edit(w, SetupWizard::kNewAccount, "emailEdit")->text(), QString("new@example.com"));
            Edit(w, SetupWizard::kNewAccount, "passwordEdit")->setText("pw");
            Edit(w, SetupWizard::kNewAccount, "passwordAgainEdit")->setText("other");
            QVERIFY(!NextEnabled(w));  // the agreement is not ticked
            Child<QCheckBox>(page, "agreementCheck")->setChecked(true);
            QVERIFY(NextEnabled(w));
            w->next();  // passwords differ
            Edit(w, SetupWizard::kNewAccount, "passwordAgainEdit")->setText("pw");
            w->next();  // No to "Important:"
            registrationsAfterNo = CountRequests(peer, "public/registration");

            peer.AddFaults(R"({"POST public/registration": [{"api": 10005}, {"api": 10020}]})");
            w->next();
            w->next();
            w->WorkingSettings()->general.koravelApiUrl = closed;
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kNewAccount));
            w->WorkingSettings()->general.koravelApiUrl = Q(peer.BaseUrl());
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kCheckCameras));
            w->reject();
        },
        &answers);
    QCOMPARE(registrationsAfterNo, 0);
    QCOMPARE(d.boxes.mid(0, 5),
             (QStringList{"Koravel Server|Your passwords do not match.",
                          "Important:|Please make sure you entered your email address correctly. You won't be able to "
                          "receive notifications or manage part of your settings otherwise. Continue?",
                          d.boxes.value(2), "Koravel Server|Cannot create Koravel account: There is already an account "
                                            "with the name <b>new@example.com</b>!",
                          d.boxes.value(4)}));
    QCOMPARE(d.boxes.value(5), QString("Koravel Server|Cannot create Koravel account!"));
    QCOMPARE(d.boxes.value(7), QString("Koravel Server|Cannot create Koravel account: Network connection error!"));
    // The account exists, and the server is attached to it under the
    // location typed on the attach page.
    QVERIFY(Q(peer.State()).contains("\"new@example.com\""));
    QVERIFY(LastRequest(peer, kRoster).find("name=Barn") != std::string::npos);
    QVERIFY(wizard.WorkingSettings()->profile.uin > 1000);
    QCOMPARE(wizard.WorkingSettings()->profile.email, QString("new@example.com"));
    QCOMPARE(config["account"]["email"].asString(), std::string("new@example.com"));
}

void WizardTest::newRoadMakesTheArchiveOnAcceptance() {
    Home home;
    kvtest::CloudRestPeer peer(CloudState(""), false);
    ApplicationSettings s = LocalSettings(peer);
    s.profile.email = "owner@example.com";
    s.profile.serverName = "Attic";
    s.archives.clear();
    SetupWizard wizard(s, nullptr, nullptr);
    const QString archive = Q(home.WorkFile("archive"));
    QCOMPARE(Child<QLineEdit>(wizard.page(SetupWizard::kArchive), "pathEdit")->text(), archive);
    QVERIFY(!QDir(archive).exists());
    // The folder still to be made shows the space where it will be.
    QLabel* space = Child<QLabel>(wizard.page(SetupWizard::kArchive), "freeSpaceLabel");
    QSpinBox* size = Child<QSpinBox>(wizard.page(SetupWizard::kArchive), "sizeSpin");
    const int sizeGb = size->value();
    size->setValue(0);
    QVERIFY2(space->text().endsWith("GB available"), qPrintable(space->text()));
    // A size the disk there has no room for: that space in red (never
    // "Incorrect archive path" for a folder that is only still to be made).
    size->setValue(size->maximum());
    QVERIFY2(space->text().contains("GB available") && space->text().contains("color:#FF0000"),
             qPrintable(space->text()));
    size->setValue(sizeGb);
    // Yes to going on without any camera ticked.
    std::deque<QString> answers{"&Yes"};
    bool madeEarly = true;
    const Driven d = Exec(
        wizard,
        [&](SetupWizard* w) {
            if (!NextToFinish(w)) return;
            madeEarly = QDir(archive).exists();
            w->accept();
        },
        &answers);
    QCOMPARE(d.result, int(QDialog::Accepted));
    QVERIFY(!madeEarly);
    QVERIFY(QDir(archive).exists());
    ApplicationSettings out;
    wizard.GetSettings(&out);
    QCOMPARE(out.archives.at(ApplicationSettings::kDefaultArchiveId).path, archive);
    QVERIFY(out.archives.at(ApplicationSettings::kDefaultArchiveId).useArchive);
}

void WizardTest::restoreRoadCodes() {
    Home home;
    kvtest::CloudRestPeer peer(CloudState(ForeignConfiguration(home.dir.path())), false);
    ApplicationSettings s = LocalSettings(peer);
    SetupWizard wizard(s, nullptr, nullptr);
    const QString network = "<html><head/><body><p>Network error.</p><p>Please check your network connection.</p></body></html>";
    const QString wrong = "<html><head/><body><p>Wrong email address or password.</p><p>Please check your keyboard "
                          "layout and Caps Lock.</p></body></html>";
    const QString load = "<html><head/><body><p>Koravel Server configurations failed to load.</p></body></html>";
    const struct {
        const char* name;
        const char* password;
        const char* faults;
        bool closedPort;
        QString text;
        int picture;  // 1 the sign-in picture, 3 the failure's
    } cases[] = {
        {"wrong password at the session", "bad", nullptr, false, wrong, 1},
        {"10001 on the listing", "p", R"({"GET users/me/servers/all/configuration": [{"api": 10001}]})", false, wrong, 1},
        {"other code at the session", "p", R"({"POST public/sessions": [{"api": 10020}]})", false, network, 3},
        {"junk session reply", "p", R"({"POST public/sessions": [{"body": "<html>"}]})", false, network, 3},
        {"listing fails", "p", R"({"GET users/me/servers/all/configuration": [{"status": 500}]})", false, load, 3},
        {"no answer", "p", nullptr, true, network, 3},
    };
    std::deque<QString> answers{"&Yes"};
    const Driven d = Exec(
        wizard,
        [&](SetupWizard* w) {
            OpenRoad(w, "restoreConfigButton");
            QCOMPARE(Edit(w, SetupWizard::kRestoreStart, "emailEdit")->text(), QString("mine@example.com"));
            QVERIFY(!NextEnabled(w));  // no password
            for (const auto& c : cases) {
                if (c.faults) peer.AddFaults(c.faults);
                w->WorkingSettings()->general.koravelApiUrl =
                    c.closedPort ? QString("http://127.0.0.1:%1").arg(kvtest::FreeTcpPort()) : Q(peer.BaseUrl());
                Fetch(w, SetupWizard::kRestoreStart, "owner@example.com", c.password);
                QCOMPARE(w->currentId(), int(SetupWizard::kRestoreStart));
                QVERIFY2(Info(w, SetupWizard::kRestoreStart) == c.text, c.name);
                QVERIFY2(Child<QStackedWidget>(w->page(SetupWizard::kRestoreStart), "pictureStack")->currentIndex() ==
                             c.picture,
                         c.name);
            }
            w->WorkingSettings()->general.koravelApiUrl = Q(peer.BaseUrl());
            Fetch(w, SetupWizard::kRestoreStart, "owner@example.com", "p");
            QVERIFY2(w->currentId() == SetupWizard::kRestoreList, qPrintable(Info(w, SetupWizard::kRestoreStart)));
            QVERIFY(!NextEnabled(w));
            QTableView* table = Child<QTableView>(w->page(SetupWizard::kRestoreList), "configTable");
            QCOMPARE(table->model()->rowCount(), 1);
            QCOMPARE(table->model()->index(0, 0).data().toString(), QString("Cellar"));
            QCOMPARE(table->model()->index(0, 1).data().toString(), QString("offline"));
            w->reject();
        },
        &answers);
    // Every session that was opened (10001 on the listing, the failed
    // listing, the last fetch) was closed again.
    QCOMPARE(CountRequests(peer, "\"method\": \"DELETE\""), 3);
    QCOMPARE(d.result, int(QDialog::Rejected));

    // An account without configurations: the text says so, no table, no
    // Next.
    kvtest::CloudRestPeer empty(CloudState("", false), false);
    SetupWizard again(LocalSettings(empty), nullptr, nullptr);
    std::deque<QString> yes{"&Yes"};
    Exec(
        again,
        [&](SetupWizard* w) {
            OpenRoad(w, "copyConfigButton");
            Fetch(w, SetupWizard::kCopyStart, "owner@example.com", "p");
            QCOMPARE(w->currentId(), int(SetupWizard::kCopyList));
            QCOMPARE(Info(w, SetupWizard::kCopyList),
                     QString("<html><head/><body><p>There are no Koravel Server configurations to copy.</p></body></html>"));
            QVERIFY(!Child<QTableView>(w->page(SetupWizard::kCopyList), "configTable")->isVisible());
            QVERIFY(!NextEnabled(w));
            w->reject();
        },
        &yes);
}

void WizardTest::restoreKeepsThisMachinesSettings() {
    Home home;
    kvtest::CloudRestPeer peer(CloudState(ForeignConfiguration(home.dir.path())), false);
    const ApplicationSettings s = LocalSettings(peer);
    SetupWizard wizard(s, nullptr, nullptr);
    std::deque<QString> answers;
    const Driven d = Exec(
        wizard,
        [&](SetupWizard* w) {
            OpenRoad(w, "restoreConfigButton");
            Fetch(w, SetupWizard::kRestoreStart, "owner@example.com", "p");
            CheckRow(w, SetupWizard::kRestoreList, 0);
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kRestoreFinish));
            w->accept();
        },
        &answers);
    QCOMPARE(d.result, int(QDialog::Accepted));
    QVERIFY(d.boxes.isEmpty());
    ApplicationSettings out;
    wizard.GetSettings(&out);
    // Devices, archives and the server name come from the cloud ...
    QCOMPARE(int(out.ipCameras.size()), 1);
    QCOMPARE(out.ipCameras[0].name, QString("Cellar camera"));
    QCOMPARE(out.archives.at(ApplicationSettings::kDefaultArchiveId).path, Q(home.dir.path()));
    QCOMPARE(out.profile.serverName, QString("Cellar"));
    // ... the API, the proxy, the local view, the system section and the
    // account stay this machine's.
    QCOMPARE(out.general.koravelApiUrl, s.general.koravelApiUrl);
    QVERIFY(!out.httpProxy.useHttpProxy);
    QCOMPARE(out.localView.useLocalView, false);
    QCOMPARE(out.localView.isNetworkEnabled, false);
    QCOMPARE(out.general.cloudConfig, true);
    QCOMPARE(out.profile.uin, std::int64_t(0));
    QCOMPARE(out.profile.email, QString("mine@example.com"));
    QVERIFY(out.profile.password.isEmpty());
    QCOMPARE(out.general.geometry, s.general.geometry);
    QVERIFY(out.hwaccel.isNull());
    QVERIFY(wizard.isAutostartServer());
}

void WizardTest::refusedRestoreLeavesTheSettings() {
    Home home;
    // Online, and its archive on a folder that does not exist.
    kvtest::CloudRestPeer peer(CloudState(""), false);
    Json::Value item(Json::objectValue);
    item["format"] = "json";
    item["content"] = ForeignConfiguration(home.dir.file("missing/archive"));
    item["last_modified"] = 1700000000;
    item["server"]["name"] = "Cellar";
    item["server"]["uin"] = 77;
    item["server"]["connected"] = true;
    item["server"]["last_online"] = 1700000000;
    item["server"]["id"] = "srv-77";
    Json::Value envelope(Json::objectValue);
    envelope["success"] = true;
    envelope["response"]["items"][0] = item;
    Json::Value faults(Json::objectValue);
    for (int i = 0; i < 2; ++i) faults["GET users/me/servers/all/configuration"][i]["body"] = Json::FastWriter().write(envelope);
    peer.AddFaults(Json::FastWriter().write(faults));

    const ApplicationSettings s = LocalSettings(peer);
    SetupWizard wizard(s, nullptr, nullptr);
    // As the pages left them when built (the archive page names the
    // default archive's folder).
    const std::string before = Saved(*wizard.WorkingSettings());
    // No to the online question; Yes to it, No to the disabled archive;
    // then the new road, accepted from its first page.
    std::deque<QString> answers{"&No", "&Yes", "&No", "&Yes"};
    std::string afterRefusals;
    const Driven d = Exec(
        wizard,
        [&](SetupWizard* w) {
            OpenRoad(w, "restoreConfigButton");
            Fetch(w, SetupWizard::kRestoreStart, "owner@example.com", "p");
            QCOMPARE(w->currentId(), int(SetupWizard::kRestoreList));
            CheckRow(w, SetupWizard::kRestoreList, 0);
            w->next();
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kRestoreList));
            afterRefusals = Saved(*w->WorkingSettings());
            w->back();
            w->back();
            Child<QRadioButton>(w->page(SetupWizard::kMaster), "newConfigButton")->setChecked(true);
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kPersonalize));
            w->reject();
        },
        &answers);
    QCOMPARE(d.boxes.size(), 4);
    QVERIFY(d.boxes[0].contains("is connected to the cloud"));
    QVERIFY(d.boxes[2].contains("continue with a disabled archive"));
    QCOMPARE(afterRefusals, before);
    ApplicationSettings out;
    wizard.GetSettings(&out);
    QCOMPARE(Saved(out), before);
}

void WizardTest::cancelDuringAStalledFetch() {
    Home home;
    kvtest::CloudRestPeer peer(CloudState(""), false);
    // A stalled request, and a cloud that asks for an hour's wait.
    const char* const faults[] = {R"({"POST public/sessions": [{"stall": 12}]})",
                                  R"({"POST public/sessions": [{"api": 10016, "details": 3600}]})"};
    for (const char* fault : faults) {
        peer.AddFaults(fault);
        const int sessions = CountRequests(peer, "public/sessions");
        SetupWizard wizard(LocalSettings(peer), nullptr, nullptr);
        std::deque<QString> answers{"&Yes"};
        std::chrono::steady_clock::time_point cancelled;
        const Driven d = Exec(
            wizard,
            [&](SetupWizard* w) {
                OpenRoad(w, "restoreConfigButton");
                Edit(w, SetupWizard::kRestoreStart, "emailEdit")->setText("owner@example.com");
                Edit(w, SetupWizard::kRestoreStart, "passwordEdit")->setText("p");
                w->next();
                QVERIFY(!NextEnabled(w) && !w->button(QWizard::BackButton)->isEnabled());
                QVERIFY(QTest::qWaitFor([&] { return CountRequests(peer, "public/sessions") > sessions; }, 10000));
                QTest::qWait(300);  // the request is under way (or the wait begun)
                cancelled = std::chrono::steady_clock::now();
                w->reject();
            },
            &answers);
        // Waiting for the request would take the rest of its 12 s stall (or
        // the hour): half of that tells the two apart on a busy machine too.
        const auto took = std::chrono::steady_clock::now() - cancelled;
        QCOMPARE(d.result, int(QDialog::Rejected));
        QVERIFY2(took < std::chrono::seconds(6), fault);
    }
}

void WizardTest::tooFrequentAnswersAreTriedFiveTimes() {
    Home home;
    kvtest::CloudRestPeer peer(CloudState(""), false);
    peer.AddFaults(R"({"POST public/sessions": [{"api": 10016, "details": 0}, {"api": 10016, "details": 0},
        {"api": 10016, "details": 0}, {"api": 10016, "details": 0}, {"api": 10016, "details": 0},
        {"api": 10016, "details": 0}]})");
    SetupWizard wizard(LocalSettings(peer), nullptr, nullptr);
    std::deque<QString> answers{"&Yes"};
    Exec(
        wizard,
        [&](SetupWizard* w) {
            OpenRoad(w, "restoreConfigButton");
            Fetch(w, SetupWizard::kRestoreStart, "owner@example.com", "p");
            QCOMPARE(w->currentId(), int(SetupWizard::kRestoreStart));
            QVERIFY(Info(w, SetupWizard::kRestoreStart).contains("Network error."));
            w->reject();
        },
        &answers);
    // Five tries, each after the wait asked for and a second; the sixth
    // answer is still queued.
    QCOMPARE(CountRequests(peer, "\"path\": \"public/sessions\""), 5);
    QVERIFY(Q(peer.State()).contains("10016"));
}

void WizardTest::copyRoad() {
    Home home;
    kvtest::CloudRestPeer peer(CloudState(ForeignConfiguration(home.dir.path())), false);
    const ApplicationSettings s = LocalSettings(peer);
    SetupWizard wizard(s, nullptr, nullptr);
    std::deque<QString> answers{"OK", "OK"};
    int attachesBeforeSame = -1, attachesAfterSame = -1;
    const Driven d = Exec(
        wizard,
        [&](SetupWizard* w) {
            OpenRoad(w, "copyConfigButton");
            Fetch(w, SetupWizard::kCopyStart, "owner@example.com", "p");
            CheckRow(w, SetupWizard::kCopyList, 0);
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kCopyToServer));
            QLineEdit* email = Edit(w, SetupWizard::kCopyToServer, "emailEdit");
            QComboBox* name = Child<QComboBox>(w->page(SetupWizard::kCopyToServer), "serverNameCombo");
            QCOMPARE(email->text(), QString("mine@example.com"));
            QCOMPARE(name->currentText(), QString("Here"));
            // The list page left the working settings alone.
            QCOMPARE(w->WorkingSettings()->ipCameras.size(), size_t(0));

            attachesBeforeSame = CountRequests(peer, kRoster);
            email->setText("owner@example.com");
            name->setEditText("Cellar");
            w->next();
            attachesAfterSame = CountRequests(peer, kRoster);
            QCOMPARE(w->currentId(), int(SetupWizard::kCopyToServer));

            peer.AddFaults(R"({"POST public/roster": [{"api": 10006}, {"api": 10020}]})");
            email->setText("mine@example.com");
            name->setEditText("Copy");
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kCopyNewAccount));
            QCOMPARE(w->WorkingSettings()->profile.serverName, QString("Copy"));
            w->back();
            w->next();  // 10020
            QCOMPARE(w->currentId(), int(SetupWizard::kCopyToServer));
            // Another name than the stored one: a new device id; the same
            // e-mail: an instance id.
            name->setEditText("Copy 2");
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kCopyFinish));
            const std::string attach = LastRequest(peer, kRoster);
            QVERIFY(attach.find("deviceId=%7Bdev-1%7D") == std::string::npos);
            QVERIFY(attach.find("deviceId=%7B") != std::string::npos);
            QVERIFY(attach.find("instanceId=") != std::string::npos);
            w->accept();
        },
        &answers);
    QCOMPARE(attachesAfterSame, attachesBeforeSame);
    QCOMPARE(d.boxes, (QStringList{"Koravel Server|Cannot link server to account: The source server and destination "
                                   "server are the same!",
                                   "Koravel Server|Cannot link server to account!"}));
    QCOMPARE(d.result, int(QDialog::Accepted));
    QVERIFY(!wizard.isAutostartServer());
    ApplicationSettings out;
    wizard.GetSettings(&out);
    QCOMPARE(int(out.ipCameras.size()), 1);
    QCOMPARE(out.profile.email, QString("mine@example.com"));
    QCOMPARE(out.profile.serverName, QString("Copy 2"));
    QVERIFY(out.profile.uin > 1000 && out.profile.uin != 77);
    QVERIFY(out.profile.password != "their-secret" && !out.profile.password.isEmpty());
    QCOMPARE(out.general.geometry, s.general.geometry);
    QCOMPARE(out.general.koravelApiUrl, s.general.koravelApiUrl);
    QVERIFY(!out.localView.isNetworkEnabled);
}

void WizardTest::archiveManagerMovesTheDefault() {
    Home home;
    ApplicationSettings s;
    s.archives.clear();
    ApplicationSettings::Archive first = ApplicationSettings::Archive::DefaultArchiveSettings();
    first.id = utils::EntityId(0);
    first.isDefault = true;
    first.path = Q(home.WorkFile("archive"));
    first.sizeLimit = 1;
    first.webcamBitRate = 999;
    first.useEventLog = true;
    first.maxEventLogSize = 77;
    ApplicationSettings::Archive second = ApplicationSettings::Archive::DefaultArchiveSettings();
    second.id = utils::EntityId(5);
    second.isDefault = false;
    second.path = Q(home.dir.path());
    second.sizeLimit = 1;
    s.archives = {{first.id, first}, {second.id, second}};
    s.general.archiveIds.AddId(first.id);
    s.general.archiveIds.AddId(second.id);
    SetupWizardArchivePage page(&s, nullptr, "Archive settings", QPixmap(), 4, 3, false);
    QSpinBox* size = Child<QSpinBox>(&page, "sizeSpin");

    // Cancelled: the page's values were stored before the manager opened.
    size->setValue(3);
    {
        ModalAnswerer cancel;
        page.OpenArchiveManager();
        QCOMPARE(cancel.count, 1);
    }
    QCOMPARE(s.archives.at(first.id).sizeLimit, 3u);
    QVERIFY(s.archives.at(first.id).isDefault);

    // The second archive made the default in the manager.
    ModalAnswerer answer([&](QWidget* w) {
        if (LocalArchiveManager* manager = qobject_cast<LocalArchiveManager*>(w)) {
            QTableView* table = manager->findChild<QTableView*>();
            for (int row = 0; row < table->model()->rowCount(); ++row)
                if (table->model()->index(row, 2).data().toString() == second.path)
                    QMetaObject::invokeMethod(manager, "OnDoubleClicked", Q_ARG(QModelIndex, table->model()->index(row, 0)));
            manager->accept();
        } else if (qobject_cast<ArchiveSettings*>(w)) {
            Child<QPushButton>(w, "pbMakeDefault")->click();
            Child<QDialogButtonBox>(w, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        } else {
            ModalAnswerer::ClickButton(w, "&Yes");
        }
    });
    page.OpenArchiveManager();
    QCOMPARE(Child<QLineEdit>(&page, "pathEdit")->text(), second.path);
    const ApplicationSettings::Archive& now = s.archives.at(second.id);
    QVERIFY(now.isDefault);
    QVERIFY(!s.archives.at(first.id).isDefault);
    // The webcam recording and event-log settings went with the default.
    QCOMPARE(now.webcamBitRate, 999u);
    QVERIFY(now.useEventLog);
    QCOMPARE(now.maxEventLogSize, 77u);
    QCOMPARE(s.archives.at(first.id).webcamBitRate, 2048u);
    QVERIFY(!s.archives.at(first.id).useEventLog);
    QCOMPARE(s.archives.at(first.id).maxEventLogSize, 0u);
}

// The wizard's archive manager: the page's folder, made only at Finish, is
// shown as such and not as broken; a folder ticked for deletion there is
// handed to the owner at Finish, never deleted by the wizard itself.
void WizardTest::archiveManagerShowsTheFolderMadeAtFinishAndDropsTicked() {
    Home home;
    kvtest::CloudRestPeer peer(CloudState(""), false);
    ApplicationSettings s = LocalSettings(peer);
    s.profile.email = "owner@example.com";
    s.profile.serverName = "Attic";
    kvtest::TempDir dir;
    const std::string second = dir.file("second");
    QVERIFY(::mkdir(second.c_str(), 0755) == 0);
    kvtest::WriteFile(second + "/archive.db", "");
    ApplicationSettings::Archive other = ApplicationSettings::Archive::DefaultArchiveSettings();
    other.id = utils::EntityId(5);
    other.isDefault = false;
    other.name = "Second";
    other.path = Q(second);
    other.sizeLimit = 1;
    s.archives[other.id] = other;
    s.general.archiveIds.AddId(other.id);
    SetupWizard wizard(s, nullptr, nullptr);
    const QString archive = Q(home.WorkFile("archive"));
    QVERIFY(!QDir(archive).exists());
    auto* page = qobject_cast<SetupWizardArchivePage*>(wizard.page(SetupWizard::kArchive));
    Child<QSpinBox>(page, "sizeSpin")->setValue(1);
    QString sizeText;
    bool red = true;
    ModalAnswerer answer([&](QWidget* w) {
        if (auto* manager = qobject_cast<LocalArchiveManager*>(w)) {
            QTableView* table = manager->findChild<QTableView*>();
            for (int row = 0; row < table->model()->rowCount(); ++row) {
                const QModelIndex path = table->model()->index(row, 2);
                if (path.data().toString() == archive) {
                    sizeText = table->model()->index(row, 3).data().toString();
                    red = path.data(Qt::ForegroundRole).value<QBrush>().color() == Qt::red;
                }
                if (path.data().toString() == other.path) table->setCurrentIndex(table->model()->index(row, 1));
            }
            QTimer::singleShot(0, manager, [manager] {
                Child<QPushButton>(manager, "pbDelete")->click();
                manager->accept();
            });
        } else if (QCheckBox* remove = w->findChild<QCheckBox*>("removeCheckBox")) {
            remove->setChecked(true);
            qobject_cast<QDialog*>(w)->accept();
        } else {
            ModalAnswerer::ClickButton(w, "&Yes");
        }
    });
    page->OpenArchiveManager();
    QCOMPARE(sizeText, QString("1 GB, folder made at Finish"));
    QVERIFY(!red);
    QCOMPARE(page->RemovedArchiveFolders(), QStringList{other.path});
    QVERIFY(wizard.DroppedArchiveFolders().isEmpty());  // nothing before Finish

    std::deque<QString> answers{"&Yes"};
    const Driven d = Exec(
        wizard,
        [&](SetupWizard* w) {
            if (!NextToFinish(w)) return;
            w->accept();
        },
        &answers);
    QCOMPARE(d.result, int(QDialog::Accepted));
    QCOMPARE(wizard.DroppedArchiveFolders(), QStringList{other.path});
    QVERIFY(QFile::exists(other.path + "/archive.db"));
    ApplicationSettings out;
    wizard.GetSettings(&out);
    QCOMPARE(out.archives.count(other.id), size_t(0));
}

// The attach request of the account page runs off the GUI thread: while the
// cloud does not answer the page says that it waits, Next is off, and
// Cancel ends the wizard at once; the late answer changes nothing.
void WizardTest::attachWaitsOffTheGuiThreadAndCancels() {
    Home home;
    kvtest::CloudRestPeer peer(CloudState(""), false);
    peer.AddFaults(R"({"POST public/roster": [{"stall": 30}]})");
    ApplicationSettings s = LocalSettings(peer);
    s.profile.email = "owner@example.com";
    Json::Value config(Json::objectValue);
    SetupWizard wizard(s, &config, nullptr);
    std::deque<QString> answers{"&Yes"};
    bool waitShown = false, nextOff = false, typingOff = false;
    QElapsedTimer cancelled;
    const Driven d = Exec(
        wizard,
        [&](SetupWizard* w) {
            w->next();
            w->next();
            QCOMPARE(w->currentId(), int(SetupWizard::kPersonalize));
            Child<QComboBox>(w->page(SetupWizard::kPersonalize), "serverNameCombo")->setEditText("Office");
            QTimer::singleShot(0, w, [&, w] {
                QVERIFY(QTest::qWaitFor([&] { return CountRequests(peer, kRoster) == 1; }, 30000));
                QCoreApplication::processEvents();
                waitShown = Child<QLabel>(w->page(SetupWizard::kPersonalize), "waitLabel")->isVisible();
                nextOff = !NextEnabled(w);
                typingOff = Edit(w, SetupWizard::kPersonalize, "emailEdit")->isReadOnly();
                cancelled.start();
                w->button(QWizard::CancelButton)->click();
            });
            w->next();  // returns once the wizard has gone
        },
        &answers);
    QVERIFY(waitShown && nextOff && typingOff);
    QVERIFY2(cancelled.elapsed() < kvtest::Scaled(std::chrono::seconds(5)).count(),
             qPrintable(QString("%1 ms").arg(cancelled.elapsed())));
    QCOMPARE(d.result, int(QDialog::Rejected));
    QCOMPARE(d.boxes, QStringList{"Koravel Server|Stop the setup process?"});
    QCOMPARE(wizard.WorkingSettings()->profile.uin, std::int64_t(0));
    QVERIFY(!config.isMember("account"));
}

// The new configuration's step marks count on from the account page (the
// camera steps are the second), and the archive page recommends the cloud
// archive only to a server linked to an account.
void WizardTest::newRoadStepsAndCloudAdviceFollowTheAccount() {
    Home home;
    const auto currentStep = [](QWidget* page) {
        int white = 0;
        for (QLabel* l : Child<QWidget>(page, "headerSteps")->findChildren<QLabel*>())
            if (l->objectName().endsWith("_step_white_26x26px.png")) ++white;
        return white;
    };
    for (const long long uin : {0LL, 5LL}) {
        ApplicationSettings s;
        s.profile.uin = uin;
        SetupWizard wizard(s, nullptr, nullptr);
        QCOMPARE(currentStep(wizard.page(SetupWizard::kPersonalize)), 1);
        QCOMPARE(currentStep(wizard.page(SetupWizard::kCheckCameras)), 2);
        QCOMPARE(currentStep(wizard.page(SetupWizard::kCameraList)), 2);
        wizard.setStartId(SetupWizard::kArchive);
        wizard.show();
        wizard.restart();
        QCOMPARE(Child<QWidget>(wizard.page(SetupWizard::kArchive), "cloudArchiveFooter")->isVisibleTo(&wizard), uin > 0);
    }
}

void WizardTest::listPageChecksOneRow() {
    Home home;
    ApplicationSettings s;
    SetupWizardConfigListPage page(&s, nullptr, 10, "Title", QPixmap(), 3, 2, false);
    ConfigurationInfoList configs(2);
    configs[0].serverName = "First";
    configs[1].serverName = "Second";
    configs[1].connected = true;
    page.setConfigs(configs);
    QStandardItemModel* model = qobject_cast<QStandardItemModel*>(Child<QTableView>(&page, "configTable")->model());
    QCOMPARE(model->index(1, 1).data().toString(), QString("online"));
    QVERIFY(!page.isComplete());
    page.onSelected(model->index(0, 2));  // a click anywhere on the row
    QVERIFY(page.isComplete());
    page.onSelected(model->index(1, 0));
    QCOMPARE(model->item(0, 0)->checkState(), Qt::Unchecked);
    QCOMPARE(page.currentConfig().serverName, std::string("Second"));
    model->item(1, 0)->setCheckState(Qt::Unchecked);
    QVERIFY(!page.isComplete());
    QVERIFY(page.currentConfig().serverName.empty());
}

void WizardTest::archiveRepair_data() {
    QTest::addColumn<QString>("folder");  // below the test's folder; "" for the folder itself
    QTest::addColumn<unsigned>("sizeGb");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("repaired");
    QTest::addColumn<bool>("movedToWorkDirectory");
    QTest::newRow("usable") << "" << 1u << false << false << false;
    QTest::newRow("missing folder") << "missing/archive" << 1u << false << true << true;
    QTest::newRow("too large, restore") << "" << 4000000000u << false << true << false;
    QTest::newRow("too large, copy") << "" << 4000000000u << true << true << true;
}

void WizardTest::archiveRepair() {
    QFETCH(QString, folder);
    QFETCH(unsigned, sizeGb);
    QFETCH(bool, copy);
    QFETCH(bool, repaired);
    QFETCH(bool, movedToWorkDirectory);
    Home home;
    const QString path = folder.isEmpty() ? Q(home.dir.path()) : Q(home.dir.file(folder.toStdString()));
    ApplicationSettings s;
    s.archives.clear();
    ApplicationSettings::Archive a = ApplicationSettings::Archive::DefaultArchiveSettings();
    a.id = utils::EntityId(3);
    a.isDefault = false;  // no default: the first archive becomes it
    a.path = path;
    a.sizeLimit = sizeGb;
    a.useArchive = true;
    s.archives[a.id] = a;
    QCOMPARE(RepairArchives(&s, copy), repaired);
    const ApplicationSettings::Archive& after = s.archives.at(a.id);
    QVERIFY(after.isDefault && after.isLocal);
    QCOMPARE(after.useArchive, !repaired);
    QCOMPARE(after.path, movedToWorkDirectory ? Q(home.WorkFile("archive")) : path);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    WizardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "wizard_test.moc"
