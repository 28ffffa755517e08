// The roster's DVRs/NVRs with their channel cameras. This form lists the
// DVRs/NVRs of the settings, keeps each one's channel cameras with it,
// adds one through the device settings dialog and saves them back; the
// channel items, menus, preview and removal come with the full category.
#pragma once

#include <boost/shared_ptr.hpp>
#include <QObject>

#include "roster/CameraHolders.h"
#include "roster/RosterTreeTemplateCategory.h"

class RosterTreeDvrCategory : public QObject, public RosterTreeTemplateCategory<boost::shared_ptr<DvrHolder>> {
    Q_OBJECT

public:
    static boost::shared_ptr<RosterTreeDvrCategory> Create(RosterWindow* window);

    void OnStop() override {}
    void OnLoadSettings(ApplicationSettings* settings) override;
    // Replaces the settings' DVR/NVR list and appends their channel cameras
    // to the camera list the IP camera category has just written.
    void OnSaveSettings() override;
    bool OnItemContextMenu(const QPoint&, QTreeWidgetItem*) override { return false; }
    void SetupActions() override {}
    QString GroupItemName() const override { return tr("DVRs/NVRs"); }
    const char* GroupItemIconName() const override { return "dvr.png"; }

public slots:
    void OnAddDvr();

protected:
    QString GetTreeItemIcon(const boost::shared_ptr<DvrHolder>& holder, bool error) const override;

private:
    explicit RosterTreeDvrCategory(RosterWindow* window)
        : RosterTreeTemplateCategory(window, RosterTree::DvrGroupItem, RosterTree::DvrItem) {}
};
