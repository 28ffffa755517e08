// The event monitor's reading of a camera's notification into a row and of
// a row back into a proposed event: an arbitrary message (topic, property
// operation, source and data items) handed to the monitor as its loop
// would, then the newest row proposed. Whatever the texts, nothing
// crashes, the rows stay within the cap, a shown row's background is none
// or one of the four shades, and the proposal names the row's topic, with
// a trimmed data item only when the row has exactly one "=".
//
// Input: byte 0 picks the topic (an enabled event with a data item, one
// without, or the text itself) and whether there is an operation; the rest
// is split at '\n' into the topic, the operation, then name and value
// pairs: the first pair a source item, the others data items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QStandardItemModel>

#include "device_settings/OnvifOutputWidget.h"
#include "widgets/TreeViewWrapper.h"

namespace {

struct Monitor {
    OnvifOutputWidget* widget = nullptr;
    QStandardItemModel* model = nullptr;
    Json::Value proposed;
    int proposals = 0;
};

// The application and the monitor live to the end of the process (Qt's
// teardown keeps blocks the leak check would report). Its one run has no
// camera to reach: only the messages handed in make rows.
Monitor& TheMonitor() {
    static int argc = 1;
    static char name[] = "fuzz_monitor_rows";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    static Monitor* m = [] {
        auto* mon = new Monitor;
        mon->widget = new OnvifOutputWidget(nullptr);
        Json::Value events(Json::arrayValue);
        Json::Value a(Json::objectValue);
        a["topic"] = "VideoSource/MotionAlarm";
        a["data"]["name"] = "State";
        a["data"]["activeValue"] = "true";
        a["use"] = "true";
        events.append(a);
        Json::Value b(Json::objectValue);
        b["topic"] = "Device/Trigger";
        b["use"] = true;
        events.append(b);
        mon->widget->Init(utils::StringPairList(), [events] { return events; });
        QObject::connect(mon->widget, &OnvifOutputWidget::AddEvent, [mon](const Json::Value& ev) {
            mon->proposed = ev;
            ++mon->proposals;
        });
        mon->model = qobject_cast<QStandardItemModel*>(mon->widget->findChild<TreeViewWrapper*>("view")->model());
        mon->widget->Run();  // run 1
        // Full from the start: every input then adds a row and drops one,
        // so that what an input allocates is what it frees.
        Json::Value origin(Json::arrayValue);
        origin.append(Json::Value(Json::objectValue))["topic"] = "Device/Trigger";
        mon->widget->SetOriginEvents(origin);
        onvif_utils::events::EventMessage filler;
        filler.topic = "Device/Trigger";
        for (int i = 0; i < OnvifOutputWidget::kMaxRows; ++i)
            QMetaObject::invokeMethod(mon->widget, "ProccessNewMessage", Qt::DirectConnection,
                                      Q_ARG(onvif_utils::events::EventMessage, filler), Q_ARG(quint64, 1));
        return mon;
    }();
    (void)app;
    return *m;
}

std::vector<std::string> Split(const uint8_t* data, size_t size) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            out.emplace_back();
        else
            out.back() += static_cast<char>(data[i]);
    }
    return out;
}

bool Trimmed(const std::string& s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    return s.empty() || (!blank(s.front()) && !blank(s.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Monitor& m = TheMonitor();
    const std::vector<std::string> parts = Split(data + 1, size - 1);
    onvif_utils::events::EventMessage msg;
    static const char* const kTopics[] = {"tns1:VideoSource/MotionAlarm", "Device/tt:Trigger"};
    const int pick = data[0] % 3;
    msg.topic = pick < 2 ? kTopics[pick] : parts[0];
    if (data[0] & 4) msg.propertyOperation = parts.size() > 1 ? parts[1] : std::string();
    for (size_t i = 2; i + 1 < parts.size(); i += 2)
        (i == 2 ? msg.source : msg.data).push_back({parts[i], parts[i + 1]});
    msg.utcTime = parts.size() > 2 ? static_cast<int64_t>(parts[2].size()) * 86400 * 365 * 100 : 0;

    // The camera announced the message's topic as the loop hands it over.
    const std::string topic = CutTopicPrefixes(msg.topic);
    Json::Value origin(Json::arrayValue);
    origin.append(Json::Value(Json::objectValue))["topic"] = topic;
    m.widget->SetOriginEvents(origin);

    msg.topic = topic;
    QMetaObject::invokeMethod(m.widget, "ProccessNewMessage", Qt::DirectConnection,
                              Q_ARG(onvif_utils::events::EventMessage, msg), Q_ARG(quint64, 1));
    if (m.model->rowCount() < 1 || m.model->rowCount() > OnvifOutputWidget::kMaxRows) std::abort();
    const QBrush b = m.model->index(0, 0).data(Qt::BackgroundRole).value<QBrush>();
    static const QColor kShades[] = {QColor("#BDFBBD"), QColor("#CEFBCE"), QColor("#FFC0C0"), QColor("#FFD1D1")};
    if (b.style() != Qt::NoBrush) {
        bool known = false;
        for (const QColor& c : kShades) known = known || b.color() == c;
        if (!known) std::abort();
    }

    const int before = m.proposals;
    QMetaObject::invokeMethod(m.widget, "OnEventDblClicked", Qt::DirectConnection,
                              Q_ARG(QModelIndex, m.model->index(0, 0)));
    if (m.proposals != before + 1) std::abort();
    const Json::Value& p = m.proposed;
    if (!p["topic"].isString() || QString::fromStdString(p["topic"].asString()) != m.model->index(0, 2).data().toString())
        std::abort();
    const bool oneEquals = m.model->index(0, 4).data().toString().count('=') == 1;
    if (p.isMember("data") != oneEquals) std::abort();
    if (oneEquals && (!Trimmed(p["data"]["name"].asString()) || !Trimmed(p["data"]["activeValue"].asString())))
        std::abort();
    return 0;
}
