// MainSettingsDialog: the server-wide settings, run modally. SetSettings
// fills it from a working copy of the model, GetSettings writes the edited
// values back into that copy and hands it out; what the dialog does not
// show passes through. Its pages: the account link (PersonalizationDialog),
// the default archive with its validator and the archive manager, language
// and start-up, the local view, the HTTP proxy, the webcam recording format,
// cloud encryption, the hidden hardware-acceleration group and the local
// events database (LocalEventsPage).
//
// Archive folders the user chose to delete with a removed archive are only
// collected (DroppedArchiveFolders): the owner deletes them after it has
// accepted and saved the settings that drop those archives, so a cancelled
// dialog deletes nothing. GUI thread only.
#pragma once

#include <memory>

#include <QDialog>
#include <QStringList>
#include <json/value.h>

#include "main_settings/HwaccelWidget.h"
#include "qnorvik/ApplicationSettings.h"

class ArchiveValidator;
class QIntValidator;

namespace Ui {
class MainSettingsDialog;
}

class MainSettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit MainSettingsDialog(QWidget* parent);
    ~MainSettingsDialog() override;

    void SetSettings(const ApplicationSettings& settings);
    // Commits the controls into the working copy, then copies it out.
    void GetSettings(ApplicationSettings* settings);
    // The account of the working copy; true once the account display was
    // refreshed (after any SetSettings), so an account linked in the dialog
    // survives Cancel.
    bool GetProfileSttings(ApplicationSettings::Profile* profile) const;
    // The analytics modules' default settings; null: none is available.
    Json::Value GetDefaultAnalyticsSettings() const;
    static QString GetStartAtOsStartupOptionName();

    // Folders of archives removed in the archive manager with "Remove the
    // folder" ticked that no archive of the working copy uses any more.
    QStringList DroppedArchiveFolders() const;

    void SetupLanguage();
    void GetLanguage();
    void UpdatePersonalization();
    void UpdatePasswordButton();
    void InitializeWebcamCB();

    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;

private slots:
    void OnHiddenModeClicked(bool checked);
    void OnAttach();
    void OnAccept();
    bool OnRejectImpl() { return true; }
    void OnResetLocalStreamerPort();
    void OnResetPassword();
    void OnLocalViewNetworkCheck(bool checked);
    void OnWebcamResolutionChanged(int index);
    void UpdateAnalyticsPage();
    void GoToPage(QString target);
    void HwaccelStateChanged(HwaccelWidget::State state);
    void OpenArchiveManager();
    void DisableAllArchives(bool on);
    void OnPageChanged(int index);
    void AdjustAnalytcisPage();
    void OnLocalViewEnabled() {}

private:
    ApplicationSettings::Archive* DefaultArchive(ApplicationSettings* settings) const;
    ApplicationSettings::Archive& DefaultArchiveOrInsert(ApplicationSettings* settings) const;

    std::unique_ptr<Ui::MainSettingsDialog> ui_;
    ApplicationSettings settings_;
    bool accountRefreshed_ = false;
    ArchiveValidator* archiveValidator_ = nullptr;
    int webcamResolutionIndex_ = -1;
    QIntValidator* portValidator_ = nullptr;
    QStringList droppedFolders_;
};
