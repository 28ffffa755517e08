#include "analytics/AnalyticsTampering.h"

#include "analytics/AnalyticsJson.h"
#include "ui_AnalyticsTampering.h"

AnalyticsTampering::AnalyticsTampering(QWidget* parent) : AnalyticsPage(parent), ui_(new Ui_AnalyticsTampering) {
    ui_->setupUi(this);
    UseGlobalSettings(true);
}

AnalyticsTampering::~AnalyticsTampering() = default;

void AnalyticsTampering::UseGlobalSettings(bool global) {
    ui_->fGlobalSettings->setVisible(global);
    ui_->fIndividualSettings->setVisible(!global);
    global_ = global;
}

void AnalyticsTampering::ProcessSettings(const Json::Value& settings) {
    using namespace analytics_json;
    if (global_) return;
    ui_->cbUseDetectorFullBlindness->setChecked(Bool(settings, "use_detector_full_blindness", false));
    ui_->cbUseDetectorPartialBlindness->setChecked(Bool(settings, "use_detector_partial_blindness", false));
    ui_->cbUseDetectorDefocus->setChecked(Bool(settings, "use_detector_defocus", false));
    ui_->dsbSensitivityFullBlindness->setValue(Double(settings, "sensitivity_detector_full_blindness", 0.0));
    ui_->dsbSensitivityPartialBlindness->setValue(Double(settings, "sensitivity_detector_partial_blindness", 0.0));
    ui_->dsbSensitivityDefocus->setValue(Double(settings, "sensitivity_detector_defocus", 0.0));
    ui_->sbEventReportPeriod->setValue(Int(settings, "event_report_period_ms", 0));
}

void AnalyticsTampering::UpdateSettings(Json::Value& settings) const {
    if (global_) return;
    if (!settings.isObject()) settings = Json::Value(Json::objectValue);
    settings["use_detector_full_blindness"] = ui_->cbUseDetectorFullBlindness->isChecked();
    settings["use_detector_partial_blindness"] = ui_->cbUseDetectorPartialBlindness->isChecked();
    settings["use_detector_defocus"] = ui_->cbUseDetectorDefocus->isChecked();
    settings["sensitivity_detector_full_blindness"] = ui_->dsbSensitivityFullBlindness->value();
    settings["sensitivity_detector_partial_blindness"] = ui_->dsbSensitivityPartialBlindness->value();
    settings["sensitivity_detector_defocus"] = ui_->dsbSensitivityDefocus->value();
    settings["event_report_period_ms"] = ui_->sbEventReportPeriod->value();
}
