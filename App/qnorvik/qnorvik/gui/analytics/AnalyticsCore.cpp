#include "analytics/AnalyticsCore.h"

#include <QMetaType>

#include "analytics/AnalyticsJson.h"
#include "ui_AnalyticsCore.h"

namespace {

enum StreamType { kHigh = 0, kMedium = 1, kLow = 2, kAuto = 3 };

const char* const kStreamTypeStrings[] = {"high", "medium", "low", "auto"};

}  // namespace

Q_DECLARE_METATYPE(StreamType)

AnalyticsCore::AnalyticsCore(QWidget* parent) : AnalyticsPage(parent), ui_(new Ui_AnalyticsCore) {
    qRegisterMetaType<StreamType>("StreamType");
    ui_->setupUi(this);
    UseGlobalSettings(false);
    ui_->cbUseStream->addItem(tr("High"), QVariant::fromValue(kHigh));
    ui_->cbUseStream->addItem(tr("Medium"), QVariant::fromValue(kMedium));
    ui_->cbUseStream->addItem(tr("Low"), QVariant::fromValue(kLow));
    ui_->cbUseStream->addItem(tr("Auto"), QVariant::fromValue(kAuto));
    connect(ui_->cbTile, &QCheckBox::toggled, this, &AnalyticsCore::UpdateSubstreamsFrame);
    connect(ui_->cbUseStream, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AnalyticsCore::UpdateUseStream);
    connect(ui_->cbCountFps, &QCheckBox::toggled, this, &AnalyticsCore::UpdateCountFps);
    UpdateSubstreamsFrame(false);
    ui_->cbUseStream->setCurrentIndex(0);
    UpdateUseStream();
    UpdateCountFps(ui_->cbCountFps->isChecked());
}

AnalyticsCore::~AnalyticsCore() = default;

void AnalyticsCore::ProcessSettings(const Json::Value& settings) {
    const Json::Value& s = settings;
    ui_->sbFps->setValue(analytics_json::Int(s, "fps", 0));
    ui_->sbMinInputFrameWidth->setValue(analytics_json::Int(s, "min_input_frame_width", 0));
    ui_->sbMinInputFrameHeight->setValue(analytics_json::Int(s, "min_input_frame_height", 0));
    ui_->sbDownscaleWidthLimit->setValue(analytics_json::Int(s, "downscale_width_limit", 0));
    ui_->sbFpsReportPeriod->setValue(analytics_json::Int(s, "fps_report_period_ms", 5000));
    ui_->cbCountFps->setChecked(analytics_json::Bool(s, "count_fps", true));
    const std::string stream = analytics_json::String(s, "use_stream", "high");
    int index = 0;
    for (int i = 0; i < 4; ++i)
        if (stream == kStreamTypeStrings[i]) index = i;
    ui_->cbUseStream->setCurrentIndex(index);
    UpdateUseStream();
    UpdateCountFps(ui_->cbCountFps->isChecked());
}

void AnalyticsCore::UpdateSettings(Json::Value& settings) const {
    if (!settings.isObject()) settings = Json::Value(Json::objectValue);
    settings["fps"] = ui_->sbFps->value();
    settings["min_input_frame_width"] = ui_->sbMinInputFrameWidth->value();
    settings["min_input_frame_height"] = ui_->sbMinInputFrameHeight->value();
    settings["downscale_width_limit"] = ui_->sbDownscaleWidthLimit->value();
    settings["fps_report_period_ms"] = ui_->sbFpsReportPeriod->value();
    settings["count_fps"] = ui_->cbCountFps->isChecked();
    const QVariant data = ui_->cbUseStream->currentData();
    const int type = data.canConvert<StreamType>() ? static_cast<int>(data.value<StreamType>()) : kHigh;
    settings["use_stream"] = kStreamTypeStrings[type >= kHigh && type <= kAuto ? type : kHigh];
}

void AnalyticsCore::UpdateSubstreamsFrame(bool toggled) {
    ui_->fBody->setVisible(toggled);
    ui_->bottomLine->setVisible(toggled);
    FitHeightInPlace();
}

void AnalyticsCore::UpdateUseStream(int) {
    const QVariant data = ui_->cbUseStream->currentData();
    const bool isAuto = data.canConvert<StreamType>() && data.value<StreamType>() == kAuto;
    ui_->sbMinInputFrameWidth->setEnabled(isAuto);
    ui_->sbMinInputFrameHeight->setEnabled(isAuto);
}

void AnalyticsCore::UpdateCountFps(bool use) { ui_->sbFpsReportPeriod->setEnabled(use); }
