#include "analytics/AnalyticsFrameSaver.h"

#include "analytics/AnalyticsJson.h"
#include "qnorvik/desktop_startup.h"
#include "ui_AnalyticsFrameSaver.h"

AnalyticsFrameSaver::AnalyticsFrameSaver(QWidget* parent) : AnalyticsPage(parent), ui_(new Ui_AnalyticsFrameSaver) {
    ui_->setupUi(this);
    connect(ui_->tbChoseDir, &QToolButton::clicked, this, &AnalyticsFrameSaver::ChooseDirectory);
    UseGlobalSettings(true);
}

AnalyticsFrameSaver::~AnalyticsFrameSaver() = default;

void AnalyticsFrameSaver::UseGlobalSettings(bool global) {
    ui_->fGlobalSettings->setVisible(global);
    ui_->fIndividualSettings->setVisible(!global);
    global_ = global;
}

void AnalyticsFrameSaver::ProcessSettings(const Json::Value& settings) {
    using namespace analytics_json;
    if (global_) {
        const Json::Value& folder = Member(settings, "output_directory");
        ui_->leOutputDir->setText(folder.isString() ? QString::fromStdString(folder.asString()) : GetWorkDirectory());
        return;
    }
    ui_->lePrefix->setText(QString::fromStdString(String(settings, "file_prefix", "frame")));
    ui_->cbEnabled->setChecked(Bool(settings, "enabled", false));
    ui_->fCore->SetSettings(settings);
}

void AnalyticsFrameSaver::UpdateSettings(Json::Value& settings) const {
    if (!settings.isObject()) settings = Json::Value();
    if (global_) {
        settings["output_directory"] = ui_->leOutputDir->text().toStdString();
        return;
    }
    if (settings.empty() && !ui_->cbEnabled->isChecked()) return;
    settings["file_prefix"] = ui_->lePrefix->text().toStdString();
    settings["enabled"] = ui_->cbEnabled->isChecked();
    AnalyticsCore* core = ui_->fCore;
    core->UpdateSettings(core->StoredSettings());
    settings[core->JsonParameter()] = core->StoredSettings();
}

void AnalyticsFrameSaver::ChooseDirectory() {
    const QString folder = ChooseFolder(this, ui_->leOutputDir->text());
    if (!folder.isEmpty()) ui_->leOutputDir->setText(folder);
}
