// The base of the roster's categories: one group item in the window's tree
// and the devices below it, loaded from and saved into the window's
// settings model. The window drives each category through Create (which
// runs Setup), OnLoadSettings, any number of updates, activations, context
// menus and saves, then OnRelease before it drops it. Not a QObject; the
// concrete categories derive from QObject first for their slots. GUI thread
// only.
#pragma once

#include <functional>

#include <boost/noncopyable.hpp>
#include <QPoint>
#include <QString>

#include "utils/entity_id.h"

class ApplicationSettings;
class QTreeWidgetItem;
class RosterWindow;

class RosterTreeObjectCategory : private boost::noncopyable {
public:
    RosterTreeObjectCategory(RosterWindow* window, int groupType, int deviceType)
        : window_(window), groupType_(groupType), deviceType_(deviceType) {}
    virtual ~RosterTreeObjectCategory() = default;

    virtual void OnStop() = 0;
    virtual void OnUpdate() = 0;
    virtual void OnLoadSettings(ApplicationSettings* settings) = 0;
    virtual void OnSaveSettings() = 0;
    virtual bool OnActivateItem(QTreeWidgetItem* item) = 0;
    virtual bool OnItemContextMenu(const QPoint& point, QTreeWidgetItem* item) = 0;
    virtual void OnRelease() = 0;
    virtual void OnUpdateTranslations();
    virtual void SetupActions() = 0;
    virtual void SetupMore() {}
    virtual QString GroupItemName() const = 0;
    virtual const char* GroupItemIconName() const = 0;
    // Why each camera does not play (failureOf: the reason for a camera's id,
    // its shown name and its address, empty while it plays or nothing is
    // known); its rows say so.
    typedef std::function<QString(const utils::EntityId&, const QString& name, const QString& url)> FailureOf;
    virtual void OnCameraFailures(const FailureOf&) {}

    // SetupActions, SetupTree, SetupMore (virtual calls: not from a constructor).
    void Setup();
    void SetupTree();
    QTreeWidgetItem* GetTopLevelItem() const;
    QTreeWidgetItem* GetCurrentItem() const;
    // A Yes/No question, rich text (names in it escaped: DeviceQuestion);
    // true only for Yes.
    bool AskUser(const QString& question) const;

    RosterWindow* window() const { return window_; }
    int groupType() const { return groupType_; }
    int deviceType() const { return deviceType_; }

protected:
    // The group's child at the holder's row, or null.
    template <class Holder>
    QTreeWidgetItem* FindItemByDevice(const Holder& holder) const;

private:
    RosterWindow* window_;
    int groupType_;
    int deviceType_;
};

#include <QTreeWidgetItem>

template <class Holder>
QTreeWidgetItem* RosterTreeObjectCategory::FindItemByDevice(const Holder& holder) const {
    QTreeWidgetItem* group = GetTopLevelItem();
    if (!group || holder->index < 0 || holder->index >= group->childCount()) return nullptr;
    return group->child(holder->index);
}
