#include "device_settings/OnvifOutputWidget.h"

#include <atomic>
#include <cctype>
#include <ctime>
#include <exception>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStringList>
#include <QStyle>

#include "startup/Log.h"
#include "ui_OnvifOutputWidget.h"
#include "utils/string_utils.h"
#include "utils/thread_join.h"
#include "utils/url.h"

using onvif_utils::events::EventData;
using onvif_utils::events::EventMessage;
using onvif_utils::events::OnvifCustomEvent;
using onvif_utils::events::SessionControl;

namespace {

const QColor kGreenColor("#BDFBBD");
const QColor kAlternateGreenColor("#CEFBCE");
const QColor kRedColor("#FFC0C0");
const QColor kAlternateRedColor("#FFD1D1");

enum Column { kTime = 0, kOperation, kTopic, kSources, kData, kColumns };

// The loops of every monitor, each on a thread of its own: a loop may take
// a second to end after its stop, and the GUI thread never waits for that.
// Ended threads are joined at the next start; those still running when the
// application object goes are stopped and joined then, so that no loop
// outlives the program's objects.
class LoopThreads {
public:
    static LoopThreads& Instance() {
        static LoopThreads* instance = new LoopThreads;  // outlives every post routine
        return *instance;
    }

    // False when no thread could be made.
    bool Start(const boost::shared_ptr<SessionControl>& control, std::function<void()> body) {
        std::lock_guard<std::mutex> lock(mutex_);
        ReapLocked();
        if (!routineAdded_) {
            qAddPostRoutine(&LoopThreads::StopAllRoutine);
            routineAdded_ = true;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            std::thread thread([body, done]() mutable {
                body();
                body = nullptr;  // the loop's shares of its control and callback go here
                done->store(true);
            });
            entries_.push_back(Entry{std::move(thread), done, control});
        } catch (const std::system_error& e) {
            QNORVIK_LOG(Error) << "OnvifOutputWidget::Run: no thread for the event loop: " << e.what();
            return false;
        }
        return true;
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
        boost::shared_ptr<SessionControl> control;
    };

    void ReapLocked() {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->done->load()) {
                utils::JoinThread(it->thread);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

    static void StopAllRoutine() {
        LoopThreads& self = Instance();
        std::list<Entry> entries;
        {
            std::lock_guard<std::mutex> lock(self.mutex_);
            entries.swap(self.entries_);
            self.routineAdded_ = false;
        }
        for (Entry& e : entries) e.control->Stop();
        for (Entry& e : entries) utils::JoinThread(e.thread);
    }

    std::mutex mutex_;
    std::list<Entry> entries_;
    bool routineAdded_ = false;
};

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

std::string TopicOf(const Json::Value& event) {
    if (!event.isObject()) return std::string();
    const Json::Value& topic = event["topic"];
    return topic.isString() ? topic.asString() : std::string();
}

bool IsEnabled(const Json::Value& event) {
    const Json::Value& use = event["use"];
    return use.isString() ? use.asString() == "true" : use.isBool() && use.asBool();
}

QString ItemLines(const std::vector<EventData>& items) {
    QStringList lines;
    for (const EventData& d : items) lines << QStringLiteral("%1 = %2").arg(Utf8(d.name), Utf8(d.value));
    return lines.join(QLatin1Char('\n'));
}

// "HH:mm:ss" in local time. The C library's conversion: Qt's own takes
// a third of the time a whole row costs.
QString LocalClock(int64_t secondsSinceEpoch) {
    const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    if (t == secondsSinceEpoch && localtime_r(&t, &local))
        return QString::asprintf("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toLocalTime().toString("HH:mm:ss");
}

std::string PairValue(const utils::StringPairList& pairs, const char* key) {
    std::string value;
    pairs.Value(key, &value, true, nullptr);
    return value;
}

}  // namespace

onvif_utils::OnvifConnectParams OnvifConnectParamsFromPairs(const utils::StringPairList& pairs) {
    const std::string https = PairValue(pairs, "specific_use_https");
    int useHttps = 0;
    const bool secure = utils::StringToInt(https.data(), https.data() + https.size(), &useHttps, true) && useHttps != 0;
    const std::string url = utils::BuildUrl(secure ? "https" : "http", "", PairValue(pairs, "host"),
                                            PairValue(pairs, "http_port"), "onvif/device_service", "", "");
    return onvif_utils::OnvifConnectParams(PairValue(pairs, "username"), PairValue(pairs, "password"), url);
}

struct OnvifOutputWidget::Private {
    QStandardItemModel model;
    boost::shared_ptr<SessionControl> loopControl;
    boost::shared_ptr<OnvifEventMessageSender> eventProcessor;
    quint64 runs = 0;       // runs started so far
    quint64 activeRun = 0;  // the run whose messages are shown; 0 while stopped
    utils::StringPairList connectParams;
    EventsSource currentEvents;
    // The topics the camera announced, in its order and as a set.
    QStringList originTopics;
    std::unordered_set<std::string> announced;
    std::vector<OnvifCustomEvent> customEvents;
};

OnvifOutputWidget::OnvifOutputWidget(QWidget* parent)
    : QFrame(parent), ui_(new Ui_OnvifOutputWidget), d_(new Private) {
    ui_->setupUi(this);
    qRegisterMetaType<EventMessage>("EventMessage");
    qRegisterMetaType<OnvifCustomEvent>("OnvifCustomEvent");
    qRegisterMetaType<std::string>("string");

    ui_->pbPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    ui_->pbPlay->setProperty("play", true);

    TreeViewWrapper* view = ui_->view;
    view->setModel(&d_->model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->setWordWrap(true);
    d_->model.setHorizontalHeaderLabels({tr("Time"), tr("Operation"), tr("Topic"), tr("Sources"), tr("Data")});
    view->header()->setSectionResizeMode(kTime, QHeaderView::Fixed);
    view->header()->setSectionResizeMode(kOperation, QHeaderView::Fixed);
    view->header()->setStretchLastSection(true);

    connect(view, &TreeViewWrapper::DoubleClickOnIndex, this, &OnvifOutputWidget::OnEventDblClicked);
    connect(view, &TreeViewWrapper::OnContextMenu, this, &OnvifOutputWidget::ShowContextMenu);
    connect(ui_->pbPlay, &QPushButton::clicked, this, &OnvifOutputWidget::OnChangeButtonState);
    connect(ui_->pbClear, &QPushButton::clicked, this, &OnvifOutputWidget::Clear);
}

OnvifOutputWidget::~OnvifOutputWidget() {
    StopImpl();
    ui_->view->setModel(nullptr);
}

void OnvifOutputWidget::Init(const utils::StringPairList& connectParams, EventsSource currentEvents) {
    d_->connectParams = connectParams;
    d_->currentEvents = std::move(currentEvents);
}

void OnvifOutputWidget::SetOriginEvents(const Json::Value& events) {
    d_->originTopics.clear();
    d_->announced.clear();
    if (!events.isArray()) return;
    for (const Json::Value& e : events) {
        std::string topic = TopicOf(e);
        d_->originTopics << Utf8(topic);
        d_->announced.insert(std::move(topic));
    }
}

void OnvifOutputWidget::Run() {
    AdjustSize();
    if (ui_->pbPlay->property("play").toBool()) OnChangeButtonState();
}

void OnvifOutputWidget::Stop() {
    if (!ui_->pbPlay->property("play").toBool()) OnChangeButtonState();
}

void OnvifOutputWidget::Restart() {
    if (!d_->loopControl || !d_->loopControl->IsRunning()) return;
    StopImpl();
    Clear();
    RunImpl();
}

void OnvifOutputWidget::Clear() { d_->model.removeRows(0, d_->model.rowCount()); }

void OnvifOutputWidget::OnChangeButtonState() {
    if (ui_->pbPlay->property("play").toBool()) {
        Clear();
        RunImpl();
        ui_->pbPlay->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
        ui_->pbPlay->setProperty("play", false);
        ui_->pbPlay->setToolTip(tr("Stop event monitoring"));
    } else {
        StopImpl();
        ui_->pbPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        ui_->pbPlay->setProperty("play", true);
        ui_->pbPlay->setToolTip(tr("Start event monitoring"));
    }
}

void OnvifOutputWidget::RunImpl() {
    if (d_->loopControl && d_->loopControl->IsRunning()) StopImpl();
    d_->loopControl = boost::make_shared<SessionControl>();
    const quint64 run = ++d_->runs;
    auto sender = boost::make_shared<OnvifEventMessageSender>(run);
    connect(sender.get(), &OnvifEventMessageSender::NewSourceMessage, this, &OnvifOutputWidget::ProccessNewMessage);
    connect(sender.get(), &OnvifEventMessageSender::NewFilteredMessage, this,
            &OnvifOutputWidget::RelayFilteredMessage);

    const onvif_utils::OnvifConnectParams connection = OnvifConnectParamsFromPairs(d_->connectParams);

    // A definition that does not read is left out of this run; the others
    // are watched.
    std::vector<OnvifCustomEvent> events;
    const Json::Value all = d_->currentEvents ? d_->currentEvents() : Json::Value();
    if (all.isArray()) {
        for (const Json::Value& e : all) {
            if (!e.isObject() || !IsEnabled(e)) continue;
            try {
                events.push_back(OnvifCustomEvent::ParseFromJson(e));
            } catch (const std::exception& error) {
                QNORVIK_LOG(Warning) << "OnvifOutputWidget::Run: the enabled event \"" << TopicOf(e)
                                     << "\" is not watched: " << error.what();
            }
        }
    }
    d_->customEvents = events;
    d_->loopControl->SetNewEvents(events);
    d_->eventProcessor = sender;
    d_->activeRun = run;

    const onvif_utils::events::SessionParameters parameters{false, 0, 0, false};
    boost::shared_ptr<SessionControl> control = d_->loopControl;
    boost::shared_ptr<onvif_utils::events::EventProcessor> processor = sender;
    const bool started = LoopThreads::Instance().Start(control, [parameters, connection, control, processor] {
        try {
            onvif_utils::events::RunLoop(parameters, connection, control, processor);
        } catch (const std::exception& e) {
            QNORVIK_LOG(Error) << "OnvifOutputWidget: the event loop ended: " << e.what();
        } catch (...) {
            QNORVIK_LOG(Error) << "OnvifOutputWidget: the event loop ended by an unknown exception";
        }
    });
    if (!started) d_->loopControl->Stop();
}

void OnvifOutputWidget::StopImpl() {
    if (d_->loopControl) d_->loopControl->Stop();
    if (d_->eventProcessor) {
        d_->eventProcessor->disconnect();
        d_->eventProcessor.reset();
    }
    d_->activeRun = 0;
    d_->customEvents.clear();
}

void OnvifOutputWidget::AdjustSize() {
    const QFontMetrics fm = ui_->view->fontMetrics();
    const int w = ui_->view->width();
    const int c0 = fm.horizontalAdvance(QStringLiteral("99:99:99")) + 10;
    const int c1 = fm.horizontalAdvance(QStringLiteral("[Initialized]")) + 10;
    int c2 = 20;
    for (const QString& topic : d_->originTopics) c2 = std::max(c2, fm.horizontalAdvance(topic) + 10);
    const int c3 = (w - (c0 + c1 + c2) - 10) / 2;
    const int c4 = w - (c0 + c1 + c2) - c3;
    const int widths[kColumns] = {c0, c1, c2, c3, c4};
    for (int i = 0; i < kColumns; ++i) ui_->view->setColumnWidth(i, widths[i]);
}

void OnvifOutputWidget::ProccessNewMessage(EventMessage msg, quint64 run) {
    if (run == 0 || run != d_->activeRun) return;
    if (d_->announced.count(msg.topic) == 0) {
        QNORVIK_LOG(Debug) << "OnvifOutputWidget: income unknown event = " << msg.topic;
        return;
    }

    QList<QStandardItem*> row;
    auto* time = new QStandardItem(LocalClock(msg.utcTime));
    time->setData(int(Qt::AlignCenter), Qt::TextAlignmentRole);
    row << time;
    row << new QStandardItem(QStringLiteral("[%1]").arg(msg.propertyOperation ? Utf8(*msg.propertyOperation)
                                                                               : QStringLiteral("NONE")));
    row << new QStandardItem(Utf8(msg.topic));
    row << new QStandardItem(ItemLines(msg.source));
    row << new QStandardItem(ItemLines(msg.data));

    for (const OnvifCustomEvent& event : d_->customEvents) {
        if (event.topic != msg.topic) continue;
        bool active = false;
        if (!event.data.name.empty()) {
            for (const EventData& item : msg.data) {
                if (item.name != event.data.name) continue;
                active = event.data.IsActive(item.value);
                break;
            }
        }
        const bool odd = d_->model.rowCount() % 2 == 1;
        const QColor& colour = active ? (odd ? kAlternateGreenColor : kGreenColor)
                                      : (odd ? kAlternateRedColor : kRedColor);
        for (QStandardItem* item : row) item->setBackground(QBrush(colour));
        break;
    }

    d_->model.insertRow(0, row);
    if (d_->model.rowCount() > kMaxRows) d_->model.removeRows(kMaxRows, d_->model.rowCount() - kMaxRows);
}

void OnvifOutputWidget::RelayFilteredMessage(OnvifCustomEvent event, std::string source, bool repeated,
                                             quint64 run) {
    if (run == 0 || run != d_->activeRun) return;
    emit NewMessage(event, source, repeated);
}

void OnvifOutputWidget::OnEventDblClicked(QModelIndex idx) {
    if (!idx.isValid()) return;
    const int r = idx.row();
    Json::Value ev(Json::objectValue);
    ev["topic"] = d_->model.index(r, kTopic).data().toString().toStdString();
    const QStringList parts = d_->model.index(r, kData).data().toString().split(QLatin1Char('='));
    if (parts.size() == 2) {
        ev["data"]["name"] = utils::TrimString(parts[0].toStdString());
        ev["data"]["activeValue"] = utils::TrimString(parts[1].toStdString());
    }
    emit AddEvent(ev);
}

void OnvifOutputWidget::ShowContextMenu(QPoint pos, QModelIndex idx) {
    QPointer<OnvifOutputWidget> self(this);
    QMenu menu(this);
    QAction* add = menu.addAction(tr("&Add"));
    QAction* picked = menu.exec(pos);
    if (self && picked == add) OnEventDblClicked(idx);
}
