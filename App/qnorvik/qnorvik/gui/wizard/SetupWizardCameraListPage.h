// SetupWizardCameraListPage: the setup wizard's "Cameras" page. On entry it
// searches the LAN (AsyncDiscoveryDeviceList) and lists, in this order, the
// webcams of the computer, the configured and found DVR/NVRs, IP cameras,
// and found devices of unknown kind. A found device stays pending until the
// user accepts it in the device settings dialog; only configured and
// accepted devices are written into the wizard's settings when the page is
// left. Found devices carry no ids here: the wizard gives them ids when it
// hands its settings back.
//
// The page edits the wizard's copy of the settings in place (its
// constructor moves the DVR channel cameras into their DVRs' channel maps).
// Texts a device gave are shown as plain text. GUI thread only; the search
// ends through Updated() on the GUI thread, and Next stays disabled until
// its result is merged.
#pragma once

#include <memory>

#include <QPixmap>
#include <QString>
#include <QWizardPage>

#include "qnorvik/ApplicationSettings.h"

class QModelIndex;
class QStandardItem;
namespace Ui {
class SetupWizardCameraListPage;
}

class SetupWizardCameraListPage : public QWizardPage {
    Q_OBJECT

public:
    SetupWizardCameraListPage(ApplicationSettings* settings, QWidget* parent, const QString& title,
                              const QPixmap& pixmap, unsigned short stepCount, unsigned short step, bool animate);
    ~SetupWizardCameraListPage() override;

    void initializePage() override;
    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;

public slots:
    void SearchCameras();
    void OnSearchFinished();
    void OnCameraChecked(QStandardItem* item);
    void OnModifyCamera(QModelIndex index);
    void OnAddIpCamera();
    void OnAddDvr();
    void OnLinkActivated(QString link);

private:
    void OnUpdateCamList();
    void GetDiscoveredCameras();
    bool OnModifyWebCamera(int row);
    bool OnModifyDvr(int row);
    bool OnModifyIpCamera(int row);
    bool OnModifyUnknown(int& row);
    void SetSelection(int row);
    void ShowSearching();
    void ShowFound();
    void ShowNotFound();

    class Private;
    std::unique_ptr<Ui::SetupWizardCameraListPage> ui_;
    std::unique_ptr<Private> d_;
};
