#include "analytics/AnalyticsFaceSdkTracker.h"

#include <cmath>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMetaType>
#include <QStyle>

#include "analytics/AnalyticsFacePaths.h"
#include "analytics/AnalyticsJson.h"
#include "qnorvik/desktop_startup.h"
#include "ui_AnalyticsFaceSdkTracker.h"

namespace {

enum TrackReportPolicy { kWaitForTrackEnd = 0, kQuickStartReport = 1, kPeriodicalReport = 2 };

const char* const kPolicyStrings[] = {"wait_for_track_end", "quick_start_report", "periodical_report"};

const QString kFacesPackageName = QStringLiteral("koravel-server-faces-tv-module");

const char kMemoryDb[] = ":memory:";
const char kDefaultTimeLimit[] = "1d";
const int kDefaultMatchLimit = 10;
const int kDefaultHardThreshold = 80;

const AnalyticsFaceSdkTracker::FaceSize kDefaultMinFaceSize{0, 0};
const AnalyticsFaceSdkTracker::FaceSize kDefaultMaxFaceSize{100, 100};

// A policy item's tooltip: one sentence in a narrow rich-text block.
QString PolicyTip(const QString& sentence) {
    return QStringLiteral("<html><div style=\"width: 50;\">") + sentence + QStringLiteral("</html>");
}

// Rounded to the nearest whole percent, a half up, and kept within int.
int ThresholdPercent(double fraction) {
    const double percent = std::floor(fraction * 100.0 + 0.5);
    if (std::isnan(percent)) return kDefaultHardThreshold;
    if (percent > 2147483647.0) return 2147483647;
    if (percent < -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(percent);
}

// A member that must be an object to be written into: made (or replaced,
// when it holds another kind of value) as an empty one.
Json::Value& ObjectMember(Json::Value& parent, const char* key) {
    Json::Value& member = parent[key];
    if (!member.isObject()) member = Json::Value(Json::objectValue);
    return member;
}

// A loaded minimum and maximum of one dimension, or 0 and 100 when they do
// not make a pair within 0..100; the minimum is set first.
void SetFaceSizePair(QSpinBox* minBox, QSpinBox* maxBox, int min, int max) {
    if (min < 0 || max > 100 || min > max) {
        min = 0;
        max = 100;
    }
    minBox->setValue(min);
    maxBox->setValue(max);
}

}  // namespace

Q_DECLARE_METATYPE(TrackReportPolicy)

AnalyticsFaceSdkTracker::AnalyticsFaceSdkTracker(QWidget* parent, cc_vca::ModuleInfo::LoadMode mode)
    : AnalyticsPage(parent),
      ui_(new Ui_AnalyticsFaceSdkTracker),
      loadMode_(mode),
      facesdkConfigPath_(GetDefaultTevianConfigPath()) {
    qRegisterMetaType<TrackReportPolicy>("TrackReportPolicy");
    ui_->setupUi(this);

    QComboBox* policy = ui_->cbTrackReportPolicy;
    policy->addItem(tr("Wait for track end"), QVariant::fromValue(kWaitForTrackEnd));
    policy->setItemData(0,
                        PolicyTip(tr("Generate one face detection event per detected face when the face has left "
                                     "the frame. Choose best shot from all face shots for duration of tracking.")),
                        Qt::ToolTipRole);
    policy->addItem(tr("Quick start report"), QVariant::fromValue(kQuickStartReport));
    policy->setItemData(1,
                        PolicyTip(tr("Generate two face events per face, one at the start of tracking (no later "
                                     "than max. track start report delay), and one after the detected face has "
                                     "left the frame.")),
                        Qt::ToolTipRole);
    policy->addItem(tr("Periodic report"), QVariant::fromValue(kPeriodicalReport));
    policy->setItemData(2,
                        PolicyTip(tr("Generate multiple face events per face. The first is generated at the start "
                                     "of tracking, and subsequent events are generated if a new best shot is "
                                     "found, no sooner than the track report period.")),
                        Qt::ToolTipRole);
    ui_->cbDbTimeLimitSuffix->addItem(tr("d"), QStringLiteral("d"));
    ui_->cbDbTimeLimitSuffix->addItem(tr("h"), QStringLiteral("h"));
    ui_->cbDbTimeLimitSuffix->addItem(tr("m"), QStringLiteral("m"));
    ui_->cbDbTimeLimitSuffix->addItem(tr("s"), QStringLiteral("s"));

    connect(ui_->tbChoseDir, &QToolButton::clicked, this, &AnalyticsFaceSdkTracker::ChooseOutputDirectory);
    connect(ui_->tbDbLocation, &QToolButton::clicked, this, &AnalyticsFaceSdkTracker::ChooseFaceDatabase);
    connect(ui_->cbDbUseMemoryDb, &QCheckBox::toggled, this, &AnalyticsFaceSdkTracker::UpdateChooseFaceDatabase);
    connect(policy, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AnalyticsFaceSdkTracker::UpdateTrackReportPolicy);
    connect(ui_->pbResetToDefaults, &QPushButton::clicked, this, &AnalyticsFaceSdkTracker::ResetToDefaults);
    connect(ui_->sbMinFaceWidthPercent, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &AnalyticsFaceSdkTracker::ValidateMinFaceWidth);
    connect(ui_->sbMinFaceHeightPercent, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &AnalyticsFaceSdkTracker::ValidateMinFaceHeight);
    connect(ui_->sbMaxFaceWidthPercent, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &AnalyticsFaceSdkTracker::ValidateMaxFaceWidth);
    connect(ui_->sbMaxFaceHeightPercent, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &AnalyticsFaceSdkTracker::ValidateMaxFaceHeight);

    UseGlobalSettings(true);
    UpdateChooseFaceDatabase(false);
    policy->setCurrentIndex(0);
    UpdateTrackReportPolicy();

    // Kept hidden for the page's life; they still load and save their keys.
    ui_->gbLocalFaceMatching->setChecked(false);
    ui_->gbLocalFaceMatching->hide();
    ui_->cbDetectFaceAttributes->hide();
    ui_->fAdvanced->hide();
    ui_->fCore->hide();

    ui_->lWarningIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    if (loadMode_ != cc_vca::ModuleInfo::kAvailable) {
        for (QWidget* child : findChildren<QWidget*>()) child->setEnabled(false);
        ui_->lWarningLine->setEnabled(true);
        ui_->lWarningIcon->setEnabled(true);
        ui_->lWarningMessage->setEnabled(true);
        ui_->lWarningMessage->setText(GetModuleWarning(loadMode_));
    } else {
        ui_->lWarningLine->hide();
        ui_->lWarningIcon->hide();
        ui_->lWarningMessage->hide();
    }
}

AnalyticsFaceSdkTracker::~AnalyticsFaceSdkTracker() = default;

QString AnalyticsFaceSdkTracker::GetModuleWarning(cc_vca::ModuleInfo::LoadMode mode) {
    if (mode == cc_vca::ModuleInfo::kNotInstalled) return tr("<i>%1</i> package is not installed").arg(kFacesPackageName);
    return tr("Module is unavailable");
}

void AnalyticsFaceSdkTracker::UseGlobalSettings(bool global) {
    ui_->fGlobalSettings->setVisible(global);
    ui_->fIndividualSettings->setVisible(!global);
    ui_->fAdvanced->UseGlobalSettings(global);
    global_ = global;
}

void AnalyticsFaceSdkTracker::ProcessSettings(const Json::Value& settings) {
    using namespace analytics_json;
    if (loadMode_ != cc_vca::ModuleInfo::kAvailable) return;
    if (global_) {
        facesdkConfigPath_ = GetRestorableSetting(settings, "tevian_facesdk_config", TryRestoreTevianConfigPath);
        ui_->leOutputDir->setText(GetRestorableSetting(settings, "output_directory", TryRestoreTevianOutDir));
        ProcessLocalFaceMatchingSettings(Member(settings, "local_face_matching"), GetDefaultLocalAutoFaceDbPath());
    } else {
        ui_->cbSaveBestShots->setChecked(Bool(settings, "save_best_shots", true));
        ui_->cbClearBestShots->setChecked(Bool(settings, "clear_best_shots", false));
        ui_->cbDetectFaceAttributes->setChecked(Bool(settings, "detect_face_attributes", false));
        ui_->cbDetectDemographics->setChecked(Bool(settings, "detect_demographics", true));
        ui_->cbDetectEmotions->setChecked(Bool(settings, "detect_emotions", true));
        const FaceSize min = GetJsonFaceSize(settings, "min_face_size_percent", kDefaultMinFaceSize);
        const FaceSize max = GetJsonFaceSize(settings, "max_face_size_percent", kDefaultMaxFaceSize);
        ValidateMinMaxFaceWidthFromConfig(min.width, max.width);
        ValidateMinMaxFaceHeightFromConfig(min.height, max.height);
        const std::string policy = String(settings, "track_report_policy", kPolicyStrings[kWaitForTrackEnd]);
        int index = 0;
        for (int i = 0; i < 3; ++i)
            if (policy == kPolicyStrings[i]) index = i;
        ui_->cbTrackReportPolicy->setCurrentIndex(index);
        ui_->sbMaxTrackStartReportDelay->setValue(Int(settings, "max_track_start_report_delay_ms", 0));
        ui_->sbTrackReportPeriod->setValue(Int(settings, "track_report_period_ms", 2000));
        ui_->gbDetectionFiltering->setChecked(Bool(settings, "track_use_detection_filter", true));
        ui_->sbDetFilterThreshold->setValue(Int(settings, "track_detection_filter_threshold_percent", 50));
        ui_->fIndividualSettings->setChecked(Bool(settings, "enabled", false));
        ui_->fCore->SetSettings(settings);
    }
    ui_->fAdvanced->ProcessSettings(settings);
}

void AnalyticsFaceSdkTracker::ProcessLocalFaceMatchingSettings(const Json::Value& localFaceMatching,
                                                               const QString& defaultDbPath) {
    using namespace analytics_json;
    ui_->gbLocalFaceMatching->setChecked(false);
    ui_->cbDbUseMemoryDb->setChecked(false);
    ui_->leDbLocation->setText(defaultDbPath);
    ui_->sbDbMatchLimit->setValue(kDefaultMatchLimit);
    ui_->sbDbHardThreshold->setValue(kDefaultHardThreshold);
    ui_->sbDbTimeLimit->setValue(1);
    ui_->cbDbTimeLimitSuffix->setCurrentIndex(0);
    if (!localFaceMatching.isObject()) return;
    // Older configurations keep it as "face_databases" / "auto".
    const Json::Value& automatic = Has(localFaceMatching, "auto_matching")
                                       ? Member(localFaceMatching, "auto_matching")
                                       : Member(Member(localFaceMatching, "face_databases"), "auto");
    if (automatic.isNull()) return;
    ui_->gbLocalFaceMatching->setChecked(Bool(automatic, "enabled", false));
    const std::string location = String(automatic, "location", defaultDbPath.toStdString());
    const bool inMemory = location == kMemoryDb;
    ui_->cbDbUseMemoryDb->setChecked(inMemory);
    ui_->leDbLocation->setText(inMemory ? defaultDbPath : QString::fromStdString(location));
    ui_->sbDbMatchLimit->setValue(Int(automatic, "match_limit", kDefaultMatchLimit));
    ui_->sbDbHardThreshold->setValue(Has(automatic, "hard_threshold")
                                         ? ThresholdPercent(Double(automatic, "hard_threshold", 0.8))
                                         : Int(automatic, "hard_threshold_percent", kDefaultHardThreshold));
    LoadTimeLimit(String(automatic, "time_limit", kDefaultTimeLimit), ui_->sbDbTimeLimit, ui_->cbDbTimeLimitSuffix,
                  "AnalyticsFaceSdkTracker::ProcessSettings");
}

AnalyticsFaceSdkTracker::FaceSize AnalyticsFaceSdkTracker::GetJsonFaceSize(const Json::Value& object,
                                                                           const std::string& key,
                                                                           FaceSize defaultSize) {
    using namespace analytics_json;
    if (!Has(object, key.c_str())) return defaultSize;
    const Json::Value& value = Member(object, key.c_str());
    if (value.isObject())
        return {Int(value, "width", defaultSize.width), Int(value, "height", defaultSize.height)};
    // Older configurations hold the width alone as a plain number.
    return {IntValue(value, defaultSize.width), defaultSize.height};
}

void AnalyticsFaceSdkTracker::SaveFaceSize(Json::Value& object, const std::string& key, const FaceSize& size,
                                           const FaceSize& defaultSize) {
    Json::Value value(Json::objectValue);
    value["width"] = size.width;
    value["height"] = size.height;
    Json::Value fallback(Json::objectValue);
    fallback["width"] = defaultSize.width;
    fallback["height"] = defaultSize.height;
    analytics_json::SaveJsonParams(object, key, value, fallback);
}

void AnalyticsFaceSdkTracker::UpdateSettings(Json::Value& settings) const {
    if (loadMode_ != cc_vca::ModuleInfo::kAvailable) return;
    if (!settings.isObject()) settings = Json::Value();
    if (global_) {
        SaveGlobal(settings);
    } else {
        if (settings.empty() && !ui_->fIndividualSettings->isChecked()) return;
        SaveIndividual(settings);
    }
    ui_->fAdvanced->UpdateSettings(settings);
}

void AnalyticsFaceSdkTracker::SaveGlobal(Json::Value& settings) const {
    using analytics_json::SaveJsonParams;
    settings["output_directory"] = ui_->leOutputDir->text().toStdString();
    SaveJsonParams(settings, "tevian_facesdk_config", facesdkConfigPath_.toStdString(),
                   GetDefaultTevianConfigPath().toStdString());
    Json::Value& localFaceMatching = ObjectMember(settings, "local_face_matching");
    if (!localFaceMatching.isMember("auto_matching")) {
        const Json::Value& legacy = analytics_json::Member(analytics_json::Member(localFaceMatching, "face_databases"), "auto");
        if (legacy.isObject()) {
            const Json::Value moved = legacy;
            localFaceMatching["face_databases"].removeMember("auto");
            localFaceMatching["auto_matching"] = moved;
        }
    }
    Json::Value& automatic = ObjectMember(localFaceMatching, "auto_matching");
    automatic["enabled"] = ui_->gbLocalFaceMatching->isChecked();
    if (ui_->cbDbUseMemoryDb->isChecked())
        automatic["location"] = kMemoryDb;
    else
        SaveJsonParams(automatic, "location", ui_->leDbLocation->text().toStdString(),
                       GetDefaultLocalAutoFaceDbPath().toStdString());
    SaveJsonParams(automatic, "match_limit", ui_->sbDbMatchLimit->value(), kDefaultMatchLimit);
    automatic.removeMember("hard_threshold");
    SaveJsonParams(automatic, "hard_threshold_percent", ui_->sbDbHardThreshold->value(), kDefaultHardThreshold);
    SaveJsonParams(automatic, "time_limit", analytics_json::TimeLimitText(ui_->sbDbTimeLimit, ui_->cbDbTimeLimitSuffix),
                   std::string(kDefaultTimeLimit));
}

void AnalyticsFaceSdkTracker::SaveIndividual(Json::Value& settings) const {
    using analytics_json::SaveJsonParams;
    SaveJsonParams(settings, "track_use_detection_filter", ui_->gbDetectionFiltering->isChecked(), true);
    SaveJsonParams(settings, "track_detection_filter_threshold_percent", ui_->sbDetFilterThreshold->value(), 50);
    SaveJsonParams(settings, "save_best_shots", ui_->cbSaveBestShots->isChecked(), true);
    SaveJsonParams(settings, "clear_best_shots", ui_->cbClearBestShots->isChecked(), false);
    SaveJsonParams(settings, "detect_face_attributes", ui_->cbDetectFaceAttributes->isChecked(), false);
    SaveJsonParams(settings, "detect_demographics", ui_->cbDetectDemographics->isChecked(), true);
    SaveJsonParams(settings, "detect_emotions", ui_->cbDetectEmotions->isChecked(), true);
    SaveFaceSize(settings, "min_face_size_percent",
                 {ui_->sbMinFaceWidthPercent->value(), ui_->sbMinFaceHeightPercent->value()}, kDefaultMinFaceSize);
    SaveFaceSize(settings, "max_face_size_percent",
                 {ui_->sbMaxFaceWidthPercent->value(), ui_->sbMaxFaceHeightPercent->value()}, kDefaultMaxFaceSize);
    const QVariant data = ui_->cbTrackReportPolicy->currentData();
    int policy = data.canConvert<TrackReportPolicy>() ? static_cast<int>(data.value<TrackReportPolicy>()) : 0;
    if (policy < 0 || policy > kPeriodicalReport) policy = kWaitForTrackEnd;
    SaveJsonParams(settings, "track_report_policy", std::string(kPolicyStrings[policy]),
                   std::string(kPolicyStrings[kWaitForTrackEnd]));
    SaveJsonParams(settings, "max_track_start_report_delay_ms", ui_->sbMaxTrackStartReportDelay->value(), 0);
    SaveJsonParams(settings, "track_report_period_ms", ui_->sbTrackReportPeriod->value(), 2000);
    settings["enabled"] = ui_->fIndividualSettings->isChecked();
    AnalyticsCore* core = ui_->fCore;
    core->UpdateSettings(core->StoredSettings());
    settings[core->JsonParameter()] = core->StoredSettings();
}

void AnalyticsFaceSdkTracker::ValidateMinMaxFaceWidthFromConfig(int min, int max) {
    SetFaceSizePair(ui_->sbMinFaceWidthPercent, ui_->sbMaxFaceWidthPercent, min, max);
}

void AnalyticsFaceSdkTracker::ValidateMinMaxFaceHeightFromConfig(int min, int max) {
    SetFaceSizePair(ui_->sbMinFaceHeightPercent, ui_->sbMaxFaceHeightPercent, min, max);
}

void AnalyticsFaceSdkTracker::ResetDefaultMinMaxFaceWidth() {
    ui_->sbMinFaceWidthPercent->setValue(kDefaultMinFaceSize.width);
    ui_->sbMaxFaceWidthPercent->setValue(kDefaultMaxFaceSize.width);
}

void AnalyticsFaceSdkTracker::ResetDefaultMinMaxFaceHeight() {
    ui_->sbMinFaceHeightPercent->setValue(kDefaultMinFaceSize.height);
    ui_->sbMaxFaceHeightPercent->setValue(kDefaultMaxFaceSize.height);
}

void AnalyticsFaceSdkTracker::ValidateMinFaceWidth(int value) {
    if (ui_->sbMaxFaceWidthPercent->value() < value)
        ui_->sbMinFaceWidthPercent->setValue(ui_->sbMaxFaceWidthPercent->value());
}

void AnalyticsFaceSdkTracker::ValidateMaxFaceWidth(int value) {
    if (ui_->sbMinFaceWidthPercent->value() > value)
        ui_->sbMaxFaceWidthPercent->setValue(ui_->sbMinFaceWidthPercent->value());
}

void AnalyticsFaceSdkTracker::ValidateMinFaceHeight(int value) {
    if (ui_->sbMaxFaceHeightPercent->value() < value)
        ui_->sbMinFaceHeightPercent->setValue(ui_->sbMaxFaceHeightPercent->value());
}

void AnalyticsFaceSdkTracker::ValidateMaxFaceHeight(int value) {
    if (ui_->sbMinFaceHeightPercent->value() > value)
        ui_->sbMaxFaceHeightPercent->setValue(ui_->sbMinFaceHeightPercent->value());
}

void AnalyticsFaceSdkTracker::UpdateTrackReportPolicy(int) {
    const QVariant data = ui_->cbTrackReportPolicy->currentData();
    const int policy = data.canConvert<TrackReportPolicy>() ? static_cast<int>(data.value<TrackReportPolicy>()) : 0;
    if (policy > kPeriodicalReport) return;
    ui_->sbMaxTrackStartReportDelay->setEnabled(policy >= kQuickStartReport);
    ui_->sbTrackReportPeriod->setEnabled(policy == kPeriodicalReport);
}

void AnalyticsFaceSdkTracker::UpdateChooseFaceDatabase(bool inMemory) {
    if (!ui_->gbLocalFaceMatching->isChecked()) return;
    ui_->leDbLocation->setEnabled(!inMemory);
    ui_->tbDbLocation->setEnabled(!inMemory);
}

void AnalyticsFaceSdkTracker::ResetToDefaults() {
    if (global_) {
        ui_->leOutputDir->setText(GetWorkDirectory());
        facesdkConfigPath_ = TryRestoreTevianConfigPath(facesdkConfigPath_);
    } else {
        ui_->cbSaveBestShots->setChecked(true);
        ui_->cbClearBestShots->setChecked(false);
        ui_->cbDetectFaceAttributes->setChecked(false);
        ui_->cbDetectDemographics->setChecked(true);
        ui_->cbDetectEmotions->setChecked(true);
        ui_->cbTrackReportPolicy->setCurrentIndex(0);
        ui_->sbMaxTrackStartReportDelay->setValue(0);
        ui_->sbTrackReportPeriod->setValue(2000);
        ui_->gbDetectionFiltering->setChecked(true);
        ui_->sbDetFilterThreshold->setValue(50);
        ResetDefaultMinMaxFaceWidth();
        ResetDefaultMinMaxFaceHeight();
    }
    ui_->fAdvanced->ResetToDefaults();
}

void AnalyticsFaceSdkTracker::ChooseOutputDirectory() {
    const QString folder = ChooseFolder(this, ui_->leOutputDir->text());
    if (!folder.isEmpty()) ui_->leOutputDir->setText(folder);
}

// The database file keeps its name; only its folder changes.
void AnalyticsFaceSdkTracker::ChooseFaceDatabase() {
    const QFileInfo current(ui_->leDbLocation->text());
    const QString folder = ChooseFolder(this, current.absolutePath());
    if (!folder.isEmpty()) ui_->leDbLocation->setText(folder + QDir::separator() + current.fileName());
}

void AnalyticsFaceSdkTracker::ChooseFacesdkConfig() {
    QFileDialog dialog(this, QString(), facesdkConfigPath_, QStringLiteral("ini (*.ini)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    facesdkConfigPath_ = QDir::toNativeSeparators(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath());
}
