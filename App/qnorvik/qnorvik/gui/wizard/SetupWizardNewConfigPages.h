// The new-configuration road's pages around the camera search: the page
// that asks to connect the devices, the archive page and the finish page.
// They edit the wizard's working settings in place; the archive folder is
// made only once the wizard is accepted (CreateArchiveFolder). GUI thread.
#pragma once

#include <QStringList>
#include <QWizardPage>

#include "qnorvik/ApplicationSettings.h"

class ArchiveValidator;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

class SetupWizardCheckCamerasPage : public QWizardPage {
    Q_OBJECT

public:
    SetupWizardCheckCamerasPage(QWidget* parent, const QString& title, const QPixmap& pixmap,
                                unsigned short stepCount, unsigned short step, bool animate);
    int nextId() const override;
};

class SetupWizardArchivePage : public QWizardPage {
    Q_OBJECT

public:
    SetupWizardArchivePage(ApplicationSettings* settings, QWidget* parent, const QString& title,
                           const QPixmap& pixmap, unsigned short stepCount, unsigned short step, bool animate);

    // The cloud archive is recommended only to a server linked to an account.
    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;
    // Makes the page's archive folder (with its parents) when recording is
    // on and the folder is local and missing; false when it could not be
    // made.
    bool CreateArchiveFolder() const;
    // Folders ticked for deletion in the archive manager, in order.
    QStringList RemovedArchiveFolders() const { return removedFolders_; }

public slots:
    void OpenArchiveManager();
    void DisableAllArchives(bool on);

private:
    ApplicationSettings::Archive& PageArchive();
    void StoreValues();
    void ShowPendingFolderSpace();
    void ShowArchive(const ApplicationSettings::Archive& archive);

    ApplicationSettings* settings_;
    QGroupBox* recordingGroup_;
    QLineEdit* pathEdit_;
    QToolButton* pathButton_;
    QSpinBox* sizeSpin_;
    QLabel* freeSpaceLabel_;
    QPushButton* advancedButton_;
    QWidget* cloudFooter_;
    ArchiveValidator* validator_;
    QStringList removedFolders_;
};

class SetupWizardFinishPage : public QWizardPage {
    Q_OBJECT

public:
    SetupWizardFinishPage(ApplicationSettings* settings, QWidget* parent, const QString& title, const QPixmap& pixmap,
                          unsigned short stepCount, unsigned short step, bool animate);

    // Without an account there is none to sign in to: the box goes.
    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;

private:
    ApplicationSettings* settings_;
    QCheckBox* startupCheck_;
    QCheckBox* signInCheck_;
};
