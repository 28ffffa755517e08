#include "analytics/AnalyticsGeneral.h"

#include <QEvent>
#include <QScrollBar>

#include "analytics/AnalyticsFaceBestShot.h"
#include "analytics/AnalyticsFaceSdkTracker.h"
#include "analytics/AnalyticsFrameSaver.h"
#include "analytics/AnalyticsGlobal.h"
#include "analytics/AnalyticsTampering.h"
#include "startup/Log.h"
#include "ui_AnalyticsGeneral.h"

namespace {

const char* ModuleTypeName(int32_t type) {
    switch (type) {
    case 1: return "frame_saver";
    case 3: return "tampering_detector";
    case 4: return "camera_tampering";
    case 5: return "vl_face_best_shot";
    default: return nullptr;
    }
}

AnalyticsPage* MakePage(const QString& name, cc_vca::ModuleInfo::LoadMode mode, QWidget* stack) {
    if (name == QLatin1String("global")) return new AnalyticsGlobal(stack);
    if (name == QLatin1String("face_best_shot")) return new AnalyticsFaceBestShot(stack);
    if (name == QLatin1String("tampering_detector")) return new AnalyticsTampering(stack);
    if (name == QLatin1String("faces") || name == QLatin1String("tevian_faces") ||
        name == QLatin1String("plugin_faces"))
        return new AnalyticsFaceSdkTracker(stack, mode);
    if (name == QLatin1String("frame_saver")) return new AnalyticsFrameSaver(stack);
    QNORVIK_LOG(Error) << "Failed to find analytics =\"" << name.toStdString() << "\"";
    return nullptr;
}

bool IsEmptyJson(const Json::Value& value) { return value.isNull() || ((value.isObject() || value.isArray()) && value.empty()); }

}  // namespace

AvailableAnalytics GetAvailableAnalytics(const cc_vca::AnalyticsCapabilities& caps) {
    AvailableAnalytics out;
    if (!caps.available) return out;
    for (const cc_vca::ModuleInfo& module : caps.module_infos) {
        if (module.type == 2) {
            out.emplace_back(QStringLiteral("faces"), static_cast<cc_vca::ModuleInfo::LoadMode>(module.load_mode));
        } else if (const char* name = ModuleTypeName(module.type)) {
            QNORVIK_LOG(Info) << "Analytics module [" << name << "] is not supported in the GUI yet!";
        } else {
            QNORVIK_LOG(Info) << "Unknown analytics module type: " << module.type;
        }
    }
    return out;
}

VerticalScrollArea::VerticalScrollArea(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("verticalScroll"));
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"
                                 "QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }"));
    setWidgetResizable(true);
    setFrameStyle(0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

bool VerticalScrollArea::eventFilter(QObject* obj, QEvent* event) {
    if (widget() && obj == widget() && event->type() == QEvent::Resize) {
        setMinimumWidth(widget()->minimumSizeHint().width() + verticalScrollBar()->width());
        setMinimumHeight(widget()->minimumSizeHint().height());
    }
    return QScrollArea::eventFilter(obj, event);
}

AnalyticsGeneral::AnalyticsGeneral(QWidget* parent)
    : AnalyticsGeneral(parent, GetAvailableAnalytics(cc_vca::GetAnalyticsCapabilities())) {}

AnalyticsGeneral::AnalyticsGeneral(QWidget* parent, const AvailableAnalytics& modules)
    : QWidget(parent), ui_(new Ui_AnalyticsGeneral) {
    ui_->setupUi(this);
    for (const auto& module : modules) {
        AnalyticsPage* page = MakePage(module.first, module.second, ui_->swPages);
        if (!page) continue;
        auto* scroll = new VerticalScrollArea(ui_->swPages);
        scroll->setWidget(page);
        page->installEventFilter(scroll);
        page->UseGlobalSettings(true);
        ui_->lwMenu->addItem(page->GetReadableName());
        ui_->swPages->addWidget(scroll);
        ui_->swPages->adjustSize();
    }
    connect(ui_->lwMenu, &QListWidget::currentRowChanged, ui_->swPages, &QStackedWidget::setCurrentIndex);
    ui_->lwMenu->setCurrentRow(0);
    for (int i = 0; i < 2; ++i) {
        QWidget* child = ui_->splitter->widget(i);
        QSizePolicy policy = child->sizePolicy();
        policy.setHorizontalStretch(i == 0 ? 1 : 100);
        child->setSizePolicy(policy);
    }
}

AnalyticsGeneral::~AnalyticsGeneral() = default;

std::vector<AnalyticsPage*> AnalyticsGeneral::Pages() const {
    std::vector<AnalyticsPage*> pages;
    for (int i = 0; i < ui_->swPages->count(); ++i) {
        auto* scroll = qobject_cast<QScrollArea*>(ui_->swPages->widget(i));
        AnalyticsPage* page = scroll ? dynamic_cast<AnalyticsPage*>(scroll->widget()) : nullptr;
        if (page) pages.push_back(page);
    }
    return pages;
}

void AnalyticsGeneral::UseGlobalSettings(bool global) {
    for (AnalyticsPage* page : Pages()) page->UseGlobalSettings(global);
}

bool AnalyticsGeneral::HaveAnyAnalytics() { return !GetAvailableAnalytics(cc_vca::GetAnalyticsCapabilities()).empty(); }

void AnalyticsGeneral::AdjustSize() { adjustSize(); }

void AnalyticsGeneral::ProcessSettings(const Json::Value& settings) {
    for (AnalyticsPage* page : Pages()) {
        for (const std::string& name : page->FullNamesList()) {
            const Json::Value* member = settings.isObject() ? settings.find(name.data(), name.data() + name.size())
                                                            : nullptr;
            if (member && !member->isObject())
                QNORVIK_LOG(Warning) << "AnalyticsGeneral::ProcessSettings: the analytics member \"" << name
                                     << "\" is not an object; the page does not read it";
        }
        page->SetSettings(settings);
    }
}

void AnalyticsGeneral::UpdateSettings(Json::Value& settings) const {
    if (!settings.isObject()) settings = Json::Value();
    for (AnalyticsPage* page : Pages()) {
        Json::Value& stored = page->StoredSettings();
        page->UpdateSettings(stored);
        const std::string name = page->JsonParameter();
        if (IsEmptyJson(stored)) {
            // A member the page could not read (not an object) stays as it
            // was; only the page's own emptied object goes.
            const Json::Value* member = settings.isObject() ? settings.find(name.data(), name.data() + name.size())
                                                            : nullptr;
            if (member && (member->isObject() || member->isNull())) settings.removeMember(name);
        } else {
            settings[name] = stored;
        }
        if (settings.isObject() && settings.isMember(name))
            for (const std::string& legacy : page->LegacyJsonParameters()) settings.removeMember(legacy);
    }
}
