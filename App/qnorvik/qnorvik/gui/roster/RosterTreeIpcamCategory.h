// The roster's IP cameras: the stand-alone cameras of the settings (those
// of no DVR/NVR), each holder with the archive record of the camera's own
// storage (edge storage; an unset id and an empty path without one). Adds
// a camera by hand or from the device lookup (the same host opens the
// camera already listed), edits, switches, previews and removes them (a
// removal frees the edge archive's id and deletes its cache folder). The
// save replaces the settings' camera list and rebuilds every archive that
// is not local from the holders; the DVR/NVR category, saved next, appends
// its own. While the server runs, a camera it gets no pictures from is
// drawn in red with the server's reason on its row. GUI thread only.
#pragma once

#include <boost/shared_ptr.hpp>
#include <QObject>

#include "roster/CameraHolders.h"
#include "roster/RosterTreeTemplateCategory.h"

class QAction;

class RosterTreeIpcamCategory : public QObject, public RosterTreeTemplateCategory<boost::shared_ptr<IpcamHolder>> {
    Q_OBJECT

public:
    static boost::shared_ptr<RosterTreeIpcamCategory> Create(RosterWindow* window);

    void OnStop() override {}
    void OnLoadSettings(ApplicationSettings* settings) override;
    void OnSaveSettings() override;
    bool OnItemContextMenu(const QPoint& point, QTreeWidgetItem* item) override;
    void OnUpdateTranslations() override;
    void SetupActions() override;
    QString GroupItemName() const override { return tr("IP cameras"); }
    const char* GroupItemIconName() const override { return "ipcam_group.png"; }
    void OnCameraFailures(const FailureOf& failureOf) override;

    // Runs the settings dialog on the camera and adds it when accepted; with
    // lookForExisting, a listed camera on the same host is opened instead.
    void AddIpCamera(ApplicationSettings::IpCamera camera, bool lookForExisting);
    // Adds a camera that has been through the dialog.
    void AddNewIpCamera(ApplicationSettings::IpCamera camera);

public slots:
    void OnIpcamAdd();
    void OnIpcamAddByUpnp();
    void OnCameraUse();
    void OnCameraNotUse();
    void OnCameraPreview();
    void OnCameraSettings();
    void OnCameraRemove();

protected:
    QString GetTreeItemIcon(const boost::shared_ptr<IpcamHolder>& holder, bool error) const override;
    // A camera in use that the running server gets no pictures from.
    bool OnUpdateImplGetCameraError(const boost::shared_ptr<IpcamHolder>& holder) override;
    QString ItemText(const boost::shared_ptr<IpcamHolder>& holder, bool error) const override;

private:
    explicit RosterTreeIpcamCategory(RosterWindow* window)
        : RosterTreeTemplateCategory(window, RosterTree::IpcamGroupItem, RosterTree::IpcamItem) {}

    // Links the camera to the archive of its edge-storage path (none: the
    // camera is left as it is); archive is the id to use, or unset for a new
    // one. The archive record the holder takes.
    ApplicationSettings::Archive LinkEdgeStorage(ApplicationSettings::IpCamera* camera, utils::EntityId archive);
    void RetranslateActions();

    QAction* useAction_ = nullptr;
    QAction* notUseAction_ = nullptr;
    QAction* removeAction_ = nullptr;
    QAction* addAction_ = nullptr;
};
