// The ONVIF event monitor against the camera simulator
// (tests/support/peers/onvif_device.py, which checks every request's
// WS-Security digest): scripted notifications shown in order and painted as
// the enabled custom events say, rows proposed as events, refused and
// garbage answers, the row cap, a stop during a pull, and quick restarts.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <QDateTime>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <orvlog/appender.h>
#include <orvlog/logcore.h>
#include <orvlog/logrecord.h>

#include <kvtest/latch.h>
#include <kvtest/log_capture.h>

#include "desktop_kit.h"
#include "utils/url.h"
#include "device_settings/OnvifOutputWidget.h"
#include "widgets/TreeViewWrapper.h"
#include "widgets/WorkerPool.h"
#include "wizard/AsyncDiscoveryDeviceList.h"

using onvif_utils::events::EventMessage;
using onvif_utils::events::OnvifCustomEvent;

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const char* const kTopics = R"("eventTopics": [
    {"topic": "tns1:VideoSource/MotionAlarm", "source": {"Source": "tt:ReferenceToken"}, "data": {"State": "xs:boolean"}},
    {"topic": "tns1:RuleEngine/CellMotionDetector/Motion",
     "source": {"VideoSourceConfigurationToken": "tt:ReferenceToken"}, "data": {"IsMotion": "xs:boolean", "Zone": "xs:int"}},
    {"topic": "tns1:Device/Trigger/DigitalInput", "source": {"InputToken": "tt:ReferenceToken"},
     "data": {"LogicalState": "xs:boolean"}}])";

// In this order, one per pull: the monitor shows all but the storage
// failure, which the editor's description does not hold.
const char* const kNotifications = R"("notifications": [
    {"topic": "tns1:VideoSource/MotionAlarm", "source": {"Source": "VS_1"}, "data": {"State": "true"},
     "utcTime": "2026-01-02T03:04:05Z"},
    {"topic": "tns1:VideoSource/MotionAlarm", "source": {"Source": "VS_1"}, "data": {"State": "1"}, "operation": "Initialized"},
    {"topic": "tns1:VideoSource/MotionAlarm", "source": {"Source": "VS_1"}, "data": {"State": "false"}},
    {"topic": "tns1:RuleEngine/CellMotionDetector/Motion", "source": {"VideoSourceConfigurationToken": "VSC_1"},
     "data": {"IsMotion": "true", "Zone": "2"}, "operation": null},
    {"topic": "tns1:Device/HardwareFailure/StorageFailure", "data": {"Failed": "true"}},
    {"topic": "tns1:Device/Trigger/DigitalInput", "source": {"InputToken": "DI_1"}, "data": {"LogicalState": "true"}},
    {"topic": "tns1:VideoSource/MotionAlarm", "source": {"Source": "VS_1"}, "data": {"Other": "x"}}])";
const int kShownRows = 6;

std::string Camera(const std::string& more = std::string(), const std::string& password = "secret") {
    return std::string(R"({"users": {"admin": ")") + password + R"("}, )" + kTopics + more + "}";
}

// The camera's description as the editor hands it over (prefix-free topics).
Json::Value OriginEvents() {
    return desktop_test::ParseJson(
        R"([{"topic": "VideoSource/MotionAlarm", "data": {"name": "State"}},
            {"topic": "RuleEngine/CellMotionDetector/Motion", "data": {"name": "IsMotion"}},
            {"topic": "Device/Trigger/DigitalInput", "data": {"name": "LogicalState"}}])");
}

// The motion alarm enabled; one enabled entry that does not read; the cell
// motion configured but disabled; the digital input enabled without a data
// item (the loop fires it on every message, the monitor never paints it
// green).
Json::Value CustomEvents() {
    return desktop_test::ParseJson(
        R"([{"topic": "VideoSource/MotionAlarm", "data": {"name": "State", "activeValue": "true"}, "use": "true"},
            {"topic": "", "use": true},
            {"topic": "RuleEngine/CellMotionDetector/Motion", "data": {"name": "IsMotion"}, "use": "false"},
            {"topic": "Device/Trigger/DigitalInput", "use": "true"}])");
}

// The connection pairs of the device dialog (credentials URL-escaped).
utils::StringPairList Pairs(int port, const std::string& password = "secret") {
    utils::StringPairList p;
    p.AddValue("host", "127.0.0.1");
    p.AddValue("http_port", std::to_string(port));
    p.AddValue("specific_use_https", "0");
    p.AddValue("username", "admin");
    p.AddValue("password", password);
    return p;
}

struct Monitor {
    explicit Monitor(int port, const Json::Value& events = CustomEvents(), const std::string& password = "secret")
        : widget(nullptr) {
        widget.Init(Pairs(port, password), [events] { return events; });
        widget.SetOriginEvents(OriginEvents());
        widget.resize(800, 400);
        model = qobject_cast<QStandardItemModel*>(View()->model());
    }
    TreeViewWrapper* View() { return widget.findChild<TreeViewWrapper*>("view"); }
    QString Cell(int row, int column) const { return model->index(row, column).data().toString(); }
    QBrush Background(int row, int column) const {
        return model->index(row, column).data(Qt::BackgroundRole).value<QBrush>();
    }
    bool WaitRows(int n, milliseconds limit = seconds(20)) {
        return QTest::qWaitFor([&] { return model->rowCount() >= n; }, int(kvtest::Scaled(limit).count()));
    }

    OnvifOutputWidget widget;
    QStandardItemModel* model = nullptr;
};

EventMessage Message(const std::string& topic, const std::string& value) {
    EventMessage m;
    m.topic = topic;
    m.utcTime = 1767323045;
    m.propertyOperation = std::string("Changed");
    m.data.push_back({"n", value});
    return m;
}

// A log sink that holds the loop's thread in its first "stopped" line until
// the test lets it go (or 10 s pass), so the test knows the loop is still
// running while the GUI thread goes on. Only a loop that began once the
// sink was in place and then made its session is held: this case's, whose
// camera answers. A loop of the case before, which ends in its own time, may
// begin only now on a busy machine (its thread made just before that case's
// stop and run late) and stop at once; held, it would hold every thread that
// logs behind this sink's lock, this case's loop too, for the 10 s.
class HoldingAppender : public orvlog::AppenderBase {
public:
    HoldingAppender() : orvlog::AppenderBase(false) {}
    kvtest::Latch release;
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};

protected:
    void DoAppend(const orvlog::LogRecord& record) override {
        const std::string text(record.Text().data(), record.MessageSize());
        const bool session = text.find("create session success") != std::string::npos;
        if (!session && text.find("RunLoop()") == std::string::npos) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const std::thread::id self = std::this_thread::get_id();
            if (text.find("RunLoop() run with") != std::string::npos) began_.insert(self);
            if (session && began_.count(self)) sessioned_.insert(self);
            if (text.find("stopped") == std::string::npos || !sessioned_.count(self)) return;
        }
        if (holding.exchange(true)) return;
        release.Wait(seconds(10));
        released = true;
    }

private:
    std::mutex mutex_;
    std::set<std::thread::id> began_;     // the loops' threads since the sink was put in
    std::set<std::thread::id> sessioned_;  // those of them that made a session
};

}  // namespace

class OnvifMonitorTest : public QObject {
    Q_OBJECT

private slots:
    void scriptedNotificationsInOrderAndColoured();
    void rowsProposeEvents();
    void escapedCredentialsReachTheCamera();
    void refusedAndGarbageAnswersShowNothing_data();
    void refusedAndGarbageAnswersShowNothing();
    void rowCapAndOldRunsDropped();
    void stopDuringPullDoesNotWaitForTheLoop();
    void quickRestartsLeaveDeviceSearchWorking();
};

void OnvifMonitorTest::scriptedNotificationsInOrderAndColoured() {
    kvtest::LogCapture log({"qnorvik"});
    kvtest::OnvifDevice camera(Camera(std::string(", ") + kNotifications));
    Monitor m(camera.port());
    QSignalSpy fired(&m.widget, &OnvifOutputWidget::NewMessage);
    m.widget.Run();
    QVERIFY(m.WaitRows(kShownRows));

    struct Row {
        QString op, topic, sources, data;
        QColor background;  // invalid: none
    };
    const Row rows[kShownRows] = {
        {"[Changed]", "VideoSource/MotionAlarm", "Source = VS_1", "Other = x", QColor("#FFD1D1")},
        {"[Changed]", "Device/Trigger/DigitalInput", "InputToken = DI_1", "LogicalState = true", QColor("#FFC0C0")},
        {"[NONE]", "RuleEngine/CellMotionDetector/Motion", "VideoSourceConfigurationToken = VSC_1",
         "IsMotion = true\nZone = 2", QColor()},
        {"[Changed]", "VideoSource/MotionAlarm", "Source = VS_1", "State = false", QColor("#FFC0C0")},
        {"[Initialized]", "VideoSource/MotionAlarm", "Source = VS_1", "State = 1", QColor("#CEFBCE")},
        {"[Changed]", "VideoSource/MotionAlarm", "Source = VS_1", "State = true", QColor("#BDFBBD")},
    };
    QCOMPARE(m.model->rowCount(), kShownRows);
    for (int r = 0; r < kShownRows; ++r) {
        const QByteArray where = "row " + QByteArray::number(r);
        QVERIFY2(m.Cell(r, 1) == rows[r].op, where);
        QVERIFY2(m.Cell(r, 2) == rows[r].topic, where);
        QVERIFY2(m.Cell(r, 3) == rows[r].sources, where);
        QVERIFY2(m.Cell(r, 4) == rows[r].data, where);
        for (int c = 0; c < 5; ++c) {
            const QBrush b = m.Background(r, c);
            if (rows[r].background.isValid()) {
                QVERIFY2(b.style() == Qt::SolidPattern && b.color() == rows[r].background, where);
            } else {
                QVERIFY2(b.style() == Qt::NoBrush, where);
            }
        }
    }
    QCOMPARE(m.Cell(5, 0), QDateTime::fromSecsSinceEpoch(1767323045).toLocalTime().toString("HH:mm:ss"));
    QCOMPARE(m.model->index(5, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));

    // The two active alarms and the digital input were relayed, topics
    // without prefixes.
    QCOMPARE(fired.count(), 3);
    QCOMPARE(fired.at(0).at(0).value<OnvifCustomEvent>().topic, std::string("VideoSource/MotionAlarm"));
    QCOMPARE(fired.at(2).at(0).value<OnvifCustomEvent>().topic, std::string("Device/Trigger/DigitalInput"));
    QVERIFY(log.Contains("OnvifOutputWidget: income unknown event = Device/HardwareFailure/StorageFailure"));
    QCOMPARE(log.Count("is not watched: empty event topic"), size_t(1));

    // Stopping keeps the rows; starting again clears them.
    m.widget.Stop();
    QCOMPARE(m.model->rowCount(), kShownRows);
    QVERIFY(m.widget.findChild<QPushButton*>("pbPlay")->property("play").toBool());
    QTest::mouseClick(m.widget.findChild<QPushButton*>("pbPlay"), Qt::LeftButton);
    QCOMPARE(m.model->rowCount(), 0);
    QVERIFY(m.WaitRows(1));
}

void OnvifMonitorTest::rowsProposeEvents() {
    kvtest::OnvifDevice camera(Camera(std::string(", ") + kNotifications));
    Monitor m(camera.port());
    m.widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m.widget));
    std::vector<Json::Value> proposed;
    QObject::connect(&m.widget, &OnvifOutputWidget::AddEvent, [&](const Json::Value& ev) { proposed.push_back(ev); });
    m.widget.Run();
    QVERIFY(m.WaitRows(kShownRows));

    QWidget* viewport = m.View()->viewport();
    auto centre = [&](int row) { return m.View()->visualRect(m.model->index(row, 2)).center(); };
    // One data item: topic, its name and its value; two: the topic alone.
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, centre(3));
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, centre(2));
    QCOMPARE(proposed.size(), size_t(2));
    QCOMPARE(proposed[0],
             desktop_test::ParseJson(R"({"topic": "VideoSource/MotionAlarm",
                                         "data": {"name": "State", "activeValue": "false"}})"));
    QCOMPARE(proposed[1],
             desktop_test::ParseJson(R"({"topic": "RuleEngine/CellMotionDetector/Motion"})"));

    // The context menu's one entry does the same.
    const QStringList entries = desktop_test::AnswerMenu(
        [&] { QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, centre(5)); }, "&Add");
    QCOMPARE(entries, QStringList{"&Add"});
    QCOMPARE(proposed.size(), size_t(3));
    QCOMPARE(proposed[2]["data"]["activeValue"].asString(), std::string("true"));
}

// The device dialog's pairs carry the credentials URL-escaped; the camera
// checks the digest of the password itself. "%41" in the password shows a
// second unescaping ("A").
void OnvifMonitorTest::escapedCredentialsReachTheCamera() {
    const std::string password = "p@ss w%41:1";
    kvtest::OnvifDevice camera(Camera(std::string(", ") + kNotifications, password));
    Monitor m(camera.port(), CustomEvents(), utils::UrlEscape(password));
    m.widget.Run();
    QVERIFY(m.WaitRows(1));
}

void OnvifMonitorTest::refusedAndGarbageAnswersShowNothing_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("seen");  // what the camera logs for the attempt
    QTest::newRow("HTTP 401") << R"({"status": 401})" << "secret" << R"("op": "GetSystemDateAndTime")";
    QTest::newRow("broken XML") << R"({"malformed": true})" << "secret" << R"("op": "GetSystemDateAndTime")";
    QTest::newRow("wrong password") << "{}" << "wrong" << "ter:NotAuthorized";
}

void OnvifMonitorTest::refusedAndGarbageAnswersShowNothing() {
    QFETCH(QString, mode);
    QFETCH(QString, password);
    QFETCH(QString, seen);
    kvtest::OnvifDevice camera(Camera(std::string(", ") + kNotifications + R"(, "mode": )" + mode.toStdString()));
    Monitor m(camera.port(), CustomEvents(), password.toStdString());
    m.widget.Run();
    auto attempts = [&] {
        int n = 0;
        for (const std::string& line : camera.LogLines()) n += line.find(seen.toStdString()) != std::string::npos;
        return n;
    };
    QVERIFY(QTest::qWaitFor([&] { return attempts() >= 1; }, int(kvtest::Scaled(seconds(10)).count())));
    QCoreApplication::processEvents();
    QCOMPARE(m.model->rowCount(), 0);
    QVERIFY(!m.widget.findChild<QPushButton*>("pbPlay")->property("play").toBool());
    if (password != "secret") return;
    // The camera answers again: the loop's next attempt (5 s after the
    // last began) subscribes and the rows come.
    camera.SetMode("{}");
    QVERIFY(m.WaitRows(kShownRows, seconds(30)));
}

void OnvifMonitorTest::rowCapAndOldRunsDropped() {
    kvtest::OnvifDevice camera(Camera());
    Monitor m(camera.port());
    QSignalSpy fired(&m.widget, &OnvifOutputWidget::NewMessage);
    m.widget.Run();  // the widget's first run is number 1
    auto deliver = [&](const std::string& value, quint64 run) {
        QVERIFY(QMetaObject::invokeMethod(&m.widget, "ProccessNewMessage", Qt::DirectConnection,
                                          Q_ARG(onvif_utils::events::EventMessage,
                                                Message("VideoSource/MotionAlarm", value)),
                                          Q_ARG(quint64, run)));
    };
    const int total = OnvifOutputWidget::kMaxRows + 5;
    for (int i = 0; i < total; ++i) deliver(std::to_string(i), 1);
    QCOMPARE(m.model->rowCount(), OnvifOutputWidget::kMaxRows);
    QCOMPARE(m.Cell(0, 4), QString("n = %1").arg(total - 1));
    QCOMPARE(m.Cell(OnvifOutputWidget::kMaxRows - 1, 4), QString("n = 5"));

    // After a restart (run 2), what run 1 still delivers is dropped.
    m.widget.Restart();
    QCOMPARE(m.model->rowCount(), 0);
    deliver("late", 1);
    QVERIFY(QMetaObject::invokeMethod(&m.widget, "RelayFilteredMessage", Qt::DirectConnection,
                                      Q_ARG(onvif_utils::events::OnvifCustomEvent,
                                            OnvifCustomEvent("VideoSource/MotionAlarm")),
                                      Q_ARG(std::string, ""), Q_ARG(bool, false), Q_ARG(quint64, 1)));
    QCOMPARE(m.model->rowCount(), 0);
    QCOMPARE(fired.count(), 0);
    deliver("new", 2);
    QCOMPARE(m.model->rowCount(), 1);
    // And while stopped nothing is shown at all.
    m.widget.Stop();
    deliver("stopped", 2);
    QCOMPARE(m.model->rowCount(), 1);
}

void OnvifMonitorTest::stopDuringPullDoesNotWaitForTheLoop() {
    auto appender = boost::make_shared<HoldingAppender>();
    orvlog::LogSinkPtr sink = boost::make_shared<orvlog::LogSink>();
    sink->AddAppender(appender);
    orvlog::FilterRules rules;
    rules.insert(orvlog::FilterRule(orvlog::kAllSeverities));
    orvlog::LogCore::Get().RemoveAllSinks();
    orvlog::LogCore::Get().AddSink(rules, sink);
    struct SinkGuard {
        ~SinkGuard() { orvlog::LogCore::Get().RemoveAllSinks(); }
    } guard;

    // Every pull hangs at the camera, so the loop is inside one.
    kvtest::OnvifDevice camera(Camera(R"(, "mode": {"stallOps": ["PullMessages"]})"));
    auto monitor = std::make_unique<Monitor>(camera.port());
    monitor->widget.Run();
    QVERIFY(kvtest::WaitUntil([&] { return camera.CountOps("PullMessages") >= 1; }));

    monitor->widget.Stop();
    // The loop now ends its pull and stops in its own time: it is held in
    // its "stopped" line while this thread goes on and removes the widget.
    QVERIFY(kvtest::WaitUntil([&] { return appender->holding.load(); }));
    monitor.reset();
    QVERIFY(!appender->released.load());
    appender->release.Open();
    // The loop ends its subscription after the stop.
    QVERIFY(kvtest::WaitUntil([&] {
        for (const std::string& line : camera.LogLines())
            if (line.find("\"unsubscribed\"") != std::string::npos) return true;
        return false;
    }));
}

void OnvifMonitorTest::quickRestartsLeaveDeviceSearchWorking() {
    kvtest::OnvifDevice camera(Camera(std::string(", ") + kNotifications));
    Monitor m(camera.port());
    m.widget.Run();
    for (int i = 0; i < 20; ++i) {
        m.widget.Restart();
        QCoreApplication::processEvents();
    }
    QCOMPARE(WorkerPool::Desktop().BusyCount(), 0u);
    AsyncDiscoveryDeviceList search(nullptr);
    QSignalSpy done(&search, &AsyncDiscoveryDeviceList::Updated);
    QVERIFY(done.wait(int(kvtest::Scaled(seconds(10)).count())));  // the empty run of a new list
    QVERIFY(search.Update());
    QVERIFY(done.wait(int(kvtest::Scaled(seconds(30)).count())));

    // The last run alone shows rows: each scripted notification once.
    QVERIFY(QTest::qWaitFor([&] { return m.Cell(0, 4) == "Other = x"; }, int(kvtest::Scaled(seconds(20)).count())));
    QCOMPARE(m.model->rowCount(), kShownRows);
}

QTEST_MAIN(OnvifMonitorTest)
#include "onvif_monitor_test.moc"
