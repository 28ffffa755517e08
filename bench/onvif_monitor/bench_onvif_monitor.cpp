// The device dialog's ONVIF event monitor against the simulated camera
// (tests/support/peers/onvif_device.py), which repeats one notification by
// itself at the pull loop's limit (4 a second: one message per pull, a pull
// every 250 ms) and at ten times that, in the same run:
//  - rows shown per second against the notifications the camera delivered
//    (goal 1.0) and against those it generated;
//  - GUI-thread time per row (the monitor's own handling of a message, its
//    view shown and its 1,000 rows full) against a bare QTableWidget that
//    inserts the same five cells on top and drops its last row (goal <= 2);
//  - resident memory with the row cap reached from the start: its growth
//    over the run and over the run's second half, past the heap's warm-up
//    (goal: flat);
//  - the custom events editor's time from its construction to its search
//    list filled, for a camera announcing 500 topics, against the ONVIF
//    client's own GetEventProperties exchange and parse with the same
//    camera (goal <= 1.5); the editor also asks for the clock and the
//    events service first, as it must.
// Usage: bench_onvif_monitor [seconds per rate, default 20] [rounds, default 3]
// (600 seconds for the ten-minute run). Prints each round and the medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTimer>

#include "device_settings/OnvifCustomEventsDialog.h"
#include "device_settings/OnvifOutputWidget.h"
#include "kvtest/kvtest.h"
#include "kvtest/onvif_device.h"
#include "onvif_utils/connect.h"
#include "onvif_utils/events.h"
#include "onvif_utils/onvif_transport.h"
#include "onvif_camera_pairs.h"
#include "widgets/TreeViewWrapper.h"

namespace {

using onvif_utils::events::EventMessage;

const char* const kTopic = "tns1:VideoSource/MotionAlarm";
const int kBatchRows = 1000;
const int kBatches = 20;
const int kEditorTopics = 500;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string Camera(int periodMs) {
    return std::string(R"({"users": {"admin": "secret"}, "eventTopics": [{"topic": ")") + kTopic +
           R"(", "source": {"Source": "tt:ReferenceToken"}, "data": {"State": "xs:boolean"}}],
           "notifications": [{"topic": ")" + kTopic + R"(", "source": {"Source": "VS_1"},
           "data": {"State": "true"}, "repeatMs": )" + std::to_string(periodMs) + "}]}";
}

Json::Value Events() {
    Json::Value e(Json::objectValue);
    e["topic"] = "VideoSource/MotionAlarm";
    e["data"]["name"] = "State";
    e["data"]["activeValue"] = "true";
    e["use"] = "true";
    Json::Value all(Json::arrayValue);
    all.append(e);
    return all;
}

Json::Value Origin() {
    Json::Value e(Json::objectValue);
    e["topic"] = "VideoSource/MotionAlarm";
    Json::Value all(Json::arrayValue);
    all.append(e);
    return all;
}

EventMessage Message(int i) {
    EventMessage m;
    m.topic = "VideoSource/MotionAlarm";
    m.utcTime = 1767323045 + i;
    m.propertyOperation = std::string("Changed");
    m.source.push_back({"Source", "VS_1"});
    m.data.push_back({"State", i % 2 ? "true" : "false"});
    return m;
}

// Hands the monitor a message of its current run as the loop's signal would.
void Deliver(OnvifOutputWidget& w, quint64 run, int i) {
    QMetaObject::invokeMethod(&w, "ProccessNewMessage", Qt::DirectConnection,
                              Q_ARG(onvif_utils::events::EventMessage, Message(i)), Q_ARG(quint64, run));
}

void Spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int Delivered(const kvtest::OnvifDevice& camera) {
    int n = 0;
    for (const std::string& line : camera.LogLines()) n += line.find("\"delivered\"") != std::string::npos;
    return n;
}

struct LiveResult {
    double rowsPerSecond = 0, deliveredPerSecond = 0, generatedPerSecond = 0;
    double rssGrowthKb = 0;      // over the whole window
    double rssLateGrowthKb = 0;  // over its second half, past the heap's warm-up
};

// One rate: the camera repeats its notification every periodMs; the
// monitor's rows are counted over `seconds` after the first one came.
LiveResult Live(int periodMs, int seconds) {
    kvtest::OnvifDevice camera(Camera(periodMs));
    OnvifOutputWidget w(nullptr);
    w.Init(bench::OnvifCameraPairs(camera.port()), [] { return Events(); });
    w.SetOriginEvents(Origin());
    w.resize(800, 400);
    w.show();
    auto* model = qobject_cast<QStandardItemModel*>(w.findChild<TreeViewWrapper*>("view")->model());
    long rows = 0;
    QObject::connect(model, &QStandardItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        rows += last - first + 1;
    });
    w.Run();
    // The widget's first run is number 1: the cap is reached at once.
    for (int i = 0; i < OnvifOutputWidget::kMaxRows; ++i) Deliver(w, 1, i);
    QElapsedTimer wait;
    wait.start();
    const long prefilled = rows;
    while (rows == prefilled && wait.elapsed() < 30000) Spin(20);
    if (rows == prefilled) {
        std::fprintf(stderr, "bench_onvif_monitor: no row came from the camera in 30 s\n");
        std::exit(1);
    }
    Spin(2000);  // the loop settles into its pace
    const long rows0 = rows;
    const int delivered0 = Delivered(camera);
    const long rss0 = kvtest::StatusKb("VmRSS");
    QElapsedTimer t;
    t.start();
    Spin(seconds * 500);
    const long rssHalf = kvtest::StatusKb("VmRSS");
    Spin(seconds * 500);
    const double s = t.elapsed() / 1000.0;
    LiveResult r;
    r.rowsPerSecond = (rows - rows0) / s;
    r.deliveredPerSecond = (Delivered(camera) - delivered0) / s;
    r.generatedPerSecond = 1000.0 / periodMs;
    const long rssEnd = kvtest::StatusKb("VmRSS");
    r.rssGrowthKb = rssEnd - rss0;
    r.rssLateGrowthKb = rssEnd - rssHalf;
    w.Stop();
    return r;
}

// GUI-thread time per row: the monitor (its rows full, shown) against a
// bare table of the same five cells, both laid out every 100 rows. Batches
// of the two alternate, so that the machine's load falls on both alike;
// the result is each side's median batch.
struct GuiTimes {
    double monitorNs = 0, tableNs = 0;
};

GuiTimes GuiNsPerRow() {
    OnvifOutputWidget w(nullptr);
    w.Init(utils::StringPairList(), [] { return Events(); });
    w.SetOriginEvents(Origin());
    w.resize(800, 400);
    w.show();
    w.Run();  // run 1, against no camera: only the rows handed in come

    QTableWidget table(0, 5);
    table.resize(800, 400);
    table.show();
    auto insert = [&](int i) {
        const EventMessage m = Message(i);
        table.insertRow(0);
        table.setItem(0, 0, new QTableWidgetItem(QString::number(m.utcTime)));
        table.setItem(0, 1, new QTableWidgetItem(QString::fromStdString(*m.propertyOperation)));
        table.setItem(0, 2, new QTableWidgetItem(QString::fromStdString(m.topic)));
        table.setItem(0, 3, new QTableWidgetItem(QString::fromStdString(m.source[0].name + " = " + m.source[0].value)));
        table.setItem(0, 4, new QTableWidgetItem(QString::fromStdString(m.data[0].name + " = " + m.data[0].value)));
        if (table.rowCount() > OnvifOutputWidget::kMaxRows) table.removeRow(OnvifOutputWidget::kMaxRows);
    };
    for (int i = 0; i < OnvifOutputWidget::kMaxRows; ++i) {
        Deliver(w, 1, i);
        insert(i);
    }
    QCoreApplication::processEvents();

    auto batch = [](const std::function<void(int)>& add) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kBatchRows; ++i) {
            add(i);
            if (i % 100 == 99) QCoreApplication::processEvents();
        }
        return double(t.nsecsElapsed()) / kBatchRows;
    };
    std::vector<double> monitor, bare;
    for (int b = 0; b < kBatches; ++b) {
        monitor.push_back(batch([&](int i) { Deliver(w, 1, i); }));
        bare.push_back(batch(insert));
    }
    w.Stop();
    GuiTimes g;
    g.monitorNs = Median(monitor);
    g.tableNs = Median(bare);
    return g;
}

// A camera announcing `topics` event types, each with a source and a data item.
std::string ManyTopicsCamera(int topics) {
    std::string list;
    for (int i = 0; i < topics; ++i) {
        if (i) list += ",";
        list += R"({"topic": "tns1:Bench/Group)" + std::to_string(i / 10) + "/Topic" + std::to_string(i) +
                R"(", "source": {"Source": "tt:ReferenceToken"}, "data": {"State": "xs:boolean"}})";
    }
    return R"({"users": {"admin": "secret"}, "eventTopics": [)" + list + "]}";
}

struct ClientTimes {
    double lookupsMs = 0;  // the clock and the events service address, which the editor asks for first
    double propertiesMs = 0;
};

// The ONVIF client alone: one GetEventProperties exchange and its parse,
// timed apart from the lookups before it.
ClientTimes ClientMs(const kvtest::OnvifDevice& camera) {
    const onvif_utils::OnvifConnectParams params = OnvifConnectParamsFromPairs(bench::OnvifCameraPairs(camera.port()));
    QElapsedTimer lookups;
    lookups.start();
    int64_t delta = 0;
    onvif_utils::GetOnvifTimeDelta(params, &delta, 5000);
    const std::string url = onvif_utils::GetOnvifServiceUrl(params, delta, "Events", 5000);
    onvif_utils::UserData user;
    user.user = params.user;
    user.password = params.password;
    user.timeDelta = delta;
    ClientTimes r;
    r.lookupsMs = lookups.nsecsElapsed() / 1e6;
    QElapsedTimer t;
    t.start();
    const std::string answer = onvif_utils::SendRequestAndGetAnswer(
        url, onvif_utils::events::request::GetEventProperties(user), 5000, "GetEventProperties", params.transport);
    const size_t types = onvif_utils::events::parser::GetEventPropertiesResponse(answer).size();
    r.propertiesMs = t.nsecsElapsed() / 1e6;
    if (types < size_t(kEditorTopics)) {
        std::fprintf(stderr, "bench_onvif_monitor: the client parsed %zu event types, not %d\n", types, kEditorTopics);
        std::exit(1);
    }
    return r;
}

// The editor from its construction until its search list holds the
// camera's topics (its query's answer handled on the GUI thread).
double EditorMs(const kvtest::OnvifDevice& camera) {
    QElapsedTimer t;
    t.start();
    auto* dialog = new OnvifCustomEventsDialog(Json::Value(), bench::OnvifCameraPairs(camera.port()), false, nullptr);
    dialog->show();
    auto* search = dialog->findChild<QComboBox*>(QStringLiteral("cbSearchEvent"));
    // The wait sleeps in the event loop as the program's own does (the
    // overload with a time limit never waits: it would spin a core, taken
    // from the editor's thread and the camera); the timer bounds it.
    QTimer wake;
    wake.start(50);
    while (!(search->isEnabled() && search->count() >= kEditorTopics) && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = t.nsecsElapsed() / 1e6;
    if (search->count() < kEditorTopics) {
        std::fprintf(stderr, "bench_onvif_monitor: the editor listed %d topics in 30 s, not %d\n", search->count(),
                     kEditorTopics);
        std::exit(1);
    }
    delete dialog;
    QCoreApplication::processEvents();
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int periods[2] = {250, 25};  // 4 and 40 notifications a second

    std::vector<double> ratio[2], rowsPs[2], deliveredPs[2], growth[2], lateGrowth[2], monitorNs, tableNs, gui;
    std::vector<double> editorMs, clientMs, lookupsMs, editorRatio;
    const kvtest::OnvifDevice manyTopics(ManyTopicsCamera(kEditorTopics));
    ClientMs(manyTopics);  // warm-up: the camera's first answer and this process's first dialog
    EditorMs(manyTopics);
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const LiveResult r = Live(periods[k], seconds);
            rowsPs[k].push_back(r.rowsPerSecond);
            deliveredPs[k].push_back(r.deliveredPerSecond);
            ratio[k].push_back(r.deliveredPerSecond > 0 ? r.rowsPerSecond / r.deliveredPerSecond : 0);
            growth[k].push_back(r.rssGrowthKb);
            lateGrowth[k].push_back(r.rssLateGrowthKb);
            std::printf("round %d, camera at %.0f/s: rows %.2f/s, delivered %.2f/s, rows/delivered %.3f, "
                        "rows/generated %.3f, RSS growth %.0f kB over %d s at the cap (%.0f kB in the second half)\n",
                        round + 1, r.generatedPerSecond, r.rowsPerSecond, r.deliveredPerSecond, ratio[k].back(),
                        r.rowsPerSecond / r.generatedPerSecond, r.rssGrowthKb, seconds, r.rssLateGrowthKb);
        }
        const GuiTimes g = GuiNsPerRow();
        monitorNs.push_back(g.monitorNs);
        tableNs.push_back(g.tableNs);
        gui.push_back(monitorNs.back() / tableNs.back());
        std::printf("round %d, GUI thread per row: monitor %.1f us, bare QTableWidget %.1f us, ratio %.2f\n",
                    round + 1, monitorNs.back() / 1000, tableNs.back() / 1000, gui.back());
        const ClientTimes c = ClientMs(manyTopics);
        clientMs.push_back(c.propertiesMs);
        lookupsMs.push_back(c.lookupsMs);
        editorMs.push_back(EditorMs(manyTopics));
        editorRatio.push_back(editorMs.back() / clientMs.back());
        std::printf("round %d, %d topics: editor's list filled in %.1f ms, client's GetEventProperties and parse "
                    "%.1f ms (its clock and service lookups before it %.1f ms), ratio %.2f\n",
                    round + 1, kEditorTopics, editorMs.back(), clientMs.back(), lookupsMs.back(), editorRatio.back());
        std::fflush(stdout);
    }
    for (int k = 0; k < 2; ++k)
        std::printf("median, camera at %d/s: rows %.2f/s, delivered %.2f/s, rows/delivered %.3f (goal 1.0), "
                    "RSS growth %.0f kB, %.0f kB in the second half (goal flat)\n",
                    1000 / periods[k], Median(rowsPs[k]), Median(deliveredPs[k]), Median(ratio[k]),
                    Median(growth[k]), Median(lateGrowth[k]));
    std::printf("median, GUI thread per row: monitor %.1f us, bare QTableWidget %.1f us, ratio %.2f (goal <= 2)\n",
                Median(monitorNs) / 1000, Median(tableNs) / 1000, Median(gui));
    std::printf("median, %d topics: editor's list filled in %.1f ms, client's GetEventProperties and parse %.1f ms "
                "(lookups before it %.1f ms), ratio %.2f (goal <= 1.5)\n",
                kEditorTopics, Median(editorMs), Median(clientMs), Median(lookupsMs), Median(editorRatio));
    return 0;
}
