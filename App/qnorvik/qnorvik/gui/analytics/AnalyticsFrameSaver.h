// The page of the analytics object's member "frame_saver", the module that
// saves frames to files. Global mode: the output folder. Per-camera mode:
// whether the module runs, the file name prefix and the embedded core
// page; an empty object left disabled stays empty (and so is dropped).
#pragma once

#include <memory>

#include "analytics/AnalyticsPage.h"

class Ui_AnalyticsFrameSaver;

class AnalyticsFrameSaver : public AnalyticsPage {
    Q_OBJECT
public:
    explicit AnalyticsFrameSaver(QWidget* parent);
    ~AnalyticsFrameSaver() override;

    QString GetReadableName() const override { return QStringLiteral("Frame Saver"); }
    void UseGlobalSettings(bool global) override;
    std::string JsonParameter() const override { return "frame_saver"; }
    void ProcessSettings(const Json::Value& settings) override;
    void UpdateSettings(Json::Value& settings) const override;

public slots:
    void ChooseDirectory();

private:
    std::unique_ptr<Ui_AnalyticsFrameSaver> ui_;
    bool global_ = true;
};
