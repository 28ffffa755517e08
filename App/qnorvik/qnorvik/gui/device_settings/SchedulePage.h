// SchedulePage: the "Schedule" tab of the device settings dialog. It shows
// the camera's weekly recording schedule on a view-only ScheduleCanvas,
// warns while the recording mode is not "by schedule" (never for a DVR),
// and edits the schedule in a ScheduleSetupDialog ("Edit..."); an accepted
// edit replaces the schedule by the normalised one the grid gives back.
// GUI thread only.
#pragma once

#include <memory>
#include <set>

#include <QWidget>

#include "utils/day_interval.h"

class ScheduleCanvas;

namespace Ui {
class SchedulePage;
}

class SchedulePage : public QWidget {
    Q_OBJECT

public:
    explicit SchedulePage(QWidget* parent);
    ~SchedulePage() override;

    void Init(const std::set<utils::DayInterval>& schedule, bool scheduleMode, bool isDvr);
    std::set<utils::DayInterval> GetSettings() const { return schedule_; }
    ScheduleCanvas* canvas() const;

public slots:
    void UpdateWarnMessage(bool scheduleMode);
    void SetHintLabel(const QString& text);
    void OnEditSchedule();

signals:
    void LinkActivated(const QString& target);

private:
    std::set<utils::DayInterval> schedule_;
    bool isDvr_ = false;
    std::unique_ptr<Ui::SchedulePage> ui_;
};
