// The page of the analytics object's member "face_best_shot": output
// folder, photomaker data path and file limit (global mode); the
// photomaker's selection limits (per-camera mode). Every key of the current
// mode is written on every save; the other mode's keys stay as loaded.
#pragma once

#include <memory>

#include "analytics/AnalyticsPage.h"

class Ui_AnalyticsFaceBestShot;

class AnalyticsFaceBestShot : public AnalyticsPage {
public:
    explicit AnalyticsFaceBestShot(QWidget* parent);
    ~AnalyticsFaceBestShot() override;

    QString GetReadableName() const override { return QStringLiteral("Face best shot"); }
    void UseGlobalSettings(bool global) override;
    std::string JsonParameter() const override { return "face_best_shot"; }
    void ProcessSettings(const Json::Value& settings) override;
    void UpdateSettings(Json::Value& settings) const override;

private:
    std::unique_ptr<Ui_AnalyticsFaceBestShot> ui_;
    bool global_ = true;
};
