// The roster's local webcams. This form lists the webcams of the settings
// (as not attached: the machine's webcams are looked for by the full
// category) and saves them back; the group is hidden while empty.
#pragma once

#include <boost/shared_ptr.hpp>
#include <QObject>

#include "roster/CameraHolders.h"
#include "roster/RosterTreeTemplateCategory.h"

class RosterTreeWebcamCategory : public QObject,
                                 public RosterTreeTemplateCategory<boost::shared_ptr<WebcamHolder>> {
    Q_OBJECT

public:
    static boost::shared_ptr<RosterTreeWebcamCategory> Create(RosterWindow* window);

    void OnStop() override {}
    void OnLoadSettings(ApplicationSettings* settings) override;
    void OnSaveSettings() override;
    bool OnItemContextMenu(const QPoint&, QTreeWidgetItem*) override { return false; }
    void SetupActions() override {}
    QString GroupItemName() const override { return tr("Webcams"); }
    const char* GroupItemIconName() const override { return "webcam_group.png"; }

protected:
    QString GetTreeItemIcon(const boost::shared_ptr<WebcamHolder>& holder, bool error) const override;

private:
    explicit RosterTreeWebcamCategory(RosterWindow* window)
        : RosterTreeTemplateCategory(window, RosterTree::WebcamGroupItem, RosterTree::WebcamItem) {
        hideWhenEmpty_ = true;
    }
};
