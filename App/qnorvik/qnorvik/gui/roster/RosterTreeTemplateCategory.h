// The common part of the three device categories over their holder type
// (boost::shared_ptr of DvrHolder, IpcamHolder or WebcamHolder): the holder
// list in display order, the items' texts and icons, the use switch and the
// settings dialog round trip of the current device. GUI thread only.
#pragma once

#include <vector>

#include <QAction>
#include <QIcon>
#include <QTreeWidget>

#include "preview/CameraPreviewDialog.h"
#include "roster/RosterTree.h"
#include "roster/RosterTreeObjectCategory.h"
#include "widgets/ShownName.h"
#include "startup/Resources.h"
#include "window/RosterWindow.h"
#include "window/TrayAndStatusBarController.h"

template <class Holder>
class RosterTreeTemplateCategory : public RosterTreeObjectCategory {
public:
    typedef Holder HolderPtr;
    typedef typename Holder::element_type::Settings Record;

    using RosterTreeObjectCategory::RosterTreeObjectCategory;

    void OnUpdate() override {
        QTreeWidgetItem* group = GetTopLevelItem();
        if (!group) return;
        const std::vector<Holder> holders = holders_;
        for (size_t i = 0; i < holders.size(); ++i) {
            QTreeWidgetItem* item = group->child(static_cast<int>(i));
            if (item) UpdateTreeItem(holders[i], item, OnUpdateImplGetCameraError(holders[i]));
        }
    }

    void OnRelease() override {}

    bool OnActivateItem(QTreeWidgetItem* item) override {
        if (!item || item->type() != deviceType()) return false;
        if (previewAction_) previewAction_->trigger();
        return true;
    }

    const std::vector<Holder>& holders() const { return holders_; }

    // The item's name and icon from the holder's record; a device in error
    // says why, in red (RosterTree::MarkFailing).
    void UpdateTreeItem(const Holder& holder, QTreeWidgetItem* item, bool error) {
        const QString icon = GetTreeItemIcon(holder, error);
        UpdateTreeImpl(holder, item);
        item->setText(0, ItemText(holder, error));
        item->setIcon(0, GetResourceIcon(icon));
        RosterTree::MarkFailing(item, error);
    }

protected:
    virtual bool OnUpdateImplGetCameraError(const Holder&) { return false; }
    virtual QString GetTreeItemIcon(const Holder& holder, bool error) const = 0;
    virtual void UpdateTreeImpl(const Holder&, QTreeWidgetItem*) {}
    virtual QString ItemText(const Holder& holder, bool /*error*/) const { return ShownName(holder->settings.name); }

    // The group item rebuilt from the holder list, hidden when empty if the
    // category asks for it.
    void RefillGroup() {
        QTreeWidgetItem* group = GetTopLevelItem();
        if (!group) return;
        for (size_t i = 0; i < holders_.size(); ++i) holders_[i]->index = static_cast<int>(i);
        RosterTree::ClearItem(group);
        RosterTree::FillTree(this, &RosterTreeTemplateCategory::UpdateTreeItem, holders_, group,
                             static_cast<RosterTree::TreeItemType_t>(deviceType()));
        UpdateGroupVisibility();
    }

    void UpdateGroupVisibility() {
        if (QTreeWidgetItem* group = GetTopLevelItem()) group->setHidden(hideWhenEmpty_ && group->childCount() == 0);
    }

    // The holder of the current item when it is a device of this category.
    Holder CurrentHolder() const {
        QTreeWidgetItem* item = GetCurrentItem();
        QTreeWidgetItem* group = GetTopLevelItem();
        if (!item || !group || item->parent() != group || item->type() != deviceType()) return Holder();
        const int row = group->indexOfChild(item);
        return row >= 0 && static_cast<size_t>(row) < holders_.size() ? holders_[row] : Holder();
    }

    template <class Flag>
    void OnDeviceUseImpl(bool use, Flag Record::*flag) {
        const Holder holder = CurrentHolder();
        if (!holder) return;
        holder->settings.*flag = use;
        UpdateTreeItem(holder, GetCurrentItem(), false);
        window()->Restart();
    }

    void OnDeviceSettingsImpl() {
        const Holder holder = CurrentHolder();
        if (!holder) return;
        Record record = holder->settings;
        bool accepted = false;
        {
            TrayMenuHolder trayMenu(window()->Tray());
            accepted = RosterTree::GetSettingsFromDialog(&record, window()->GetApplicationSettings(), window(),
                                                         RosterTree::CameraSettingsTitle());
        }
        if (accepted) holder->settings = record;
        UpdateTreeItem(holder, GetCurrentItem(), false);
        window()->Restart();
    }

    // Takes the holder out of the list; the others keep their order and are
    // renumbered, the group is refilled.
    void EraseHolder(const Holder& holder) {
        for (auto it = holders_.begin(); it != holders_.end(); ++it) {
            if (*it != holder) continue;
            holders_.erase(it);
            break;
        }
        RefillGroup();
    }

    // The preview window on the camera; its Settings button leads to the
    // settings action.
    void OnCameraPreviewImpl(const ApplicationSettings::IpCamera& camera) {
        bool showSettings = false;
        {
            TrayMenuHolder trayMenu(window()->Tray());
            CameraPreviewDialog dialog(camera, true, window());
            dialog.exec();
            showSettings = dialog.IsShowSettings();
        }
        if (showSettings && settingsAction_) settingsAction_->trigger();
    }

    std::vector<Holder> holders_;
    bool hideWhenEmpty_ = false;
    QAction* settingsAction_ = nullptr;
    QAction* previewAction_ = nullptr;
};
