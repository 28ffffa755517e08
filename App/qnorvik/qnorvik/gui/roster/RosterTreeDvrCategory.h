// The roster's DVRs/NVRs, each with its channel cameras below it: the
// enabled channels ("streams", in camera id order), then the disabled ones
// ("disabledStreams"). A DVR/NVR whose record does not match the camera
// list (channel count against its streams, cameras missing) is set aside
// at load with one log line: never shown, saved back unchanged after the
// others. Adds (by hand or from the device lookup, an address already
// listed opening that DVR/NVR), edits, switches and previews DVRs/NVRs and
// their channels, and removes a DVR/NVR (freeing its archive id and
// deleting its cache folder) or a disabled channel. The save replaces the
// settings' DVR/NVR list and appends the channel cameras and the DVRs'
// archives to what the IP camera category wrote. While the server runs, an
// enabled channel it gets no pictures from is drawn in red with the
// server's reason on its row. GUI thread only.
#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>
#include <QObject>

#include "roster/CameraHolders.h"
#include "roster/RosterTreeTemplateCategory.h"

class QAction;

class RosterTreeDvrCategory : public QObject, public RosterTreeTemplateCategory<boost::shared_ptr<DvrHolder>> {
    Q_OBJECT

public:
    typedef boost::shared_ptr<IpcamHolder> ChannelPtr;

    static boost::shared_ptr<RosterTreeDvrCategory> Create(RosterWindow* window);

    void OnStop() override {}
    void OnLoadSettings(ApplicationSettings* settings) override;
    void OnSaveSettings() override;
    bool OnItemContextMenu(const QPoint& point, QTreeWidgetItem* item) override;
    bool OnActivateItem(QTreeWidgetItem* item) override;
    void OnUpdateTranslations() override;
    void SetupActions() override;
    QString GroupItemName() const override { return tr("DVRs/NVRs"); }
    const char* GroupItemIconName() const override { return "dvr.png"; }
    void OnCameraFailures(const FailureOf& failureOf) override;

    // Runs the settings dialog on the record and adds it when accepted; with
    // the duplicate check, a listed DVR/NVR at the same address is opened
    // instead.
    void AddDvr(ApplicationSettings::Dvr dvr, bool checkDuplicate);
    // Adds a record that has been through the dialog.
    void AddNewDvr(ApplicationSettings::Dvr dvr);

    const std::vector<ApplicationSettings::Dvr>& SetAsideDvrs() const { return badDvrs_; }
    // The channel holder of a channel item, and whether it is a disabled one.
    ChannelPtr FindChildDeviceByItem(QTreeWidgetItem* item, bool* disabled = nullptr) const;

public slots:
    void OnAddDvr();
    void OnDeviceAddByUpnp();
    void OnDeviceUse(bool use = true);
    void OnDeviceNotUse();
    void OnDevicePreview();
    void OnDeviceSettings();
    void OnDeviceRemove();

protected:
    QString GetTreeItemIcon(const boost::shared_ptr<DvrHolder>& holder, bool error) const override;

private:
    explicit RosterTreeDvrCategory(RosterWindow* window)
        : RosterTreeTemplateCategory(window, RosterTree::DvrGroupItem, RosterTree::DvrItem) {}

    void TestDvrsInvariants(ApplicationSettings* settings);
    void FillExistingChildrenSettings(const std::vector<ApplicationSettings::IpCamera>& cameras,
                                      const boost::shared_ptr<DvrHolder>& dvr);
    void FillNewChildrenSettings(const boost::shared_ptr<DvrHolder>& dvr,
                                 const std::map<QString, ApplicationSettings::IpCamera>& enabled,
                                 const std::map<QString, ApplicationSettings::IpCamera>& disabled);
    void FillNewArchive(const boost::shared_ptr<DvrHolder>& dvr, const ApplicationSettings::Archive& archive);
    // The archive record of an edited record, its channel maps taken out
    // into the two arguments.
    ApplicationSettings::Archive PrepareEdited(ApplicationSettings::Dvr* dvr,
                                               std::map<QString, ApplicationSettings::IpCamera>* enabled,
                                               std::map<QString, ApplicationSettings::IpCamera>* disabled);
    void FillChildrenTree(const std::vector<boost::shared_ptr<DvrHolder>>& holders);
    void FillChannelItems(const boost::shared_ptr<DvrHolder>& dvr, QTreeWidgetItem* item);
    void RebuildTree();
    void UpdateChannelItem(const ChannelPtr& channel, QTreeWidgetItem* item, bool error);
    void UpdateChannelItemDisabled(const ChannelPtr& channel, QTreeWidgetItem* item, bool error);
    // The DVR/NVR holder of a DvrItem.
    boost::shared_ptr<DvrHolder> HolderOfItem(QTreeWidgetItem* item) const;
    void RetranslateActions();

    QAction* useDvrAction_ = nullptr;
    QAction* notUseDvrAction_ = nullptr;
    QAction* removeAction_ = nullptr;
    QAction* useCameraAction_ = nullptr;
    QAction* notUseCameraAction_ = nullptr;
    QAction* addAction_ = nullptr;
    std::vector<ApplicationSettings::Dvr> badDvrs_;
    std::vector<ApplicationSettings::IpCamera> badCameras_;
};
