#include "device_settings/OnvifCustomEventsDialog.h"

#include <cstring>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QVector>

#include "device_settings/OnvifEventSettings.h"
#include "startup/Log.h"
#include "utils/json_utils.h"
#include "utils/string_utils.h"
#include "widgets/ItemStateAnimator.h"

#include "device_settings/OnvifOutputWidget.h"

namespace {

const int kTopicRole = Qt::UserRole + 1;
const char kTitle[] = "Koravel Server";

// The text form of a JSON value: a boolean true reads "true"; arrays and
// objects read empty.
std::string TextOf(const Json::Value& v) {
    if (v.isString()) return v.asString();
    if (v.isBool()) return v.asBool() ? "true" : "false";
    if (v.isNumeric()) return v.asString();
    return std::string();
}

// A member of an object; null for anything that is not an object.
const Json::Value& Member(const Json::Value& object, const char* key) {
    static const Json::Value null;
    if (!object.isObject()) return null;
    const Json::Value* found = object.find(key, key + std::strlen(key));
    return found ? *found : null;
}

QString Utf8(const Json::Value& v) { return QString::fromStdString(TextOf(v)); }

Json::Value MakeOnvifEvents() {
    struct Default {
        const char* topic;
        const char* repeat;
        const char* dataName;
    };
    static const Default defaults[] = {
        {"VideoSource/MotionAlarm", "auto", "State"},
        {"VideoAnalytics/MotionDetection", "on", "motion"},
        {"RuleEngine/CellMotionDetector/Motion", "off", "IsMotion"},
        {"RuleEngine/MotionRegionDetector/Motion", "off", "State"},
    };
    Json::Value out(Json::arrayValue);
    for (const Default& d : defaults) {
        Json::Value e(Json::objectValue);
        e["topic"] = d.topic;
        e["repeat"] = d.repeat;
        e["type"] = "motion";
        e["data"]["name"] = d.dataName;
        e["data"]["activeValue"] = "true";
        out.append(e);
    }
    return out;
}

// The topic is compared in place: the lists hold hundreds of entries.
std::pair<bool, Json::ArrayIndex> FindEventIdxByTopic(const Json::Value& array, const std::string& topic) {
    if (!array.isArray()) return {false, 0};
    for (Json::ArrayIndex i = 0; i < array.size(); ++i)
        if (utils::IsJsonText(Member(array[i], "topic"), topic)) return {true, i};
    return {false, 0};
}

Json::Value FindEventByTopic(const Json::Value& array, const std::string& topic) {
    const auto found = FindEventIdxByTopic(array, topic);
    return found.first ? array[found.second] : Json::Value();
}

bool IsEventDeleted(const Json::Value& entry, const Json::Value& deviceEvents) {
    return deviceEvents.isArray() && !deviceEvents.empty() &&
           !FindEventIdxByTopic(deviceEvents, TextOf(Member(entry, "topic"))).first;
}

// The description of a recorder: one entry per video source item of each
// event type, carrying the item as its channel.
Json::Value ExpandPerChannel(const Json::Value& description) {
    Json::Value out(Json::arrayValue);
    for (const Json::Value& element : description) {
        const Json::Value& sources = Member(element, "sources");
        if (!sources.isObject()) continue;
        for (const std::string& name : sources.getMemberNames()) {
            const std::string lower = utils::ToLower(name);
            if (lower.find("source") == std::string::npos) continue;
            if (lower.find("video") == std::string::npos && lower != "source") continue;
            Json::Value copy = element;
            copy["channelId"]["type"] =
                lower.find("config") != std::string::npos ? "VideoSourceConfiguration" : "VideoSource";
            copy["channelId"]["source"] = name;
            out.append(copy);
        }
    }
    return out;
}


}  // namespace

// The dialog's form, built in code.
class Ui_OnvifCustomEventsDialog {
public:
    QComboBox* cbSearchEvent;
    QPushButton* pbAddEvent;
    QSplitter* splitter;
    QListView* lvUsedEvents;
    OnvifOutputWidget* wEventsView;
    QPushButton* pbReset;
    QPushButton* pbUpdate;
    QDialogButtonBox* buttonBox;

    void setupUi(QDialog* dialog) {
        dialog->setObjectName(QStringLiteral("OnvifCustomEventsDialog"));
        dialog->resize(650, 500);
        auto* layout = new QVBoxLayout(dialog);
        auto* top = new QHBoxLayout;
        cbSearchEvent = new QComboBox(dialog);
        cbSearchEvent->setObjectName(QStringLiteral("cbSearchEvent"));
        cbSearchEvent->setEditable(true);
        cbSearchEvent->setInsertPolicy(QComboBox::NoInsert);
        cbSearchEvent->setSizePolicy(QSizePolicy::Expanding, cbSearchEvent->sizePolicy().verticalPolicy());
        pbAddEvent = new QPushButton(dialog);
        pbAddEvent->setObjectName(QStringLiteral("pbAddEvent"));
        if (QIcon::hasThemeIcon(QStringLiteral("list-add"))) pbAddEvent->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
        top->addWidget(cbSearchEvent);
        top->addWidget(pbAddEvent);
        layout->addLayout(top);

        splitter = new QSplitter(Qt::Vertical, dialog);
        splitter->setObjectName(QStringLiteral("splitter"));
        lvUsedEvents = new QListView(splitter);
        lvUsedEvents->setObjectName(QStringLiteral("lvUsedEvents"));
        lvUsedEvents->setAlternatingRowColors(true);
        lvUsedEvents->setSelectionMode(QAbstractItemView::SingleSelection);
        lvUsedEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
        lvUsedEvents->setContextMenuPolicy(Qt::CustomContextMenu);
        wEventsView = new OnvifOutputWidget(splitter);
        wEventsView->setObjectName(QStringLiteral("wEventsView"));
        wEventsView->setFrameShape(QFrame::StyledPanel);
        wEventsView->setFrameShadow(QFrame::Raised);
        splitter->addWidget(lvUsedEvents);
        splitter->addWidget(wEventsView);
        layout->addWidget(splitter, 1);

        auto* bottom = new QHBoxLayout;
        pbReset = new QPushButton(dialog);
        pbReset->setObjectName(QStringLiteral("pbReset"));
        pbUpdate = new QPushButton(dialog);
        pbUpdate->setObjectName(QStringLiteral("pbUpdate"));
        pbUpdate->setIcon(QIcon(QStringLiteral(":/qnorvik/app_resources/update_configuration.png")));
        pbUpdate->setIconSize(QSize(16, 16));
        buttonBox = new QDialogButtonBox(Qt::Horizontal, dialog);
        buttonBox->setObjectName(QStringLiteral("buttonBox"));
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        bottom->addWidget(pbReset);
        bottom->addWidget(pbUpdate);
        bottom->addStretch(1);
        bottom->addWidget(buttonBox);
        layout->addLayout(bottom);
        QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        retranslateUi(dialog);
    }

    void retranslateUi(QDialog*) {
        // The catalogues file these texts under the form's class, as lupdate reads them.
        auto tr = [](const char* text) { return QApplication::translate("Ui_OnvifCustomEventsDialog", text); };
        cbSearchEvent->lineEdit()->setPlaceholderText(tr("Search event..."));
        pbAddEvent->setText(tr("Add"));
        pbAddEvent->setToolTip(tr("Add ONVIF event"));
        pbReset->setText(tr("Reset"));
        pbReset->setToolTip(tr("Reset configured filters"));
        pbUpdate->setText(tr("Update configuration"));
        pbUpdate->setToolTip(tr("Update ONVIF device configuration"));
    }
};

struct OnvifCustomEventsDialog::Private {
    Json::Value deviceEvents;
    Json::Value events{Json::arrayValue};
    QStandardItemModel model;
    QVector<std::shared_ptr<ItemStateAnimator>> animators;
    QMenu* menu = nullptr;
    QAction* enableAction = nullptr;
    QAction* removeAction = nullptr;
    QAction* setupAction = nullptr;
    bool firstShow = true;
    bool autoQuery = false;
    bool firstResult = true;
    OnvifEventsMessageSender* sender = nullptr;
    bool perChannel = false;
    onvif_utils::OnvifConnectParams onvifParams;
    QMovie* movie = nullptr;
    QCompleter* completer = nullptr;

    void UpdateModel(const Json::Value& deviceEventsNow);
};

void OnvifCustomEventsDialog::Private::UpdateModel(const Json::Value& deviceEventsNow) {
    model.clear();
    for (const Json::Value& entry : events) {
        const std::string topic = TextOf(Member(entry, "topic"));
        QString text = Utf8(Member(entry, "name"));
        if (text.isEmpty()) text = QString::fromStdString(topic).split(QLatin1Char('/')).last();
        auto* item = new QStandardItem(text);
        item->setData(QString::fromStdString(topic), kTopicRole);
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        item->setCheckState(TextOf(Member(entry, "use")) == "true" ? Qt::Checked : Qt::Unchecked);
        item->setSizeHint(QSize(item->sizeHint().width(), 24));
        if (IsEventDeleted(entry, deviceEventsNow)) {
            item->setForeground(QBrush(Qt::red));
            item->setToolTip(QApplication::translate(
                "QApplication", "This event is not supported by the device, device settings may have been changed."));
        }
        model.appendRow(item);
    }
    for (const auto& animator : animators)
        if (animator && animator->IsRunning()) animator->Stop();
    animators.resize(model.rowCount());
}

OnvifCustomEventsDialog::OnvifCustomEventsDialog(const Json::Value& events, const utils::StringPairList& connectParams,
                                                 bool perChannel, QWidget* parent)
    : QDialog(parent), ui_(new Ui_OnvifCustomEventsDialog), d_(new Private) {
    ui_->setupUi(this);
    qRegisterMetaType<Json::Value>("Json::Value");
    qRegisterMetaType<Json::Value>("JsonValue");
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("Events"));

    ui_->cbSearchEvent->setEnabled(false);
    ui_->pbAddEvent->setEnabled(false);
    ui_->wEventsView->setEnabled(false);

    if (events.isArray()) {
        d_->events = events;
    } else if (!events.isNull()) {
        QNORVIK_LOG(Warning) << "OnvifCustomEventsDialog: the event definitions are not a list; starting from none";
    }
    d_->perChannel = perChannel;
    d_->movie = new QMovie(QStringLiteral(":/qnorvik/app_resources/update_configuration.gif"), QByteArray(), this);
    d_->sender = new OnvifEventsMessageSender(this);

    connect(ui_->cbSearchEvent, &QComboBox::editTextChanged, this, &OnvifCustomEventsDialog::OnLineEditTextChanged);
    connect(ui_->lvUsedEvents, &QListView::doubleClicked, this, &OnvifCustomEventsDialog::OnDoubleClickedEventItem);
    connect(&d_->model, &QStandardItemModel::itemChanged, this, &OnvifCustomEventsDialog::OnItemChanged);
    connect(ui_->wEventsView, &OnvifOutputWidget::AddEvent, this, &OnvifCustomEventsDialog::AddEventFromConsole);
    connect(ui_->wEventsView, &OnvifOutputWidget::NewMessage, this, &OnvifCustomEventsDialog::HighlightEvent);
    connect(ui_->lvUsedEvents, &QListView::customContextMenuRequested, this, &OnvifCustomEventsDialog::OpenContextMenu);
    connect(ui_->pbReset, &QPushButton::clicked, this, QOverload<>::of(&OnvifCustomEventsDialog::ResetEvents));
    connect(ui_->pbUpdate, &QPushButton::clicked, this, &OnvifCustomEventsDialog::UpdateEvents);
    connect(d_->movie, &QMovie::updated, this, &OnvifCustomEventsDialog::UpdateUpdAnimation);

    QAbstractItemModel* former = ui_->lvUsedEvents->model();
    ui_->lvUsedEvents->setModel(&d_->model);
    if (former && former != &d_->model) delete former;
    InitActions();

    ui_->wEventsView->Init(connectParams, this);

    d_->completer = new QCompleter(this);
    d_->completer->setMaxVisibleItems(10);
    d_->completer->setCaseSensitivity(Qt::CaseInsensitive);
    d_->completer->setCompletionMode(QCompleter::PopupCompletion);
    d_->completer->setFilterMode(Qt::MatchContains);
    ui_->cbSearchEvent->setCompleter(d_->completer);
    ui_->cbSearchEvent->setEditText(QString());
    connect(ui_->pbAddEvent, &QPushButton::clicked, this, QOverload<>::of(&OnvifCustomEventsDialog::AddEvent));

    if (d_->events.empty())
        ResetEvents(true);
    else
        d_->UpdateModel(d_->deviceEvents);

    connect(d_->sender, &OnvifEventsMessageSender::SendMessageOk, this, &OnvifCustomEventsDialog::OnEventsReady,
            Qt::QueuedConnection);
    connect(d_->sender, &OnvifEventsMessageSender::SendMessageErr, this, &OnvifCustomEventsDialog::OnEventsErr,
            Qt::QueuedConnection);

    d_->onvifParams = OnvifConnectParamsFromPairs(connectParams);
}

OnvifCustomEventsDialog::~OnvifCustomEventsDialog() {
    // A query still in its exchanges finishes on its own; its result goes
    // nowhere and the worker frees itself when its thread ends.
    OnvifEventsMessageSender* sender = d_->sender;
    if (sender->isRunning()) {
        sender->disconnect(this);
        sender->setParent(nullptr);
        connect(sender, &QThread::finished, sender, &QObject::deleteLater);
        if (sender->isFinished()) sender->deleteLater();
    }
}

Json::Value OnvifCustomEventsDialog::GetEvents() const { return d_->events; }

void OnvifCustomEventsDialog::InitActions() {
    d_->enableAction = new QAction(this);
    connect(d_->enableAction, &QAction::triggered, this, &OnvifCustomEventsDialog::EventEnable);
    d_->removeAction = new QAction(QIcon::fromTheme(QStringLiteral("window-close")), tr("Remove"), this);
    connect(d_->removeAction, &QAction::triggered, this, &OnvifCustomEventsDialog::EventRemove);
    d_->setupAction = new QAction(QIcon::fromTheme(QStringLiteral("document-properties")), tr("Settings..."), this);
    connect(d_->setupAction, &QAction::triggered, this, &OnvifCustomEventsDialog::EventSetup);
    d_->menu = new QMenu(this);
    d_->menu->addAction(d_->enableAction);
    d_->menu->addAction(d_->removeAction);
    d_->menu->addAction(d_->setupAction);
}

void OnvifCustomEventsDialog::UpdateActions(const Json::Value& entry, unsigned index) {
    const bool enabled = TextOf(Member(entry, "use")) == "true";
    d_->enableAction->setText(enabled ? tr("Disable") : tr("Enable"));
    d_->enableAction->setIcon(QIcon::fromTheme(enabled ? QStringLiteral("list-remove") : QStringLiteral("list-add")));
    for (QAction* action : {d_->enableAction, d_->removeAction, d_->setupAction}) {
        action->setProperty("json", QVariant::fromValue(entry));
        action->setProperty("index", index);
    }
}

void OnvifCustomEventsDialog::keyPressEvent(QKeyEvent* event) {
    const bool searchFocused = ui_->cbSearchEvent->hasFocus() || ui_->cbSearchEvent->lineEdit()->hasFocus();
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::ControlModifier && searchFocused) {
        d_->completer->setCompletionPrefix(ui_->cbSearchEvent->currentText());
        d_->completer->complete();
    }
    // Every other key stops here: Return and Escape neither accept nor close.
    event->accept();
}

void OnvifCustomEventsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!d_->firstShow) return;
    d_->firstShow = false;
    d_->autoQuery = true;
    UpdateEvents();
    const int extent = ui_->splitter->height();
    const int list = static_cast<int>(extent * 0.6);
    ui_->splitter->setSizes({list, extent - list});
}

void OnvifCustomEventsDialog::OnItemChanged(QStandardItem* item) {
    if (!item) return;
    const auto found = FindEventIdxByTopic(d_->events, item->data(kTopicRole).toString().toStdString());
    if (!found.first) return;
    d_->events[found.second]["use"] = item->checkState() == Qt::Checked ? "true" : "false";
}

void OnvifCustomEventsDialog::OnLineEditTextChanged(const QString& text) {
    if (!text.isEmpty() || !d_->completer->model() || d_->completer->model()->rowCount() == 0) return;
    d_->completer->setCompletionPrefix(QString());
    d_->completer->complete();
}

void OnvifCustomEventsDialog::OnDoubleClickedEventItem(const QModelIndex& index) {
    if (!index.isValid()) return;
    const std::string topic = index.data(kTopicRole).toString().toStdString();
    const Json::Value entry = FindEventByTopic(d_->events, topic);
    Json::Value e = FindEventByTopic(d_->deviceEvents, topic);
    if (e.isNull())
        e = entry;
    else
        utils::MergeJson(e, entry);
    OpenEventSettings(e);
}

void OnvifCustomEventsDialog::AddEvent(int) { AddEvent(); }

void OnvifCustomEventsDialog::AddEvent() {
    const std::string topic = ui_->cbSearchEvent->currentText().toStdString();
    Json::Value e = FindEventByTopic(d_->deviceEvents, topic);
    if (e.isNull()) {
        QMessageBox::warning(this, QLatin1String(kTitle), tr("Incorrect event topic name, please choose correct event."),
                             QMessageBox::Ok);
        return;
    }
    const Json::Value configured = FindEventByTopic(d_->events, topic);
    if (!configured.isNull()) utils::MergeJson(e, configured);
    OpenEventSettings(e);
}

void OnvifCustomEventsDialog::AddEventFromConsole(const Json::Value& ev) {
    if (ev.isNull()) return;
    const std::string topic = TextOf(Member(ev, "topic"));
    const Json::Value configured = FindEventByTopic(d_->events, topic);
    if (!configured.isNull()) {
        OpenEventSettings(configured);
        return;
    }
    Json::Value e = FindEventByTopic(d_->deviceEvents, topic);
    if (e.isNull()) return;
    utils::MergeJson(e, ev);
    OpenEventSettings(e);
}

void OnvifCustomEventsDialog::OpenEventSettings(const Json::Value& e) {
    OnvifEventSettings::Settings s;
    s.name = Utf8(Member(e, "name"));
    s.topic = Utf8(Member(e, "topic"));
    if (e.isObject() && e.isMember("repeat")) s.repeat = Utf8(Member(e, "repeat"));
    s.type = Utf8(Member(e, "type"));
    const Json::Value& available = Member(e, "availableData");
    if (available.isObject())
        for (const std::string& name : available.getMemberNames())
            s.availableData[QString::fromStdString(name)] = Utf8(available[name]);
    s.dataName = Utf8(Member(Member(e, "data"), "name"));
    s.dataValue = Utf8(Member(Member(e, "data"), "activeValue"));
    s.channelSource = Utf8(Member(Member(e, "channelId"), "source"));
    s.channelType = Utf8(Member(Member(e, "channelId"), "type"));

    OnvifEventSettings dialog(s, IsEventDeleted(e, d_->deviceEvents), nullptr);
    if (dialog.exec() != QDialog::Accepted) return;
    const OnvifEventSettings::Settings r = dialog.GetResult();
    Json::Value entry(Json::objectValue);
    entry["name"] = r.name.toStdString();
    entry["topic"] = r.topic.toStdString();
    entry["repeat"] = r.repeat.toStdString();
    entry["type"] = r.type.toLower().toStdString();
    entry["data"]["name"] = r.dataName.toStdString();
    entry["data"]["activeValue"] = r.dataValue.toStdString();
    if (!r.channelSource.isEmpty() && !r.channelType.isEmpty()) {
        entry["channelId"]["source"] = r.channelSource.toStdString();
        entry["channelId"]["type"] = r.channelType.toStdString();
    }
    if (!r.availableData.empty())
        for (const auto& item : r.availableData) entry["availableData"][item.first.toStdString()] = item.second.toStdString();

    const auto found = FindEventIdxByTopic(d_->events, entry["topic"].asString());
    if (found.first) {
        entry["use"] = Member(d_->events[found.second], "use");
        d_->events[found.second] = entry;
    } else {
        entry["use"] = true;
        d_->events.append(entry);
    }
    d_->UpdateModel(d_->deviceEvents);
    ui_->wEventsView->Restart();
}

void OnvifCustomEventsDialog::HighlightEvent(const onvif_utils::events::OnvifCustomEvent& ev, const std::string&,
                                             bool) {
    const Json::Value entry = FindEventByTopic(d_->events, ev.topic);
    if (entry.isNull()) return;
    const QString topic = QString::fromStdString(ev.topic);
    for (int row = 0; row < d_->model.rowCount() && row < d_->animators.size(); ++row) {
        if (d_->model.item(row)->data(kTopicRole).toString() != topic) continue;
        std::shared_ptr<ItemStateAnimator>& animator = d_->animators[row];
        if (!animator) {
            animator = std::make_shared<ItemStateAnimator>(QSize(24, 24), nullptr);
            animator->setProperty("index", row);
            connect(animator.get(), &ItemStateAnimator::PixmapReady, this, &OnvifCustomEventsDialog::Animate);
        }
        const Json::Value& data = Member(entry, "data");
        if (ev.data.values.empty())
            animator->Stop();
        else if (TextOf(Member(data, "name")) == ev.data.name && TextOf(Member(data, "activeValue")) == ev.data.values[0])
            animator->Start();
        else
            animator->Stop();
    }
}

void OnvifCustomEventsDialog::Animate(const QPixmap& pixmap) {
    auto* animator = qobject_cast<ItemStateAnimator*>(sender());
    if (!animator) return;
    QStandardItem* item = d_->model.item(animator->property("index").toInt());
    if (!item) return;
    item->setData(pixmap.isNull() ? QVariant() : QVariant(pixmap), Qt::DecorationRole);
    ui_->lvUsedEvents->viewport()->update();
}

void OnvifCustomEventsDialog::ResetEvents() { ResetEvents(false); }

void OnvifCustomEventsDialog::ResetEvents(bool silent) {
    if (!silent &&
        QMessageBox::question(this, QLatin1String(kTitle),
                              tr("Are you sure you want to clear the current configuration and reset it to the "
                                 "default configuration?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    d_->events = Json::Value(Json::arrayValue);
    if (d_->deviceEvents.isArray() && !d_->deviceEvents.empty()) {
        for (const Json::Value& def : MakeOnvifEvents()) {
            const Json::Value e = FindEventByTopic(d_->deviceEvents, def["topic"].asString());
            if (!e.isNull()) d_->events.append(e);
        }
    }
    d_->UpdateModel(d_->deviceEvents);
}

void OnvifCustomEventsDialog::OpenContextMenu(const QPoint& pos) {
    const QModelIndex index = ui_->lvUsedEvents->indexAt(pos);
    if (!index.isValid()) return;
    const auto found = FindEventIdxByTopic(d_->events, index.data(kTopicRole).toString().toStdString());
    if (!found.first) return;
    UpdateActions(d_->events[found.second], found.second);
    d_->menu->exec(ui_->lvUsedEvents->viewport()->mapToGlobal(pos));
}

void OnvifCustomEventsDialog::EventEnable() {
    const unsigned index = d_->enableAction->property("index").toUInt();
    if (index >= d_->events.size()) return;
    Json::Value& entry = d_->events[index];
    const bool enable = TextOf(Member(entry, "use")) != "true";
    entry["use"] = enable ? "true" : "false";
    if (QStandardItem* item = d_->model.item(static_cast<int>(index)))
        item->setCheckState(enable ? Qt::Checked : Qt::Unchecked);
}

void OnvifCustomEventsDialog::EventSetup() {
    const Json::Value copy = d_->setupAction->property("json").value<Json::Value>();
    Json::Value e = FindEventByTopic(d_->deviceEvents, TextOf(Member(copy, "topic")));
    if (e.isNull())
        e = copy;
    else
        utils::MergeJson(e, copy);
    OpenEventSettings(e);
}

void OnvifCustomEventsDialog::EventRemove() {
    const Json::Value entry = d_->removeAction->property("json").value<Json::Value>();
    const unsigned index = d_->removeAction->property("index").toUInt();
    QString label = Utf8(Member(entry, "name"));
    if (label.isEmpty()) label = Utf8(Member(entry, "topic"));
    // The label comes from the camera: shown as plain text.
    QMessageBox box(QMessageBox::Question, QLatin1String(kTitle),
                    tr("Are you sure you want to remove the event\n\"%1\"").arg(label),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    if (box.exec() != QMessageBox::Yes || index >= d_->events.size()) return;
    Json::Value removed;
    d_->events.removeIndex(index, &removed);
    d_->UpdateModel(d_->deviceEvents);
    ui_->wEventsView->Restart();
}

void OnvifCustomEventsDialog::UpdateEvents() {
    if (d_->sender->isRunning()) return;
    UpdAnimationRun();
    d_->sender->SetParams(d_->onvifParams);
    d_->sender->start(QThread::InheritPriority);
}

void OnvifCustomEventsDialog::OnEventsReady(const Json::Value& events) {
    QNORVIK_LOG(Debug) << "OnvifCustomEventsDialog: result ready";
    UpdAnimationStop();
    // The description is built in its place: a camera may announce hundreds
    // of types, and each copy of them costs a millisecond.
    Json::Value& description = d_->deviceEvents;
    if (!events.isArray())
        description = Json::Value(Json::arrayValue);
    else if (d_->perChannel)
        description = ExpandPerChannel(events);
    else
        description = events;
    for (Json::Value def : MakeOnvifEvents()) {
        def["use"] = "true";
        utils::FindAndMergeJson<std::string>("topic", def["topic"].asString(), description, def);
    }
    UpdateComboBoxModel(d_->deviceEvents);
    const bool any = !d_->deviceEvents.empty();
    ui_->cbSearchEvent->setEnabled(any);
    ui_->pbAddEvent->setEnabled(any);
    ui_->wEventsView->setEnabled(any);
    if (d_->events.empty())
        ResetEvents(true);
    else
        d_->UpdateModel(d_->deviceEvents);
    ui_->wEventsView->SetOriginEvents(d_->deviceEvents);
    if (!d_->autoQuery) {
        QMessageBox box(QMessageBox::NoIcon, QLatin1String(kTitle), tr("ONVIF events updated successfully"),
                        QMessageBox::Ok, nullptr);
        box.setIconPixmap(QIcon(QStringLiteral(":/qnorvik/app_resources/okey.png")).pixmap(32, 32));
        box.exec();
    }
    d_->autoQuery = false;
    ui_->cbSearchEvent->setFocus();
    if (d_->firstResult) {
        d_->firstResult = false;
        ui_->wEventsView->Run();
    }
}

void OnvifCustomEventsDialog::OnEventsErr(const QString& error) {
    QNORVIK_LOG(Error) << "OnvifCustomEventsDialog: " << error.toStdString();
    UpdAnimationStop();
    d_->deviceEvents = Json::Value();
    UpdateComboBoxModel(Json::Value(Json::arrayValue));
    ui_->cbSearchEvent->setEnabled(false);
    ui_->pbAddEvent->setEnabled(false);
    ui_->wEventsView->setEnabled(false);
    d_->UpdateModel(d_->deviceEvents);
    QMessageBox::warning(this, QLatin1String(kTitle), tr("ONVIF service is unavailable or device settings are incorrect."),
                         QMessageBox::Ok);
    d_->autoQuery = false;
}

void OnvifCustomEventsDialog::UpdateComboBoxModel(const Json::Value& events) {
    // The completer frees the model it owned.
    d_->completer->setModel(nullptr);
    {
        const QSignalBlocker block(ui_->cbSearchEvent);
        ui_->cbSearchEvent->clear();
    }
    QStringList topics;
    for (const Json::Value& e : events) topics << Utf8(Member(e, "topic"));
    if (topics.isEmpty()) return;
    {
        const QSignalBlocker block(ui_->cbSearchEvent);
        ui_->cbSearchEvent->addItems(topics);
        ui_->cbSearchEvent->setEditText(QString());
    }
    d_->completer->setModel(new QStringListModel(topics, d_->completer));
    d_->completer->popup()->setItemDelegate(ui_->cbSearchEvent->view()->itemDelegate());
    d_->completer->popup()->hide();
}

void OnvifCustomEventsDialog::UpdAnimationRun() {
    if (d_->movie->state() == QMovie::Running) return;
    ui_->wEventsView->Stop();
    d_->movie->start();
    ui_->cbSearchEvent->setEnabled(false);
    ui_->pbAddEvent->setEnabled(false);
    ui_->wEventsView->setEnabled(false);
}

void OnvifCustomEventsDialog::UpdAnimationStop() {
    d_->movie->stop();
    d_->movie->jumpToFrame(0);
}

void OnvifCustomEventsDialog::UpdateUpdAnimation(const QRect&) {
    ui_->pbUpdate->setIcon(QIcon(d_->movie->currentPixmap()));
}
