// What the roster's categories share: the item types, item helpers, the
// fill and save loops over a category's holders and the device settings
// dialog round trip. An item is matched to its holder by position: the i-th
// child of a group item shows the category's i-th holder, whose index is i.
// GUI thread only.
#pragma once

#include <vector>

#include <QString>
#include <QTreeWidgetItem>

#include "device_settings/DeviceSettingsDialog.h"
#include "qnorvik/ApplicationSettings.h"

class QTreeWidget;

class RosterTree {
public:
    // The Qt item type of each item (above Qt's user type, 1000).
    enum TreeItemType_t {
        WebcamGroupItem = 1001,
        WebcamItem = 1002,
        IpcamGroupItem = 1003,
        IpcamItem = 1004,
        DvrGroupItem = 1005,
        DvrItem = 1006,
        DvrChannelItem = 1007,
    };

    static constexpr int kItemHeight = 22;

    // The first top-level item of the type, or null.
    static QTreeWidgetItem* FindTopLevelItemByType(QTreeWidget* tree, int type);
    // Deletes the item's children; the item stays.
    static void ClearItem(QTreeWidgetItem* item);
    // A new last child of parent with the type, the index in the user role
    // and the roster's row height.
    static QTreeWidgetItem* NewItem(QTreeWidgetItem* parent, TreeItemType_t type, int index);
    // Empty: the device settings dialog keeps its own title.
    static QString CameraSettingsTitle();
    // The record a camera added by hand starts from, in the main window and
    // in the setup wizard alike: an AXIS camera without sound (a typed RTSP
    // stream may carry none; the user ticks it for one that does).
    static ApplicationSettings::IpCamera HandAddedIpCamera();
    static QString DvrSettingsTitle();

    // The first archive of the table flagged as the default one, or null.
    static const ApplicationSettings::Archive* FindDefaultArchive(const ApplicationSettings& settings);
    // The archive a new device records into: the one flagged as default,
    // else kDefaultArchiveId, whose record is added with the default
    // settings when the table lacks it.
    static utils::EntityId DefaultArchiveId(ApplicationSettings* settings);
    // A new id for an archive of a device's own storage; never the default
    // archive's id.
    static utils::EntityId NewDeviceArchiveId(ApplicationSettings* settings);
    // Deletes the archive's cache, <work directory>/cache/<decimal id>, a
    // folder tree, a file or a symbolic link (which is removed, never
    // followed); nothing for an invalid id, the default archive's or a
    // missing entry.
    static void RemoveArchiveCache(const utils::EntityId& archive);
    // The question's %1 is the device's name, escaped for the rich text of
    // the question box.
    static QString DeviceQuestion(const QString& question, const QString& name);
    // The server's reason why a camera at `url` gives no pictures in the
    // user's words, with the camera's address (never its user or password)
    // and what to check, for the causes known; the server's own words for
    // the others.
    static QString CauseInWords(const QString& failure, const QString& url);
    // The row of a camera the running server gets no pictures from: its
    // shown name and the reason.
    static QString NotPlaying(const QString& name, const QString& failure);
    // A row in error drawn in red, its icon the same where the row is
    // shown disabled, its text as its tool tip; a row no longer in error
    // loses only that red (a look of the category's own stays). After the
    // row's text and icon are set.
    static void MarkFailing(QTreeWidgetItem* item, bool failing);

    // One item per holder under parent, each handed to the category's update
    // function. Works on a copy, so the update may change the category's lists.
    template <class Holder, class Category>
    static void FillTree(Category* category, void (Category::*update)(const Holder&, QTreeWidgetItem*, bool),
                         std::vector<Holder> holders, QTreeWidgetItem* parent, TreeItemType_t type) {
        for (const Holder& h : holders) (category->*update)(h, NewItem(parent, type, h->index), false);
    }

    // Appends each holder's record to out, in holder order (out is not cleared).
    template <class Holder>
    static void OnSaveSettingsImpl(std::vector<typename Holder::element_type::Settings>* out,
                                   const std::vector<Holder>& holders) {
        for (const Holder& h : holders) out->push_back(h->settings);
    }

    // Runs the device settings dialog on the record; true, with the edited
    // record, when it was accepted; the record is left as it was otherwise.
    // More arguments go to the dialog's SetSettings with the record (a DVR
    // channel's disabled-channel mark).
    template <class Record, class... More>
    static bool GetSettingsFromDialog(Record* record, ApplicationSettings* settings, QWidget* parent,
                                      const QString& title, More... more) {
        DeviceSettingsDialog dialog(settings, parent);
        if (!title.isEmpty()) dialog.setWindowTitle(title);
        dialog.SetSettings(*record, more...);
        if (dialog.exec() != QDialog::Accepted) return false;
        dialog.GetSettings(record);
        return true;
    }
};
