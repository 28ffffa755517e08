// The page of the analytics object's member "tampering_detector": three
// detectors (full and partial blindness, defocus), each switched on or off
// with a sensitivity, and the period of the event reports. Per-camera mode
// only, where all seven keys are written on every save; in global mode the
// page is empty and the member goes back as loaded.
#pragma once

#include <memory>

#include "analytics/AnalyticsPage.h"

class Ui_AnalyticsTampering;

class AnalyticsTampering : public AnalyticsPage {
public:
    explicit AnalyticsTampering(QWidget* parent);
    ~AnalyticsTampering() override;

    QString GetReadableName() const override { return QStringLiteral("Tampering"); }
    void UseGlobalSettings(bool global) override;
    std::string JsonParameter() const override { return "tampering_detector"; }
    void ProcessSettings(const Json::Value& settings) override;
    void UpdateSettings(Json::Value& settings) const override;

private:
    std::unique_ptr<Ui_AnalyticsTampering> ui_;
    bool global_ = true;
};
