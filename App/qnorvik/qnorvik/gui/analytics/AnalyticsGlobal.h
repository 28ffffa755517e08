// The page of the analytics object's member "global": a title only; the
// member it was loaded with is written back unchanged.
#pragma once

#include <memory>

#include "analytics/AnalyticsPage.h"

class Ui_AnalyticsGlobal;

class AnalyticsGlobal : public AnalyticsPage {
public:
    explicit AnalyticsGlobal(QWidget* parent);
    ~AnalyticsGlobal() override;

    QString GetReadableName() const override { return QStringLiteral("Global"); }
    void UseGlobalSettings(bool) override {}
    std::string JsonParameter() const override { return "global"; }
    void ProcessSettings(const Json::Value&) override {}
    void UpdateSettings(Json::Value&) const override {}

private:
    std::unique_ptr<Ui_AnalyticsGlobal> ui_;
};
