// The face page's advanced frame: the face SDK's detection algorithms and
// the happiness-only emotion switch (global mode), the track detection
// period (per-camera mode). It works on the face module's object itself
// (no key of its own); an algorithm, the switch or the period is written
// only when it differs from its default or is already in the object.
#pragma once

#include <memory>

#include "analytics/AnalyticsPage.h"

class Ui_AnalyticsTevianFacesAdvanced;

class AnalyticsTevianFacesAdvanced : public AnalyticsPage {
    Q_OBJECT
public:
    explicit AnalyticsTevianFacesAdvanced(QWidget* parent);
    ~AnalyticsTevianFacesAdvanced() override;

    QString GetReadableName() const override { return QStringLiteral("TevianFacesAdvance"); }
    // Hides both mode frames; the header shows the current mode's one.
    void UseGlobalSettings(bool global) override;
    std::string JsonParameter() const override { return std::string(); }
    void ProcessSettings(const Json::Value& settings) override;
    void UpdateSettings(Json::Value& settings) const override;
    // Both algorithms "alg2", the switch off; the period stays.
    void ResetToDefaults();

public slots:
    void UpdateSubstreamsFrame(bool shown);

private:
    std::unique_ptr<Ui_AnalyticsTevianFacesAdvanced> ui_;
    bool global_ = true;
};
