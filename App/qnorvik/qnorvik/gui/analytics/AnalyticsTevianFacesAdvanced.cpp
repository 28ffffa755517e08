#include "analytics/AnalyticsTevianFacesAdvanced.h"

#include "analytics/AnalyticsJson.h"
#include "ui_AnalyticsTevianFacesAdvanced.h"

namespace {

const char kDefaultAlg[] = "alg2";
const int kDefaultTrackDetectionPeriodMs = 250;

void SelectText(QComboBox* box, const std::string& text) {
    const int at = box->findText(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
    box->setCurrentIndex(at < 0 ? 0 : at);
}

}  // namespace

AnalyticsTevianFacesAdvanced::AnalyticsTevianFacesAdvanced(QWidget* parent)
    : AnalyticsPage(parent), ui_(new Ui_AnalyticsTevianFacesAdvanced) {
    ui_->setupUi(this);
    connect(ui_->cbTile, &QCheckBox::toggled, this, &AnalyticsTevianFacesAdvanced::UpdateSubstreamsFrame);
    UpdateSubstreamsFrame(false);
}

AnalyticsTevianFacesAdvanced::~AnalyticsTevianFacesAdvanced() = default;

void AnalyticsTevianFacesAdvanced::UseGlobalSettings(bool global) {
    ui_->frameGlobal->hide();
    ui_->frameLocal->hide();
    global_ = global;
}

void AnalyticsTevianFacesAdvanced::UpdateSubstreamsFrame(bool shown) {
    (global_ ? ui_->frameGlobal : ui_->frameLocal)->setVisible(shown);
    FitHeightInPlace();
}

void AnalyticsTevianFacesAdvanced::ProcessSettings(const Json::Value& settings) {
    using namespace analytics_json;
    if (global_) {
        SelectText(ui_->cbTrackDetectionAlg, String(settings, "track_detection_alg", kDefaultAlg));
        SelectText(ui_->cbPointsDetectionAlg, String(settings, "points_detection_alg", kDefaultAlg));
        ui_->cbEmotionsAlgHappinesOnly->setChecked(Bool(settings, "emotions_alg_happiness_only", false));
    } else {
        ui_->sbTrackDetectionPeriodMs->setValue(
            Int(settings, "track_detection_period_ms", kDefaultTrackDetectionPeriodMs));
    }
}

void AnalyticsTevianFacesAdvanced::UpdateSettings(Json::Value& settings) const {
    using analytics_json::SaveJsonParams;
    if (!settings.isObject()) settings = Json::Value();
    if (global_) {
        SaveJsonParams(settings, "track_detection_alg", ui_->cbTrackDetectionAlg->currentText().toStdString(),
                       std::string(kDefaultAlg));
        SaveJsonParams(settings, "points_detection_alg", ui_->cbPointsDetectionAlg->currentText().toStdString(),
                       std::string(kDefaultAlg));
        SaveJsonParams(settings, "emotions_alg_happiness_only", ui_->cbEmotionsAlgHappinesOnly->isChecked(), false);
    } else {
        SaveJsonParams(settings, "track_detection_period_ms", ui_->sbTrackDetectionPeriodMs->value(),
                       kDefaultTrackDetectionPeriodMs);
    }
}

void AnalyticsTevianFacesAdvanced::ResetToDefaults() {
    SelectText(ui_->cbTrackDetectionAlg, kDefaultAlg);
    SelectText(ui_->cbPointsDetectionAlg, kDefaultAlg);
    ui_->cbEmotionsAlgHappinesOnly->setChecked(false);
}
