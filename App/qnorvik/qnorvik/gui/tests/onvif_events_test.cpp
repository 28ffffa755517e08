// The ONVIF custom events editor and its one-event dialog: the known-values
// table read from a schema file (well-formed, truncated, with a DTD,
// missing, too large); the event dialog filled from a record, its result
// and its refusals; and the editor against the ONVIF device simulator
// (tests/support/peers/onvif_device.py, which checks the WS-Security digest
// of every request): the default entry, per-channel entries, red entries,
// Update, Reset, an event added through the search box, a 401, a garbage
// answer and a dialog closed while its query waits on a slow camera. Then
// through the server: an event made in the editor of a camera's device
// dialog and saved to "camcored.config" makes koravel-server record when the
// simulator raises that event.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QComboBox>
#include <QElapsedTimer>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QAbstractItemView>
#include <QCompleter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/onvif_device.h>

#include "desktop_kit.h"
#include "device_settings/DeviceSettingsDialog.h"
#include "device_settings/MotionDetectorPage.h"
#include "device_settings/OnvifCustomEventsDialog.h"
#include "device_settings/OnvifEventSettings.h"
#include "device_settings/OnvifEventsMessageSender.h"
#include "device_settings/OnvifOutputWidget.h"
#include "qnorvik/settings_io.h"
#include "startup/Resources.h"

using desktop_test::ModalAnswerer;
using desktop_test::ParseJson;

namespace {

template <class T>
T* Child(QObject* w, const char* name) {
    T* c = w->findChild<T*>(QLatin1String(name));
    if (!c) qFatal("no child %s", name);
    return c;
}

// A camera that announces the motion alarm (the one built-in motion topic
// it has), a digital input, a processor load without known values and an
// event without data items (which the editor leaves out).
const char kCamera[] = R"({"users": {"admin": "secret"}, "eventTopics": [
  {"topic": "tns1:VideoSource/MotionAlarm", "source": {"Source": "tt:ReferenceToken"}, "data": {"State": "xs:boolean"}},
  {"topic": "tns1:Device/Trigger/DigitalInput", "source": {"InputToken": "tt:ReferenceToken"},
   "data": {"LogicalState": "xs:boolean"}},
  {"topic": "tns1:Monitoring/ProcessorUsage", "source": {"Token": "tt:ReferenceToken"}, "data": {"Value": "xs:float"}},
  {"topic": "tns1:Device/HardwareFailure/StorageFailure", "source": {"Token": "tt:ReferenceToken"}, "data": {}}
]})";

// A recorder: the motion alarm names its channel by a video source token
// and by a video source configuration token; an audio source token and a
// plain "Source" on another topic.
const char kRecorder[] = R"({"users": {"admin": "secret"}, "eventTopics": [
  {"topic": "tns1:VideoSource/MotionAlarm",
   "source": {"VideoSourceToken": "tt:ReferenceToken", "VideoSourceConfigurationToken": "tt:ReferenceToken"},
   "data": {"State": "xs:boolean"}},
  {"topic": "tns1:AudioAnalytics/Audio/DetectedSound", "source": {"AudioSourceToken": "tt:ReferenceToken"},
   "data": {"IsSoundDetected": "xs:boolean"}},
  {"topic": "tns1:Device/Trigger/DigitalInput", "source": {"Source": "tt:ReferenceToken"},
   "data": {"LogicalState": "xs:boolean"}}
]})";

utils::StringPairList Login(const kvtest::OnvifDevice& camera, const std::string& password = "secret") {
    utils::StringPairList p;
    p.AddValue("host", "127.0.0.1");
    p.AddValue("http_port", std::to_string(camera.port()));
    p.AddValue("specific_use_https", "0");
    p.AddValue("username", "admin");
    p.AddValue("password", password);
    return p;
}

// Counts a signal emitted on the worker's thread, under a mutex: a
// QSignalSpy appends there and is read here with nothing the thread
// checker sees between them.
class WorkerSignalCount {
public:
    template <typename Signal>
    WorkerSignalCount(OnvifEventsMessageSender* sender, Signal signal) {
        QObject::connect(sender, signal, &context_, [this] {
            std::lock_guard<std::mutex> guard(lock_);
            ++count_;
        }, Qt::DirectConnection);
    }
    int count() const {
        std::lock_guard<std::mutex> guard(lock_);
        return count_;
    }

private:
    mutable std::mutex lock_;
    int count_ = 0;
    QObject context_;
};

// The editor on a camera, with the worker's two signals counted.
struct Editor {
    Editor(const Json::Value& events, const utils::StringPairList& login, bool perChannel = false)
        : dialog(new OnvifCustomEventsDialog(events, login, perChannel, nullptr)),
          sender(dialog->findChild<OnvifEventsMessageSender*>()),
          ok(sender, &OnvifEventsMessageSender::SendMessageOk),
          err(sender, &OnvifEventsMessageSender::SendMessageErr) {}
    ~Editor() { delete dialog; }

    // Waits for the n-th answer of a query, then lets the dialog take it.
    // The wait leaves the events alone: the dialog takes an answer, and
    // after its first result starts the live monitor (which asks the camera
    // for its event properties too), only once they run again. What the
    // camera was asked until then, counted in queriesAtAnswer, is the
    // editor's own queries.
    bool WaitAnswers(int n, const kvtest::OnvifDevice* camera = nullptr) {
        QDeadlineTimer deadline(20000);
        while (ok.count() + err.count() < n || sender->isRunning()) {
            if (deadline.hasExpired()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (camera) queriesAtAnswer = camera->CountOps("GetEventProperties");
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return true;
    }
    QStringList Rows() const {
        QStringList out;
        const QAbstractItemModel* m = Child<QListView>(dialog, "lvUsedEvents")->model();
        for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, 0).data().toString();
        return out;
    }
    QStandardItem* Row(int r) const {
        return static_cast<QStandardItemModel*>(Child<QListView>(dialog, "lvUsedEvents")->model())->item(r);
    }
    QStringList Offered() const {
        QStringList out;
        const QComboBox* box = Child<QComboBox>(dialog, "cbSearchEvent");
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    }

    OnvifCustomEventsDialog* dialog;
    OnvifEventsMessageSender* sender;
    WorkerSignalCount ok;
    WorkerSignalCount err;
    int queriesAtAnswer = -1;
};

const QString kUnsupported =
    QStringLiteral("This event is not supported by the device, device settings may have been changed.");

}  // namespace

class OnvifEventsTest : public QObject {
    Q_OBJECT

private slots:
    void schemaReaderTakesCompletedSimpleTypes_data();
    void schemaReaderTakesCompletedSimpleTypes();
    void schemaFileMissingOrTooLargeLeavesBooleanAndOneLogLine();
    void eventSettingsFilledFromRecord_data();
    void eventSettingsFilledFromRecord();
    void eventSettingsRefusesIncompleteEvents_data();
    void eventSettingsRefusesIncompleteEvents();
    void editorListsTheDefaultEntryAndEveryAnnouncedTopic();
    void editorPerChannelMakesOneEntryPerVideoSource();
    void editorMarksEntriesTheCameraNoLongerAnnounces();
    void editorUpdateAndReset();
    void editorAddsAnEventThroughTheSettingsDialog();
    void editorContextMenuAndMonitorProposals();
    void editorGarbageEventAnswerGivesAnEmptyDescription();
    void editorClosedDuringASlowQueryLeavesTheWorkerToEnd();
    void eventMadeInTheEditorRecordsThroughTheServer();
};

void OnvifEventsTest::schemaReaderTakesCompletedSimpleTypes_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("table");  // "name=v1,v2;name=..."
    QTest::addColumn<bool>("ok");
    const QByteArray head = R"(<?xml version="1.0"?><xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">)";
    const QByteArray relay = R"(<xs:simpleType name="RelayMode"><xs:restriction base="xs:string">)"
                             R"(<xs:enumeration value="Monostable"/><xs:enumeration value="Bistable"/>)"
                             R"(</xs:restriction></xs:simpleType>)";
    QTest::newRow("types with values, a type without, a repeated name")
        << head + relay + R"(<xs:simpleType name="Name"><xs:restriction base="xs:string"/></xs:simpleType>)"
                          R"(<xs:complexType name="C"><xs:enumeration value="not in a simple type"/></xs:complexType>)"
                          R"(<xs:simpleType name="RelayMode"><xs:restriction><xs:enumeration value="Other"/>)"
                          R"(</xs:restriction></xs:simpleType></xs:schema>)"
        << "RelayMode=Monostable,Bistable" << true;
    QTest::newRow("cut inside a simple type: the ones before stay")
        << head + relay + R"(<xs:simpleType name="Cut"><xs:restriction><xs:enumeration value="A"/>)"
        << "RelayMode=Monostable,Bistable" << false;
    QTest::newRow("broken after a simple type")
        << head + relay + "<broken attr=>" << "RelayMode=Monostable,Bistable" << false;
    QTest::newRow("a DTD is refused before any entity is read")
        << QByteArray(R"(<?xml version="1.0"?><!DOCTYPE s [<!ENTITY e SYSTEM "http://127.0.0.1:9/x">]><s>)") + relay +
               "</s>"
        << "" << false;
    QTest::newRow("garbage") << QByteArray("\x00\xff<<<&", 6) << "" << false;
    QTest::newRow("empty") << QByteArray() << "" << false;
}

void OnvifEventsTest::schemaReaderTakesCompletedSimpleTypes() {
    QFETCH(QByteArray, xml);
    QFETCH(QString, table);
    QFETCH(bool, ok);
    OnvifKnownValues read;
    QString error;
    QCOMPARE(ReadOnvifSimpleTypes(xml, &read, &error), ok);
    QCOMPARE(error.isEmpty(), ok);
    QStringList got;
    for (const auto& t : read) {
        QStringList values;
        for (const std::string& v : t.second) values << QString::fromStdString(v);
        got << QString::fromStdString(t.first) + "=" + values.join(',');
    }
    QCOMPARE(got.join(';'), table);
}

void OnvifEventsTest::schemaFileMissingOrTooLargeLeavesBooleanAndOneLogLine() {
    kvtest::TempDir dir;
    const std::string big = dir.file("big.xsd");
    kvtest::WriteFile(big, std::string(static_cast<size_t>(kOnvifSchemaMaxBytes) + 1, ' '));
    const std::string schema = dir.file("schema.xsd");
    kvtest::WriteFile(schema, R"(<s><simpleType name="boolean"><enumeration value="0"/></simpleType>)"
                              R"(<simpleType name="Mode"><enumeration value="a"/></simpleType></s>)");
    struct Case {
        std::string path;
        const char* error;  // part of the one log line; none when empty
        std::map<std::string, std::vector<std::string>> table;
    };
    const std::vector<Case> cases = {
        {dir.file("missing.xsd"), "cannot open configuration file: `", {{"boolean", {"true", "false"}}}},
        {big, "larger than", {{"boolean", {"true", "false"}}}},
        {schema, "", {{"boolean", {"true", "false"}}, {"Mode", {"a"}}}},
    };
    for (const Case& c : cases) {
        kvtest::LogCapture log({"qnorvik"});
        QCOMPARE(LoadOnvifKnownValues(QString::fromStdString(c.path)), c.table);
        const std::vector<std::string> lines = log.Lines(orvlog::Error);
        if (!*c.error) {
            QVERIFY2(lines.empty(), c.path.c_str());
            continue;
        }
        QCOMPARE(lines.size(), size_t(1));
        QVERIFY2(lines[0].find("Couldn't parse xml file \"onvif_schema_ver10.xsd\"") == 0, lines[0].c_str());
        QVERIFY2(lines[0].find(c.error) != std::string::npos, lines[0].c_str());
    }
    // The file the program ships in its resource folder reads whole.
    kvtest::LogCapture log({"qnorvik"});
    const OnvifKnownValues shipped =
        LoadOnvifKnownValues(GetDiskResourceDirectory() + QLatin1Char('/') + QLatin1String(kOnvifSchemaFileName));
    QVERIFY(log.Lines(orvlog::Error).empty());
    QCOMPARE(shipped.at("RelayLogicalState"), (std::vector<std::string>{"active", "inactive"}));
    QCOMPARE(shipped.at("MoveStatus"), (std::vector<std::string>{"IDLE", "MOVING", "UNKNOWN"}));
    QCOMPARE(shipped.at("boolean"), (std::vector<std::string>{"true", "false"}));
}

void OnvifEventsTest::eventSettingsFilledFromRecord_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("dataName");
    QTest::addColumn<QString>("dataValue");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("shownRepeat");
    QTest::addColumn<QString>("shownType");
    QTest::addColumn<QString>("values");  // the value list, or "edit:<text>" for the free field
    QTest::addColumn<QString>("resultValue");
    QTest::newRow("new event named after its topic, boolean item")
        << "" << "ON" << "sound" << "IsMotion" << "false" << "Motion" << "On" << "Sound" << "true,false" << "false";
    QTest::newRow("value not among the known ones: the first")
        << "Mine" << "sometimes" << "" << "IsMotion" << "maybe" << "Mine" << "Auto" << "Alarm" << "true,false"
        << "true";
    QTest::newRow("type without known values: free input")
        << "Load" << "off" << "motion" << "Value" << "75.5" << "Load" << "Off" << "Motion" << "edit:75.5" << "75.5";
    QTest::newRow("relay state: the values of the schema file in the resource folder")
        << "Relay" << "auto" << "motion" << "LogicalState" << "inactive" << "Relay" << "Auto" << "Motion"
        << "active,inactive" << "inactive";
    QTest::newRow("data item not announced: the first one stays")
        << "X" << "auto" << "bogus" << "Gone" << "1" << "X" << "Auto" << "Alarm" << "true,false" << "true";
}

void OnvifEventsTest::eventSettingsFilledFromRecord() {
    QFETCH(QString, name);
    QFETCH(QString, repeat);
    QFETCH(QString, type);
    QFETCH(QString, dataName);
    QFETCH(QString, dataValue);
    QFETCH(QString, shownName);
    QFETCH(QString, shownRepeat);
    QFETCH(QString, shownType);
    QFETCH(QString, values);
    QFETCH(QString, resultValue);
    OnvifEventSettings::Settings s;
    s.name = name;
    s.topic = QStringLiteral("RuleEngine/CellMotionDetector/Motion");
    s.repeat = repeat;
    s.type = type;
    s.dataName = dataName;
    s.dataValue = dataValue;
    s.channelSource = QStringLiteral("VideoSourceConfigurationToken");
    s.channelType = QStringLiteral("VideoSourceConfiguration");
    s.availableData = {{QStringLiteral("IsMotion"), QStringLiteral("boolean")},
                       {QStringLiteral("LogicalState"), QStringLiteral("RelayLogicalState")},
                       {QStringLiteral("Value"), QStringLiteral("float")}};
    OnvifEventSettings dialog(s, false, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("ONVIF event settings"));
    QCOMPARE(Child<QLineEdit>(&dialog, "leHumanName")->text(), shownName);
    QCOMPARE(Child<QComboBox>(&dialog, "cbRepeate")->currentText(), shownRepeat);
    QCOMPARE(Child<QComboBox>(&dialog, "cbType")->currentText(), shownType);
    QVERIFY(Child<QWidget>(&dialog, "lWarning")->isHidden());
    auto* list = Child<QComboBox>(&dialog, "cbDataValue");
    auto* edit = Child<QLineEdit>(&dialog, "leDataValue");
    if (values.startsWith("edit:")) {
        QVERIFY(list->isHidden() && !edit->isHidden());
        QCOMPARE(edit->text(), values.mid(5));
    } else {
        QVERIFY(!list->isHidden() && edit->isHidden());
        QStringList offered;
        for (int i = 0; i < list->count(); ++i) offered << list->itemText(i);
        QCOMPARE(offered.join(','), values);
    }
    const OnvifEventSettings::Settings r = dialog.GetResult();
    QCOMPARE(r.name, shownName);
    QCOMPARE(r.repeat, shownRepeat.toLower());
    QCOMPARE(r.type, shownType.toLower());
    QCOMPARE(r.dataValue, resultValue);
    QCOMPARE(r.channelSource, s.channelSource);
    QCOMPARE(r.channelType, s.channelType);
    QVERIFY(r.availableData == s.availableData);
}

void OnvifEventsTest::eventSettingsRefusesIncompleteEvents_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withData");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("box");  // the refusal, or empty when it closes
    QTest::newRow("empty name") << "" << true << "1" << "Please enter the name.";
    QTest::newRow("no data item") << "N" << false << "1" << "Unknown data.";
    QTest::newRow("free value empty") << "N" << true << "" << "The data value is empty, please enter the valid data value.";
    QTest::newRow("a name of spaces passes") << "  " << true << "1" << "";
}

void OnvifEventsTest::eventSettingsRefusesIncompleteEvents() {
    QFETCH(QString, name);
    QFETCH(bool, withData);
    QFETCH(QString, value);
    QFETCH(QString, box);
    OnvifEventSettings::Settings s;
    s.topic = QStringLiteral("Monitoring/ProcessorUsage");
    if (withData) s.availableData = {{QStringLiteral("Value"), QStringLiteral("float")}};
    s.dataName = QStringLiteral("Value");
    OnvifEventSettings dialog(s, true, nullptr);
    QVERIFY(!Child<QWidget>(&dialog, "lWarning")->isHidden());
    Child<QLineEdit>(&dialog, "leHumanName")->setText(name);
    Child<QLineEdit>(&dialog, "leDataValue")->setText(value);
    ModalAnswerer answerer;
    dialog.done(QDialog::Accepted);
    // A refusal shows its box and leaves the dialog's result unset.
    QCOMPARE(dialog.result(), box.isEmpty() ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(answerer.texts, box.isEmpty() ? QStringList() : QStringList{"Koravel Server|" + box});
}

void OnvifEventsTest::editorListsTheDefaultEntryAndEveryAnnouncedTopic() {
    kvtest::OnvifDevice camera(kCamera);
    ModalAnswerer answerer;
    Editor e(Json::Value(Json::arrayValue), Login(camera));
    QCOMPARE(e.dialog->windowTitle(), QStringLiteral("Events"));
    QVERIFY(!Child<QComboBox>(e.dialog, "cbSearchEvent")->isEnabled());
    QCOMPARE(camera.CountOps("GetEventProperties"), 0);  // not before the first show
    e.dialog->show();
    QVERIFY(e.WaitAnswers(1, &camera));
    QCOMPARE(e.ok.count(), 1);
    QCOMPARE(e.Rows(), QStringList{"MotionAlarm"});
    QCOMPARE(e.Row(0)->checkState(), Qt::Checked);
    QCOMPARE(e.Offered(), (QStringList{"Device/Trigger/DigitalInput", "Monitoring/ProcessorUsage",
                                       "VideoSource/MotionAlarm"}));
    QVERIFY(Child<QComboBox>(e.dialog, "cbSearchEvent")->isEnabled());
    QVERIFY(answerer.texts.isEmpty());  // no success box after the automatic query
    const Json::Value events = e.dialog->GetEvents();
    QCOMPARE(events.size(), 1u);
    QCOMPARE(events[0], ParseJson(R"({"topic": "VideoSource/MotionAlarm", "use": "true", "repeat": "auto",
        "type": "motion", "data": {"name": "State", "activeValue": "true"},
        "availableData": {"State": "boolean"}, "sources": {"Source": "ReferenceToken"}})"));
    // One query, signed: the simulator refuses an unsigned one.
    QCOMPARE(e.queriesAtAnswer, 1);

    // Return in the search box and Escape neither accept nor close;
    // Control+Space opens the completions.
    auto* search = Child<QComboBox>(e.dialog, "cbSearchEvent");
    search->setFocus();
    QTest::keyClick(search->lineEdit(), Qt::Key_Return);
    QTest::keyClick(search->lineEdit(), Qt::Key_Enter);
    QTest::keyClick(e.dialog, Qt::Key_Escape);
    QVERIFY(e.dialog->isVisible());
    QCOMPARE(e.dialog->result(), int(QDialog::Rejected));
    QCOMPARE(search->count(), 3);
    QTest::keyClick(search->lineEdit(), Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(QTest::qWaitFor([&] { return search->completer()->popup()->isVisible(); }, 5000));
    search->completer()->popup()->hide();

    // The monitor started with the first result: the alarm the camera
    // raises makes its list row pulse.
    QVERIFY(QTest::qWaitFor([&] { return camera.CountOps("PullMessages") >= 1; }, 20000));
    QVERIFY(e.Row(0)->data(Qt::DecorationRole).isNull());
    camera.Notify(R"([{"topic": "tns1:VideoSource/MotionAlarm", "source": {"Source": "VS_1"},
        "data": {"State": "true"}}])");
    QVERIFY(QTest::qWaitFor([&] { return !e.Row(0)->data(Qt::DecorationRole).value<QPixmap>().isNull(); }, 20000));
}

void OnvifEventsTest::editorPerChannelMakesOneEntryPerVideoSource() {
    kvtest::OnvifDevice recorder(kRecorder);
    ModalAnswerer answerer;
    Editor e(Json::Value(), Login(recorder), true);
    e.dialog->show();
    QVERIFY(e.WaitAnswers(1));
    // The alarm twice (its two video source items in byte order), the input
    // once (a plain "Source"), the sound never (an audio source).
    QCOMPARE(e.Offered(), (QStringList{"Device/Trigger/DigitalInput", "VideoSource/MotionAlarm",
                                       "VideoSource/MotionAlarm"}));
    const Json::Value events = e.dialog->GetEvents();
    QCOMPARE(events.size(), 1u);
    QCOMPARE(events[0]["channelId"], ParseJson(R"({"type": "VideoSourceConfiguration",
                                                  "source": "VideoSourceConfigurationToken"})"));
    QCOMPARE(events[0]["use"].asString(), std::string("true"));
}

void OnvifEventsTest::editorMarksEntriesTheCameraNoLongerAnnounces() {
    kvtest::OnvifDevice camera(kCamera);
    const Json::Value configured = ParseJson(R"([
        {"topic": "VideoSource/MotionAlarm", "name": "Alarm <b>one</b>", "use": true, "data": {"name": "State"}},
        {"topic": "Gone/Topic", "use": "false", "data": {"name": "State"}}])");
    struct Case {
        const char* name;
        std::string password;
        bool red;
        const char* box;
    };
    const std::vector<Case> cases = {
        {"announced", "secret", true, ""},
        {"refused login (the simulator's fault)", "wrong", false,
         "ONVIF service is unavailable or device settings are incorrect."},
    };
    for (const Case& c : cases) {
        ModalAnswerer answerer;
        Editor e(configured, Login(camera, c.password));
        e.dialog->show();
        QVERIFY2(e.WaitAnswers(1), c.name);
        QCOMPARE(e.Rows(), (QStringList{"Alarm <b>one</b>", "Topic"}));
        QCOMPARE(e.Row(0)->checkState(), Qt::Checked);
        QCOMPARE(e.Row(1)->checkState(), Qt::Unchecked);
        QVERIFY2(e.Row(0)->toolTip().isEmpty(), c.name);
        QCOMPARE(e.Row(1)->toolTip(), c.red ? kUnsupported : QString());
        QCOMPARE(e.Row(1)->foreground().color() == Qt::red, c.red);
        QCOMPARE(e.dialog->GetEvents(), configured);  // nothing replaced, also after a failure
        QCOMPARE(answerer.texts, *c.box ? QStringList{QStringLiteral("Koravel Server|") + c.box} : QStringList());
        QCOMPARE(Child<QComboBox>(e.dialog, "cbSearchEvent")->isEnabled(), c.red);
    }
}

void OnvifEventsTest::editorUpdateAndReset() {
    kvtest::OnvifDevice camera(kCamera);
    camera.SetMode(R"({"status": 401})");
    QStringList answers;  // what the next message boxes are answered
    ModalAnswerer answerer([&](QWidget* w) {
        ModalAnswerer::ClickButton(w, answers.isEmpty() ? QString() : answers.takeFirst());
    });
    Editor e(ParseJson(R"([{"topic": "Device/Trigger/DigitalInput", "use": "true", "data": {"name": "LogicalState"}}])"),
             Login(camera));
    e.dialog->show();
    QVERIFY(e.WaitAnswers(1));
    QCOMPARE(e.err.count(), 1);
    QCOMPARE(answerer.texts,
             QStringList{"Koravel Server|ONVIF service is unavailable or device settings are incorrect."});

    // Reset before any successful query: answered No nothing changes, Yes empties.
    auto* reset = Child<QPushButton>(e.dialog, "pbReset");
    answers = QStringList{"&No"};
    reset->click();
    QCOMPARE(e.Rows(), QStringList{"DigitalInput"});
    answers = QStringList{"&Yes"};
    reset->click();
    QCOMPARE(e.dialog->GetEvents(), Json::Value(Json::arrayValue));

    // A slow Update: a second press while it runs asks nothing more; its
    // success is told, and (the automatic query having failed) it is the
    // first result: the list takes the default entry.
    camera.SetMode(R"({"delayOps": {"GetEventProperties": 1500}})");
    answerer.texts.clear();
    auto* update = Child<QPushButton>(e.dialog, "pbUpdate");
    update->click();
    QVERIFY(!Child<QComboBox>(e.dialog, "cbSearchEvent")->isEnabled());
    update->click();
    QVERIFY(e.WaitAnswers(2, &camera));
    QVERIFY(QTest::qWaitFor([&] { return !answerer.texts.isEmpty(); }, 5000));
    QCOMPARE(answerer.texts, QStringList{"Koravel Server|ONVIF events updated successfully"});
    QCOMPARE(e.queriesAtAnswer, 1);
    QCOMPARE(e.Rows(), QStringList{"MotionAlarm"});

    // Reset after the camera answered: the announced defaults, taken whole.
    Child<QComboBox>(e.dialog, "cbSearchEvent")->setEditText(QString());
    e.Row(0)->setCheckState(Qt::Unchecked);
    QCOMPARE(e.dialog->GetEvents()[0]["use"].asString(), std::string("false"));
    answers = QStringList{"&Yes"};
    reset->click();
    QCOMPARE(e.dialog->GetEvents()[0]["use"].asString(), std::string("true"));
    QCOMPARE(e.dialog->GetEvents()[0]["sources"], ParseJson(R"({"Source": "ReferenceToken"})"));
}

void OnvifEventsTest::editorAddsAnEventThroughTheSettingsDialog() {
    kvtest::OnvifDevice camera(kCamera);
    QString settingsTitle;
    ModalAnswerer answerer([&](QWidget* w) {
        if (auto* settings = qobject_cast<OnvifEventSettings*>(w)) {
            settingsTitle = settings->windowTitle();
            Child<QLineEdit>(settings, "leHumanName")->setText(QStringLiteral("Door"));
            Child<QComboBox>(settings, "cbType")->setCurrentText(QStringLiteral("Alarm"));
            Child<QComboBox>(settings, "cbDataValue")->setCurrentText(QStringLiteral("false"));
            Child<QDialogButtonBox>(settings, "buttonBox")->button(QDialogButtonBox::Ok)->click();
            return;
        }
        ModalAnswerer::ClickButton(w, QString());
    });
    Editor e(Json::Value(), Login(camera));
    e.dialog->show();
    QVERIFY(e.WaitAnswers(1));
    auto* search = Child<QComboBox>(e.dialog, "cbSearchEvent");
    search->setEditText(QStringLiteral("No/Such/Topic"));
    Child<QPushButton>(e.dialog, "pbAddEvent")->click();
    QCOMPARE(answerer.texts, QStringList{"Koravel Server|Incorrect event topic name, please choose correct event."});
    QCOMPARE(e.Rows(), QStringList{"MotionAlarm"});

    search->setEditText(QStringLiteral("Device/Trigger/DigitalInput"));
    Child<QPushButton>(e.dialog, "pbAddEvent")->click();
    QCOMPARE(settingsTitle, QStringLiteral("ONVIF event settings"));
    QCOMPARE(e.Rows(), (QStringList{"MotionAlarm", "Door"}));
    QCOMPARE(e.dialog->GetEvents()[1], ParseJson(R"({"name": "Door", "topic": "Device/Trigger/DigitalInput",
        "repeat": "auto", "type": "alarm", "data": {"name": "LogicalState", "activeValue": "false"},
        "availableData": {"LogicalState": "boolean"}, "use": true})"));

    // Saved again under the same topic: replaced in place, its "use" kept.
    e.Row(1)->setCheckState(Qt::Unchecked);
    Child<QPushButton>(e.dialog, "pbAddEvent")->click();
    QCOMPARE(e.dialog->GetEvents().size(), 2u);
    QCOMPARE(e.dialog->GetEvents()[1]["use"], Json::Value("false"));
}

// The list's menu (enable, remove, settings) over a configured entry, and
// the events the monitor proposes from its rows.
void OnvifEventsTest::editorContextMenuAndMonitorProposals() {
    kvtest::OnvifDevice camera(kCamera);
    QStringList opened;  // "<topic>|<data item>|<value>" of each event dialog, cancelled
    QStringList answers;
    ModalAnswerer answerer([&](QWidget* w) {
        if (auto* settings = qobject_cast<OnvifEventSettings*>(w)) {
            opened << Child<QLineEdit>(settings, "leTopic")->text() + "|" +
                          Child<QComboBox>(settings, "cbDataName")->currentText() + "|" +
                          Child<QComboBox>(settings, "cbDataValue")->currentText();
            settings->reject();
            return;
        }
        ModalAnswerer::ClickButton(w, answers.isEmpty() ? QString() : answers.takeFirst());
    });
    // The first entry as the event dialog saves one, with its data items.
    Editor e(ParseJson(R"([{"topic": "VideoSource/MotionAlarm", "use": true, "data": {"name": "State", "activeValue": "false"},
                            "availableData": {"State": "boolean"}},
                           {"topic": "Gone/Topic", "name": "Gone", "use": "true", "data": {"name": "X"}}])"),
             Login(camera));
    e.dialog->show();
    QVERIFY(e.WaitAnswers(1));
    auto* list = Child<QListView>(e.dialog, "lvUsedEvents");
    const auto menuOver = [&](int row, const QString& pick) {
        const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
        return desktop_test::AnswerMenu([&] { emit list->customContextMenuRequested(at); }, pick);
    };
    // The boolean true toggles off in one step, and back on.
    QCOMPARE(menuOver(0, "Disable"), (QStringList{"Disable", "Remove", "Settings..."}));
    QCOMPARE(e.dialog->GetEvents()[0]["use"], Json::Value("false"));
    QCOMPARE(e.Row(0)->checkState(), Qt::Unchecked);
    QCOMPARE(menuOver(0, "Enable"), (QStringList{"Enable", "Remove", "Settings..."}));
    QCOMPARE(e.dialog->GetEvents()[0]["use"], Json::Value("true"));
    // Settings: the announced event under the entry's own values.
    menuOver(0, "Settings...");
    QCOMPARE(opened, QStringList{"VideoSource/MotionAlarm|State|false"});
    // Remove: No keeps it, Yes takes it out.
    answers = QStringList{"&No"};
    menuOver(1, "Remove");
    QCOMPARE(e.Rows(), (QStringList{"MotionAlarm", "Gone"}));
    answers = QStringList{"&Yes"};
    menuOver(1, "Remove");
    QCOMPARE(e.Rows(), QStringList{"MotionAlarm"});
    QCOMPARE(answerer.texts.last(), QStringLiteral("Koravel Server|Are you sure you want to remove the event\n\"Gone\""));

    // What the monitor proposes: a configured topic opens its entry as it
    // is; an announced one the camera's event with the row's data; an
    // unknown topic or nothing opens nothing.
    auto* monitor = Child<OnvifOutputWidget>(e.dialog, "wEventsView");
    opened.clear();
    emit monitor->AddEvent(Json::Value());
    emit monitor->AddEvent(ParseJson(R"({"topic": "No/Such"})"));
    QVERIFY(opened.isEmpty());
    emit monitor->AddEvent(ParseJson(R"({"topic": "VideoSource/MotionAlarm", "data": {"name": "State", "activeValue": "true"}})"));
    emit monitor->AddEvent(ParseJson(R"({"topic": "Device/Trigger/DigitalInput",
                                         "data": {"name": "LogicalState", "activeValue": "false"}})"));
    QCOMPARE(opened, (QStringList{"VideoSource/MotionAlarm|State|false", "Device/Trigger/DigitalInput|LogicalState|false"}));
    QCOMPARE(e.dialog->GetEvents().size(), 1u);  // all cancelled
}

void OnvifEventsTest::editorGarbageEventAnswerGivesAnEmptyDescription() {
    kvtest::OnvifDevice camera(kCamera);
    camera.SetMode(R"({"garbageOps": ["GetEventProperties"]})");
    ModalAnswerer answerer;
    const Json::Value configured = ParseJson(R"([{"topic": "Gone/Topic", "use": "true"}])");
    Editor e(configured, Login(camera));
    e.dialog->show();
    QVERIFY(e.WaitAnswers(1));
    // A query that succeeded with nothing in it: no error, nothing red,
    // nothing offered.
    QCOMPARE(e.ok.count(), 1);
    QVERIFY(answerer.texts.isEmpty());
    QVERIFY(e.Offered().isEmpty());
    QVERIFY(!Child<QComboBox>(e.dialog, "cbSearchEvent")->isEnabled());
    QVERIFY(e.Row(0)->toolTip().isEmpty());
    QCOMPARE(e.dialog->GetEvents(), configured);
}

void OnvifEventsTest::editorClosedDuringASlowQueryLeavesTheWorkerToEnd() {
    kvtest::OnvifDevice camera(kCamera);
    camera.SetMode(R"({"delayOps": {"GetEventProperties": 6000}})");
    ModalAnswerer answerer;
    auto* dialog = new OnvifCustomEventsDialog(Json::Value(), Login(camera), false, nullptr);
    QPointer<OnvifEventsMessageSender> worker = dialog->findChild<OnvifEventsMessageSender*>();
    dialog->show();
    QVERIFY(QTest::qWaitFor([&] { return camera.CountOps("GetEventProperties") == 1; }, 10000));
    QVERIFY(worker->isRunning());
    QElapsedTimer closing;
    closing.start();
    delete dialog;
    // The GUI thread did not wait for the camera's answer, 6 s away.
    QVERIFY(closing.elapsed() < 3000);
    QVERIFY(worker);
    // The worker frees itself once its late answer came, which reaches nothing.
    QVERIFY(QTest::qWaitFor([&] { return worker.isNull(); }, 15000));
    QVERIFY(answerer.texts.isEmpty());
}

// A user sets an ONVIF camera up in the device dialog: its address filled
// by Update, the camera's own detector chosen, recording on events, and in
// "Events" the camera's digital input added (active when LogicalState is
// true). koravel-server on the saved file records once the input closes.
void OnvifEventsTest::eventMadeInTheEditorRecordsThroughTheServer() {
    std::string why;
    QVERIFY2(kvtest::RtspServer::Available(&why), why.c_str());
    desktop_test::Home home;
    desktop_test::OnvifCameraWithStream device(R"(, "eventTopics": [{"topic": "tns1:Device/Trigger/DigitalInput",
        "source": {"InputToken": "tt:ReferenceToken"}, "data": {"LogicalState": "xs:boolean"}}])");
    const kvtest::OnvifDevice& camera = device.onvif;
    const int port = kvtest::FreeTcpPort();
    Json::Value config = desktop_test::UserConfig(port, "t0ken");
    config["cameras"] = Json::Value(Json::arrayValue);
    ApplicationSettings model;
    orv_settings::LoadSettings(config, &model);
    ApplicationSettings::IpCamera record;
    record.manufacturer = "<ONVIF>";
    record.id = 7;
    record.archiveId = model.archives.begin()->first;
    DeviceSettingsDialog dialog(&model, nullptr);
    dialog.SetSettings(record);

    QStringList seen;
    ModalAnswerer answerer([&](QWidget* w) {
        seen << w->metaObject()->className();
        if (auto* editor = qobject_cast<OnvifCustomEventsDialog*>(w)) {
            // Once the camera's topics are offered: add the input.
            auto* poll = new QTimer(editor);
            QObject::connect(poll, &QTimer::timeout, editor, [editor, poll] {
                auto* search = Child<QComboBox>(editor, "cbSearchEvent");
                if (!search->isEnabled()) return;
                poll->stop();
                search->setEditText(QStringLiteral("Device/Trigger/DigitalInput"));
                Child<QPushButton>(editor, "pbAddEvent")->click();
                editor->accept();
            });
            poll->start(50);
        } else if (auto* settings = qobject_cast<OnvifEventSettings*>(w)) {
            Child<QComboBox>(settings, "cbDataValue")->setCurrentText(QStringLiteral("true"));
            Child<QDialogButtonBox>(settings, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        } else {
            ModalAnswerer::ClickButton(w, QString());
        }
    });
    QTimer::singleShot(0, &dialog, [&] {
        Child<QCheckBox>(&dialog, "advSettingsChB")->click();
        for (auto field : {std::make_pair("hostEdit", QStringLiteral("127.0.0.1")),
                           std::make_pair("usernameEdit", QStringLiteral("admin")),
                           std::make_pair("passwordEdit", QStringLiteral("secret")),
                           std::make_pair("specPortEdit", QString::number(camera.port()))}) {
            auto* e = Child<QLineEdit>(&dialog, field.first);
            e->selectAll();
            QTest::keyClick(e, Qt::Key_Delete);
            QTest::keyClicks(e, field.second);
        }
        Child<QPushButton>(&dialog, "pbUpd")->click();
        Child<QTabWidget>(&dialog, "tabWidget")->setCurrentWidget(dialog.motionPage());
        auto* software = Child<QCheckBox>(dialog.motionPage(), "useSwChB");
        software->setChecked(false);  // greyed while no preview runs
        Child<QRadioButton>(&dialog, "recDetectorRB")->click();
        auto* events = Child<QPushButton>(dialog.motionPage(), "eventsButton");
        if (events->isVisible() && events->isEnabled()) events->click();
        Child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        if (dialog.isVisible()) dialog.reject();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY2(seen.contains("OnvifCustomEventsDialog") && seen.contains("OnvifEventSettings"), qPrintable(seen.join(';')));
    ApplicationSettings::IpCamera out = record;
    dialog.GetSettings(out);
    model.ipCameras.push_back(out);
    model.general.logFilePath = home.WorkFile("camcore.log");  // the server's log, read below
    Json::Value root;
    orv_settings::SaveSettings(model, &root);
    root["localView"] = config["localView"];
    root["archive"]["maxFragmentDuration"] = 10;
    root["network"] = config["network"];
    home.WriteConfig(root);
    const Json::Value saved = home.Config();
    const Json::Value& cam = saved["cameras"][0];
    QCOMPARE(cam["onvif"].size(), 1u);
    QCOMPARE(cam["onvif"][0]["topic"].asString(), std::string("Device/Trigger/DigitalInput"));
    QCOMPARE(cam["onvif"][0]["data"], ParseJson(R"({"name": "LogicalState", "activeValue": "true"})"));
    QCOMPARE(cam["onvif"][0]["use"], Json::Value(true));

    const int editorPullPoints = camera.CountOps("CreatePullPointSubscription");
    camera.SetMode(R"({"delayOps": {"CreatePullPointSubscription": 2000}})");
    kvtest::Process server({"env", home.Env()[0], home.Env()[1], home.Env()[2], KORAVEL_SERVER_BIN},
                           home.dir.file("server.out"));
    QVERIFY(kvtest::WaitForServerPort(server, port));
    // Qt Test cuts a failure message short: what the camera was asked and
    // delivered, and the server's output and log, go to stderr whole.
    const auto tell = [&] {
        std::string asked;
        for (const std::string& line : camera.LogLines()) asked += line + "\n";
        std::fprintf(stderr, "--- camera\n%s--- server.out\n%s\n--- camcore.log\n%s\n", asked.c_str(),
                     kvtest::ReadFile(home.dir.file("server.out")).c_str(),
                     kvtest::ReadFile(home.WorkFile("camcore.log")).c_str());
    };
    // The event is raised once the server pulls a pull point of its own: the
    // editor's pull points (gone with it) were pulled too, and a camera
    // tells a pull point only what happens after it was made. The camera
    // makes the server's late, as a busy one does.
    const bool pulled = kvtest::WaitUntil(
        [&] {
            for (const std::string& line : camera.LogLines()) {
                const Json::Value op = ParseJson(line);
                const std::string path = op["path"].asString();
                const std::string prefix = "/onvif/subscription/";
                if (op["op"] == "PullMessages" && path.compare(0, prefix.size(), prefix) == 0 &&
                    std::atoi(path.c_str() + prefix.size()) > editorPullPoints)
                    return true;
            }
            return false;
        },
        std::chrono::seconds(60));
    if (!pulled) tell();
    QVERIFY2(pulled, "the server pulled no pull point of its own");
    const std::string list = "http://127.0.0.1:" + std::to_string(port) + "/archive/list?camera=" +
                             std::to_string(cam["id"].asInt()) + "&startTime=0&endTime=4102444800&authToken=t0ken";
    std::string body;
    QCOMPARE(desktop_test::HttpGet(list, &body), 200);
    QVERIFY2(ParseJson(body).empty(), body.c_str());  // nothing before the event
    camera.Notify(R"([{"topic": "tns1:Device/Trigger/DigitalInput", "source": {"InputToken": "IN_1"},
        "data": {"LogicalState": "true"}}])");
    const bool recorded =
        kvtest::WaitUntil([&] { return desktop_test::HttpGet(list, &body) == 200 && !ParseJson(body).empty(); },
                          std::chrono::seconds(60), std::chrono::milliseconds(500));
    if (!recorded) tell();
    QVERIFY2(recorded, body.c_str());
    QCOMPARE(server.Stop(SIGTERM, std::chrono::seconds(30)), 0);
}

QTEST_MAIN(OnvifEventsTest)
#include "onvif_events_test.moc"
