// The "core" object that every analytics module's object holds: the frame
// feed shared by the modules (frame-rate limit, stream quality, input frame
// size limits, frame-rate counting). Module pages embed this page and keep
// its object as their member "core"; the same in both modes. All seven
// keys are written on save; other keys of the object survive.
#pragma once

#include <memory>

#include "analytics/AnalyticsPage.h"

class Ui_AnalyticsCore;

class AnalyticsCore : public AnalyticsPage {
    Q_OBJECT
public:
    explicit AnalyticsCore(QWidget* parent);
    ~AnalyticsCore() override;

    QString GetReadableName() const override { return QStringLiteral("core"); }
    void UseGlobalSettings(bool) override {}
    std::string JsonParameter() const override { return "core"; }
    void ProcessSettings(const Json::Value& settings) override;
    void UpdateSettings(Json::Value& settings) const override;

public slots:
    void UpdateSubstreamsFrame(bool toggled);
    void UpdateUseStream(int index = 0);
    void UpdateCountFps(bool use);

private:
    std::unique_ptr<Ui_AnalyticsCore> ui_;
};
