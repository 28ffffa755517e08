// The page of the face module ("faces"; older configurations keep the same
// object under "plugin_faces" or "tevian_faces", which a save drops).
// Global mode: the output folder, the face SDK configuration path and the
// local automatic face matching database. Per-camera mode: whether the
// module runs for the camera, which pictures it writes, the recognition
// features, how tracks are reported, the accepted face size, the
// false-detection filter and the embedded core page. Most keys are written
// only when they differ from their default or are already in the object.
// A module that cannot be loaded locks the page behind a warning, and then
// load and save leave the object alone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analytics/AnalyticsPage.h"
#include "cc_vca/processor_factory.h"

class Ui_AnalyticsFaceSdkTracker;

class AnalyticsFaceSdkTracker : public AnalyticsPage {
    Q_OBJECT
public:
    struct FaceSize {
        int32_t width;
        int32_t height;
    };

    AnalyticsFaceSdkTracker(QWidget* parent, cc_vca::ModuleInfo::LoadMode mode);
    ~AnalyticsFaceSdkTracker() override;

    QString GetReadableName() const override { return tr("Faces"); }
    void UseGlobalSettings(bool global) override;
    std::string JsonParameter() const override { return "faces"; }
    std::vector<std::string> LegacyJsonParameters() const override { return legacyNames_; }
    void ProcessSettings(const Json::Value& settings) override;
    void UpdateSettings(Json::Value& settings) const override;

    static QString GetModuleWarning(cc_vca::ModuleInfo::LoadMode mode);

public slots:
    void ChooseOutputDirectory();
    void ChooseFacesdkConfig();
    void ChooseFaceDatabase();
    void UpdateChooseFaceDatabase(bool inMemory);
    void UpdateTrackReportPolicy(int index = 0);
    void ResetToDefaults();
    void ValidateMinFaceWidth(int value);
    void ValidateMinFaceHeight(int value);
    void ValidateMaxFaceWidth(int value);
    void ValidateMaxFaceHeight(int value);

private:
    void ProcessLocalFaceMatchingSettings(const Json::Value& localFaceMatching, const QString& defaultDbPath);
    static FaceSize GetJsonFaceSize(const Json::Value& object, const std::string& key, FaceSize defaultSize);
    static void SaveFaceSize(Json::Value& object, const std::string& key, const FaceSize& size,
                             const FaceSize& defaultSize);
    void ValidateMinMaxFaceWidthFromConfig(int min, int max);
    void ValidateMinMaxFaceHeightFromConfig(int min, int max);
    void ResetDefaultMinMaxFaceWidth();
    void ResetDefaultMinMaxFaceHeight();
    void SaveGlobal(Json::Value& settings) const;
    void SaveIndividual(Json::Value& settings) const;

    std::unique_ptr<Ui_AnalyticsFaceSdkTracker> ui_;
    const cc_vca::ModuleInfo::LoadMode loadMode_;
    bool global_ = true;
    QString facesdkConfigPath_;
    const std::vector<std::string> legacyNames_{"plugin_faces", "tevian_faces"};
};
