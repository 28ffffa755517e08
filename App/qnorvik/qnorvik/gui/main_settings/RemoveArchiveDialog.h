// RemoveArchiveDialog: asks before an archive is removed, lets the user pick
// the archive its cameras move to (the default one first) and whether its
// folder goes too. It reads the archive and the lists at construction and
// keeps no copy. GUI thread only.
#pragma once

#include <memory>

#include <QDialog>

#include "qnorvik/ApplicationSettings.h"

namespace Ui {
class RemoveArchiveDialog;
}

class RemoveArchiveDialog : public QDialog {
    Q_OBJECT

public:
    RemoveArchiveDialog(const ApplicationSettings::Archive& archive, const ApplicationSettings& settings,
                        QWidget* parent);
    ~RemoveArchiveDialog() override;

    // True when a camera records into the archive (an IP camera's archive or
    // local archive, a webcam's archive).
    static bool IsUsed(const ApplicationSettings::Archive& archive, const ApplicationSettings& settings);

    // The archive the cameras move to; invalid when none is offered.
    utils::EntityId MirgateToArchiveId() const;
    bool RemoveArchiveData() const;

private:
    std::unique_ptr<Ui::RemoveArchiveDialog> ui_;
};
