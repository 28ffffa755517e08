#include "analytics/AnalyticsFaceBestShot.h"

#include "analytics/AnalyticsJson.h"
#include "qnorvik/desktop_startup.h"
#include "ui_AnalyticsFaceBestShot.h"

AnalyticsFaceBestShot::AnalyticsFaceBestShot(QWidget* parent)
    : AnalyticsPage(parent), ui_(new Ui_AnalyticsFaceBestShot) {
    ui_->setupUi(this);
    UseGlobalSettings(true);
}

AnalyticsFaceBestShot::~AnalyticsFaceBestShot() = default;

void AnalyticsFaceBestShot::UseGlobalSettings(bool global) {
    ui_->fGlobalSettings->setVisible(global);
    ui_->fIndividualSettings->setVisible(!global);
    global_ = global;
}

// The two scale factor keys go to the boxes crosswise and come back from
// them the same way, so a load and save keeps both values.
void AnalyticsFaceBestShot::ProcessSettings(const Json::Value& settings) {
    using namespace analytics_json;
    if (global_) {
        ui_->leOutputDir->setText(
            QString::fromStdString(String(settings, "output_directory", GetWorkDirectory().toStdString())));
        ui_->lePhotomakerPath->setText(QString::fromStdString(String(settings, "photomaker_data_path", "")));
        ui_->sbMaxFiles->setValue(Int(settings, "max_files", 0));
    } else {
        ui_->sbMaxFramesWithoutDetection->setValue(Int(settings, "photomaker_max_frames_without_detection", 0));
        ui_->dsbMaxFaceScaleFactor->setValue(Double(settings, "photomaker_min_face_scale_factor", 0.0));
        ui_->dsbMinFaceScaleFactor->setValue(Double(settings, "photomaker_max_face_scale_factor", 0.0));
        ui_->dsbMinDetectorConfidence->setValue(Double(settings, "photomaker_min_detector_confidence", 0.0));
        ui_->dsbMaxRotationThreshold->setValue(Double(settings, "photomaker_max_rotation_threshold", 0.0));
        ui_->dsbMinBestShotScoreThreshold->setValue(
            Double(settings, "photomaker_min_best_shot_score_threshold", 0.0));
    }
}

void AnalyticsFaceBestShot::UpdateSettings(Json::Value& settings) const {
    if (!settings.isObject()) settings = Json::Value(Json::objectValue);
    if (global_) {
        settings["output_directory"] = ui_->leOutputDir->text().toStdString();
        settings["photomaker_data_path"] = ui_->lePhotomakerPath->text().toStdString();
        settings["max_files"] = ui_->sbMaxFiles->value();
    } else {
        settings["photomaker_max_frames_without_detection"] = ui_->sbMaxFramesWithoutDetection->value();
        settings["photomaker_min_face_scale_factor"] = ui_->dsbMaxFaceScaleFactor->value();
        settings["photomaker_max_face_scale_factor"] = ui_->dsbMinFaceScaleFactor->value();
        settings["photomaker_min_detector_confidence"] = ui_->dsbMinDetectorConfidence->value();
        settings["photomaker_max_rotation_threshold"] = ui_->dsbMaxRotationThreshold->value();
        settings["photomaker_min_best_shot_score_threshold"] = ui_->dsbMinBestShotScoreThreshold->value();
    }
}
