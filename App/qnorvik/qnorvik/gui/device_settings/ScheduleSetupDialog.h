// ScheduleSetupDialog: paints a weekly recording schedule on an editable
// ScheduleCanvas; the grid unit (1 hour, 30 or 15 minutes) and the record
// type (detector triggered, continuous, disable recording) are chosen with
// tool buttons. Camera-off cells can be kept but not painted here. The
// dialog keeps its minimum size. GUI thread only.
#pragma once

#include <memory>
#include <set>

#include <QDialog>

#include "utils/day_interval.h"

class ScheduleCanvas;

namespace Ui {
class ScheduleSetupDialog;
}

class ScheduleSetupDialog : public QDialog {
    Q_OBJECT

public:
    explicit ScheduleSetupDialog(QWidget* parent);
    ~ScheduleSetupDialog() override;

    void SetSettings(const std::set<utils::DayInterval>& schedule);
    void GetSettings(std::set<utils::DayInterval>* schedule) const;
    ScheduleCanvas* canvas() const;

private slots:
    void OnGridDisplayModeChanged();
    void OnRecordTypeChanged();

private:
    std::unique_ptr<Ui::ScheduleSetupDialog> ui_;
};
