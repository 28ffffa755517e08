// LocalArchiveManager: the table of the local archives of a settings copy,
// where archives are added, edited (ArchiveSettings), switched on and off,
// made default and removed. A removed archive's cameras move to the archive
// the user picks (the default one first); an archive whose cameras would
// have nowhere to go is not removed. The folder of a removed archive is not
// touched here: it is only noted (RemovedArchiveFolders) for the owner,
// which deletes it once the settings that drop the archive are saved.
// GUI thread only.
#pragma once

#include <memory>
#include <utility>

#include <QDialog>
#include <QModelIndex>
#include <QStringList>

#include "qnorvik/ApplicationSettings.h"

class QStandardItem;
class QStandardItemModel;

namespace Ui {
class LocalArchiveManager;
}

// The size column's text and validatePath's code for one archive; a folder
// equal to madeAtFinish that is not made yet is judged by the folder it goes
// in and said to be made at Finish.
std::pair<QString, int> GetAvailableSizeMessage(unsigned sizeLimitGb, const QString& path,
                                                const QString& madeAtFinish = QString());

class LocalArchiveManager : public QDialog {
    Q_OBJECT

public:
    // madeAtFinish: a folder the owner makes when it finishes (the setup
    // wizard's archive folder), shown as such while it is not made.
    LocalArchiveManager(const ApplicationSettings& settings, QWidget* parent, const QString& madeAtFinish = QString());
    ~LocalArchiveManager() override;

    ApplicationSettings GetSettings() const { return settings_; }
    // Folders of archives removed with "Remove the folder" ticked, in order.
    QStringList RemovedArchiveFolders() const { return removedFolders_; }

private slots:
    void OpenSettings(utils::EntityId id);
    void OpenSettings(int id) { OpenSettings(utils::EntityId::FromInt(id)); }
    void AddArchive();
    void RemoveArchive();
    void OnItemChanged(QStandardItem* item);
    void OnSelectionChanged(QModelIndex current, QModelIndex previous);
    void OnDoubleClicked(QModelIndex idx);

private:
    void InitArchiveView();
    void InsertArchiveItem(int row, const ApplicationSettings::Archive& archive);
    void UpdateArchiveItem(const ApplicationSettings::Archive& archive);
    void UpdateDefaultArchive(const utils::EntityId& id);
    void UpdateDefaultArchiveItem(int row);
    void PaintSizeCheck(int row, const ApplicationSettings::Archive& archive);
    int RowOf(const utils::EntityId& id) const;
    utils::EntityId IdOf(int row) const;

    std::unique_ptr<Ui::LocalArchiveManager> ui_;
    ApplicationSettings settings_;
    QStandardItemModel* model_;
    QStringList removedFolders_;
    QString madeAtFinish_;
};
