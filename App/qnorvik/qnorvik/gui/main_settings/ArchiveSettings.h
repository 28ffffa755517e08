// ArchiveSettings: edits one local archive (name, folder, use flag, size
// limit and the default mark) in a modal dialog; the folder and size are
// checked live by an ArchiveValidator, and OK refuses a missing name, an
// unusable folder or the folder of another local archive, and asks before
// a size the disk cannot hold. Once an archive is made default it stays so
// in the dialog and its "Use archive" box is locked on. GUI thread only.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include <QDialog>

#include "qnorvik/ApplicationSettings.h"

namespace Ui {
class ArchiveSettings;
}

class ArchiveSettings : public QDialog {
    Q_OBJECT

public:
    typedef std::map<utils::EntityId, ApplicationSettings::Archive> ArchiveMap;

    // With askFolderFirst the folder chooser opens first; cancelling it
    // returns (0, archive) without showing the dialog. Otherwise the result
    // is (exec code, the edited archive); act only on code 1.
    static std::pair<int, ApplicationSettings::Archive> ExecArchiveSettings(
        const ArchiveMap& archives, const ApplicationSettings::Archive& archive, bool askFolderFirst, QWidget* parent);

    // `archives` is read for the duplicate check and must outlive the dialog.
    ArchiveSettings(const ArchiveMap& archives, const ApplicationSettings::Archive& archive, QWidget* parent);
    ~ArchiveSettings() override;

    ApplicationSettings::Archive GetArchiveSettings() const;

    void done(int r) override;

private slots:
    void MakeArchiveDefault();
    void UpdateTitle();

private:
    bool ValidateArchiveName() const;
    int ValidateArchiveLocation() const;
    std::pair<bool, ApplicationSettings::Archive> ValidateDublicates() const;
    void Warn(const QString& text);

    std::unique_ptr<Ui::ArchiveSettings> ui_;
    const ArchiveMap& archives_;
    ApplicationSettings::Archive archive_;
};
