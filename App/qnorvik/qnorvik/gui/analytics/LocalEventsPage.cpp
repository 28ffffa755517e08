#include "analytics/LocalEventsPage.h"

#include <QDir>
#include <QFileInfo>

#include "analytics/AnalyticsGeneral.h"
#include "analytics/AnalyticsJson.h"
#include "analytics/AnalyticsPage.h"
#include "qnorvik/desktop_startup.h"
#include "ui_LocalEventsPage.h"

namespace {

const char kDbName[] = "local-event-storage.db";
const char kDefaultTimeLimit[] = "3d";

}  // namespace

LocalEventsPage::LocalEventsPage(QWidget* parent)
    : QWidget(parent), haveAnalytics_(AnalyticsGeneral::HaveAnyAnalytics()), ui_(new Ui_LocalEventsPage) {
    ui_->setupUi(this);
    connect(ui_->cbUseLocalStorage, &QCheckBox::toggled, this, &LocalEventsPage::UpdateView);
    connect(ui_->tbDbPath, &QToolButton::clicked, this, &LocalEventsPage::ChooseDirectory);
    ui_->cbTimeLimit->addItem(tr("d"), QStringLiteral("d"));
    ui_->cbTimeLimit->addItem(tr("h"), QStringLiteral("h"));
    ui_->cbTimeLimit->addItem(tr("m"), QStringLiteral("m"));
    ui_->cbTimeLimit->addItem(tr("s"), QStringLiteral("s"));
    UpdateView(true);
}

LocalEventsPage::~LocalEventsPage() = default;

std::string LocalEventsPage::JsonParameter() const { return std::string(); }

void LocalEventsPage::ProcessSettings(const Json::Value& settings) {
    if (!haveAnalytics_) return;
    const Json::Value& s = settings;
    ui_->cbUseLocalStorage->setChecked(analytics_json::Bool(s, "useLocalStorage", true));
    const Json::Value& path = analytics_json::Member(s, "dbPath");
    ui_->leDbPath->setText(path.isString() ? QString::fromStdString(path.asString())
                                           : GetWorkDirectory() + QDir::separator() + QLatin1String(kDbName));
    ui_->sbTimeLimit->setValue(3);
    ui_->cbTimeLimit->setCurrentIndex(0);
    analytics_json::LoadTimeLimit(analytics_json::String(s, "timeLimit", kDefaultTimeLimit), ui_->sbTimeLimit,
                                  ui_->cbTimeLimit, "LocalEventsPage::ProcessSettings");
}

void LocalEventsPage::UpdateSettings(Json::Value& settings) const {
    if (!haveAnalytics_) return;
    if (!settings.isObject()) settings = Json::Value(Json::objectValue);
    settings["useLocalStorage"] = ui_->cbUseLocalStorage->isChecked();
    settings["dbPath"] = ui_->leDbPath->text().toStdString();
    settings["timeLimit"] = analytics_json::TimeLimitText(ui_->sbTimeLimit, ui_->cbTimeLimit);
}

void LocalEventsPage::UpdateView(bool enabled) {
    ui_->sbTimeLimit->setEnabled(enabled);
    ui_->cbTimeLimit->setEnabled(enabled);
    ui_->leDbPath->setEnabled(enabled);
    ui_->tbDbPath->setEnabled(enabled);
}

void LocalEventsPage::ChooseDirectory() {
    const QFileInfo current(ui_->leDbPath->text());
    const QString folder = ChooseFolder(this, current.absolutePath());
    if (!folder.isEmpty()) ui_->leDbPath->setText(folder + QDir::separator() + current.fileName());
}
