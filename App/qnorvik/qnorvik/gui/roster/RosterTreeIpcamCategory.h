// The roster's IP cameras: the stand-alone cameras of the settings (those
// of no DVR/NVR). This form lists them, adds one through the device
// settings dialog and saves them back; the device menu, preview and
// removal come with the full category.
#pragma once

#include <boost/shared_ptr.hpp>
#include <QObject>

#include "roster/CameraHolders.h"
#include "roster/RosterTreeTemplateCategory.h"

class RosterTreeIpcamCategory : public QObject, public RosterTreeTemplateCategory<boost::shared_ptr<IpcamHolder>> {
    Q_OBJECT

public:
    static boost::shared_ptr<RosterTreeIpcamCategory> Create(RosterWindow* window);

    void OnStop() override {}
    void OnLoadSettings(ApplicationSettings* settings) override;
    // Replaces the settings' camera list (the DVR/NVR category, saved next,
    // appends its channel cameras).
    void OnSaveSettings() override;
    bool OnItemContextMenu(const QPoint&, QTreeWidgetItem*) override { return false; }
    void SetupActions() override {}
    QString GroupItemName() const override { return tr("IP cameras"); }
    const char* GroupItemIconName() const override { return "ipcam_group.png"; }

public slots:
    void OnIpcamAdd();

protected:
    QString GetTreeItemIcon(const boost::shared_ptr<IpcamHolder>& holder, bool error) const override;

private:
    explicit RosterTreeIpcamCategory(RosterWindow* window)
        : RosterTreeTemplateCategory(window, RosterTree::IpcamGroupItem, RosterTree::IpcamItem) {}
};
