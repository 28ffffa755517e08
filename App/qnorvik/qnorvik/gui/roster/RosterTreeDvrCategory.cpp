#include "roster/RosterTreeDvrCategory.h"

#include <QMenu>

#include "startup/Log.h"
#include "utils/url.h"
#include "widgets/ShownName.h"
#include "wizard/DeviceLookupDialog.h"

namespace {

typedef std::map<utils::EntityId, QString> StreamMap;
typedef std::map<QString, ApplicationSettings::IpCamera> ChannelMap;
typedef RosterTreeDvrCategory::ChannelPtr ChannelPtr;

const ApplicationSettings::IpCamera* FindCamera(const std::vector<ApplicationSettings::IpCamera>& cameras,
                                                const utils::EntityId& id) {
    for (const auto& c : cameras)
        if (c.id == id) return &c;
    return nullptr;
}

ChannelPtr NewChannel(const ApplicationSettings::IpCamera& camera, int index) {
    ChannelPtr h = IpcamHolder::Create();
    h->settings = camera;
    h->index = index;
    return h;
}

// The channel holders of the streams, in camera id order, numbered from
// first; the list is sized from the map.
void FillChannelsFromCommonList(DvrHolder::Channels* list, const StreamMap& streams,
                                const std::vector<ApplicationSettings::IpCamera>& cameras, int first) {
    list->clear();
    int index = first;
    for (const auto& s : streams)
        if (const ApplicationSettings::IpCamera* camera = FindCamera(cameras, s.first))
            list->push_back(NewChannel(*camera, index++));
}

// The dialog's channel cameras (by stream text) as holders in camera id
// order, numbered from first; the list is sized from the map (each camera
// once, by its id). The camera id to stream text map of them.
StreamMap FillChannelsFromChannelsMap(DvrHolder::Channels* list, const ChannelMap& channels, int first) {
    StreamMap ids;
    for (const auto& c : channels) ids.emplace(c.second.id, c.first);
    list->clear();
    int index = first;
    for (const auto& id : ids) list->push_back(NewChannel(channels.at(id.second), index++));
    return ids;
}

// Stream text to camera record of the holders; the first camera of a text
// stays.
ChannelMap MakeChannelsMap(const DvrHolder::Channels& holders, const StreamMap& streams) {
    ChannelMap out;
    for (const auto& h : holders) {
        if (!h) continue;
        const auto s = streams.find(h->settings.id);
        out.emplace(s != streams.end() ? s->second : QString(), h->settings);
    }
    return out;
}

void Renumber(DvrHolder::Channels* list, int first) {
    for (size_t i = 0; i < list->size(); ++i) (*list)[i]->index = first + static_cast<int>(i);
}

}  // namespace

boost::shared_ptr<RosterTreeDvrCategory> RosterTreeDvrCategory::Create(RosterWindow* window) {
    boost::shared_ptr<RosterTreeDvrCategory> c(new RosterTreeDvrCategory(window));
    c->Setup();
    return c;
}

void RosterTreeDvrCategory::SetupActions() {
    auto icon = [](const char* name) { return QIcon(GetFileInResourceDirectory(QString::fromLatin1(name))); };
    settingsAction_ = new QAction(this);
    removeAction_ = new QAction(this);
    useDvrAction_ = new QAction(icon("dvr_plus.png"), QString(), this);
    notUseDvrAction_ = new QAction(icon("dvr_minus.png"), QString(), this);
    useCameraAction_ = new QAction(icon("ipcam_add.png"), QString(), this);
    notUseCameraAction_ = new QAction(icon("ipcam_delete.png"), QString(), this);
    previewAction_ = new QAction(this);
    addAction_ = new QAction(this);
    connect(settingsAction_, &QAction::triggered, this, &RosterTreeDvrCategory::OnDeviceSettings);
    connect(removeAction_, &QAction::triggered, this, &RosterTreeDvrCategory::OnDeviceRemove);
    connect(useDvrAction_, &QAction::triggered, this, [this] { OnDeviceUse(true); });
    connect(notUseDvrAction_, &QAction::triggered, this, &RosterTreeDvrCategory::OnDeviceNotUse);
    connect(useCameraAction_, &QAction::triggered, this, [this] { OnDeviceUse(true); });
    connect(notUseCameraAction_, &QAction::triggered, this, &RosterTreeDvrCategory::OnDeviceNotUse);
    connect(previewAction_, &QAction::triggered, this, &RosterTreeDvrCategory::OnDevicePreview);
    connect(addAction_, &QAction::triggered, this, &RosterTreeDvrCategory::OnAddDvr);
    RetranslateActions();
}

void RosterTreeDvrCategory::RetranslateActions() {
    settingsAction_->setText(tr("Settings..."));
    removeAction_->setText(tr("Remove"));
    useDvrAction_->setText(tr("Use this DVR/NVR"));
    notUseDvrAction_->setText(tr("Don't use this DVR/NVR"));
    useCameraAction_->setText(tr("Use this camera"));
    notUseCameraAction_->setText(tr("Don't use this camera"));
    previewAction_->setText(tr("Preview..."));
    addAction_->setText(tr("Add DVR/NVR..."));
}

void RosterTreeDvrCategory::OnUpdateTranslations() {
    RetranslateActions();
    RosterTreeTemplateCategory::OnUpdateTranslations();
}

QString RosterTreeDvrCategory::GetTreeItemIcon(const boost::shared_ptr<DvrHolder>& holder, bool) const {
    return QString::fromLatin1(holder->settings.useDvr ? "dvr_plus.png" : "dvr_minus.png");
}

// ------------------------------------------------------------------ load and save

void RosterTreeDvrCategory::TestDvrsInvariants(ApplicationSettings* settings) {
    badDvrs_.clear();
    badCameras_.clear();
    std::vector<QString> errors;
    for (auto it = settings->dvrs.begin(); it != settings->dvrs.end();) {
        ApplicationSettings::Dvr& dvr = *it;
        QString error;
        bool sound = true;
        if (dvr.channels != static_cast<int>(dvr.streams.size())) {
            error += QStringLiteral("Dvr channels count is not equal to stream map size: %1 != %2")
                         .arg(dvr.channels)
                         .arg(dvr.streams.size());
            sound = false;
        }
        std::vector<ApplicationSettings::IpCamera> found;
        QString missing;
        for (const auto& s : dvr.streams) {
            if (const ApplicationSettings::IpCamera* camera = FindCamera(settings->ipCameras, s.first))
                found.push_back(*camera);
            else
                missing += QStringLiteral(" %1,").arg(s.first.AsInt());
        }
        if (!missing.isEmpty()) {
            sound = false;
            if (!error.isEmpty()) error += QStringLiteral(" | ");
            missing.chop(1);
            error += QStringLiteral("Missed cameras: [") + missing + QStringLiteral(" ]");
        }
        for (auto d = dvr.disabledStreams.begin(); d != dvr.disabledStreams.end();) {
            if (const ApplicationSettings::IpCamera* camera = FindCamera(settings->ipCameras, d->first)) {
                found.push_back(*camera);
                ++d;
            } else {
                d = dvr.disabledStreams.erase(d);
            }
        }
        if (sound) {
            ++it;
            continue;
        }
        badDvrs_.push_back(dvr);
        badCameras_.insert(badCameras_.end(), found.begin(), found.end());
        errors.push_back(error);
        it = settings->dvrs.erase(it);
    }
    if (badDvrs_.empty()) return;
    QString text = QStringLiteral("Next devices settings are incorrect:\n");
    for (size_t i = 0; i < badDvrs_.size(); ++i)
        text += QStringLiteral("[ DVR ] ( %1 ) \"%2\" ; ip = %3; Error: %4\n")
                    .arg(badDvrs_[i].id.AsInt())
                    .arg(badDvrs_[i].name, badDvrs_[i].ip, errors[i]);
    for (const auto& c : badCameras_)
        text += QStringLiteral("[ IpCam ] ( %1 -> %2 ) \"%3\" ; url = %4\n")
                    .arg(c.id.AsInt())
                    .arg(c.dvrId.AsInt())
                    .arg(c.name,
                         QString::fromStdString(utils::PrepareUrlForLogging(c.streamHigh.url.toStdString())));
    QNORVIK_LOG(Error) << text.toStdString();
}

void RosterTreeDvrCategory::FillExistingChildrenSettings(const std::vector<ApplicationSettings::IpCamera>& cameras,
                                                         const boost::shared_ptr<DvrHolder>& dvr) {
    FillChannelsFromCommonList(&dvr->Children(), dvr->settings.streams, cameras, 0);
    FillChannelsFromCommonList(&dvr->DisabledChildren(), dvr->settings.disabledStreams, cameras,
                               static_cast<int>(dvr->Size()));
}

void RosterTreeDvrCategory::OnLoadSettings(ApplicationSettings* settings) {
    TestDvrsInvariants(settings);
    for (const ApplicationSettings::Dvr& dvr : settings->dvrs) {
        auto h = DvrHolder::Create();
        h->SetSettings(dvr);
        h->index = static_cast<int>(holders_.size());
        FillExistingChildrenSettings(settings->ipCameras, h);
        const auto archive = settings->archives.find(dvr.archiveId);
        if (archive != settings->archives.end()) {
            h->SetArchive(archive->second);
            for (DvrHolder::Channels* list : {&h->Children(), &h->DisabledChildren()})
                for (const auto& c : *list) c->settings.remoteArchiveId = dvr.archiveId;
        }
        holders_.push_back(h);
    }
    RebuildTree();
}

void RosterTreeDvrCategory::RebuildTree() {
    RefillGroup();
    FillChildrenTree(holders_);
}

void RosterTreeDvrCategory::FillChildrenTree(const std::vector<boost::shared_ptr<DvrHolder>>& holders) {
    for (const auto& h : holders)
        if (QTreeWidgetItem* item = FindItemByDevice(h)) FillChannelItems(h, item);
}

void RosterTreeDvrCategory::FillChannelItems(const boost::shared_ptr<DvrHolder>& dvr, QTreeWidgetItem* item) {
    RosterTree::ClearItem(item);
    DvrHolder::Channels enabled;
    for (const auto& c : dvr->Children())
        if (c) enabled.push_back(c);
    RosterTree::FillTree(this, &RosterTreeDvrCategory::UpdateChannelItem, enabled, item, RosterTree::DvrChannelItem);
    RosterTree::FillTree(this, &RosterTreeDvrCategory::UpdateChannelItemDisabled, dvr->DisabledChildren(), item,
                         RosterTree::DvrChannelItem);
    item->setExpanded(true);
}

void RosterTreeDvrCategory::UpdateChannelItem(const ChannelPtr& channel, QTreeWidgetItem* item, bool) {
    const QString name = ShownName(channel->settings.name);
    const bool failing = channel->settings.useCamera && !channel->failure.isEmpty();
    item->setText(0, failing ? RosterTree::NotPlaying(name, channel->failure) : name);
    item->setIcon(0, GetResourceIcon(QString::fromLatin1(failing                      ? "ipcam_error.png"
                                                         : channel->settings.useCamera ? "ipcam_add.png"
                                                                                       : "ipcam_delete.png")));
    RosterTree::MarkFailing(item, failing);
}

void RosterTreeDvrCategory::OnCameraFailures(const FailureOf& failureOf) {
    for (const auto& dvr : holders_) {
        QTreeWidgetItem* dvrItem = FindItemByDevice(dvr);
        // The enabled channels' rows, in the order FillChannelItems made them.
        int row = 0;
        for (const auto& c : dvr->Children()) {
            if (!c) continue;
            const QString failure = failureOf && dvr->settings.useDvr && c->settings.useCamera
                                        ? failureOf(c->settings.id, ShownName(c->settings.name), c->settings.streamHigh.url)
                                        : QString();
            if (failure != c->failure) {
                c->failure = failure;
                if (QTreeWidgetItem* item = dvrItem ? dvrItem->child(row) : nullptr) UpdateChannelItem(c, item, false);
            }
            ++row;
        }
    }
}

void RosterTreeDvrCategory::UpdateChannelItemDisabled(const ChannelPtr& channel, QTreeWidgetItem* item, bool) {
    item->setText(0, ShownName(channel->settings.name));
    item->setIcon(0, GetResourceIcon(QStringLiteral("ipcam_disabled.png")));
}

void RosterTreeDvrCategory::OnSaveSettings() {
    ApplicationSettings* settings = window()->GetApplicationSettings();
    settings->dvrs.clear();
    RosterTree::OnSaveSettingsImpl(&settings->dvrs, holders_);
    settings->dvrs.insert(settings->dvrs.end(), badDvrs_.begin(), badDvrs_.end());
    for (const auto& h : holders_)
        for (const DvrHolder::Channels* list : {&h->Children(), &h->DisabledChildren()})
            for (const auto& channel : *list)
                if (channel) settings->ipCameras.push_back(channel->settings);
    settings->ipCameras.insert(settings->ipCameras.end(), badCameras_.begin(), badCameras_.end());
    for (const auto& h : holders_) {
        ApplicationSettings::Archive archive = h->GetArchive();
        bool recorded = false;
        for (const auto& c : h->Children())
            recorded = recorded || (c && c->settings.useCamera &&
                                    c->settings.motionDetector.recordType ==
                                        ApplicationSettings::MotionDetector::DeviceArchive);
        archive.useArchive = h->settings.useDvr && recorded;
        settings->archives[archive.id] = archive;
    }
}

// ------------------------------------------------------------------ add and edit

void RosterTreeDvrCategory::OnAddDvr() {
    ApplicationSettings::Dvr dvr;
    dvr.manufacturer = QStringLiteral("Hikvision");
    dvr.lockedChoice = 0;
    AddDvr(dvr, false);
}

void RosterTreeDvrCategory::OnDeviceAddByUpnp() {
    TrayMenuHolder trayMenu(window()->Tray());
    DeviceLookupDialog dialog(window(), DeviceLookupDialog::SearchDvrs);
    dialog.exec();
}

void RosterTreeDvrCategory::AddDvr(ApplicationSettings::Dvr dvr, bool checkDuplicate) {
    TrayMenuHolder trayMenu(window()->Tray());
    // An empty address names no device: it matches none.
    if (checkDuplicate && !dvr.ip.isEmpty()) {
        for (const auto& h : holders_) {
            if (h->settings.ip != dvr.ip) continue;
            if (QTreeWidgetItem* item = FindItemByDevice(h)) {
                window()->GetTreeWidget()->setCurrentItem(item);
                OnDeviceSettings();
            }
            return;
        }
    }
    ApplicationSettings* settings = window()->GetApplicationSettings();
    const bool newId = !dvr.id.IsValid();
    if (newId) dvr.id = settings->general.dvrIds.GenerateId();
    if (dvr.name.isEmpty()) dvr.name = GenerateNewDeviceName(tr("DVR/NVR"), settings->dvrs);
    if (RosterTree::GetSettingsFromDialog(&dvr, settings, window(), RosterTree::DvrSettingsTitle()))
        AddNewDvr(dvr);
    else if (newId)
        settings->general.dvrIds.EraseId(dvr.id);
}

ApplicationSettings::Archive RosterTreeDvrCategory::PrepareEdited(ApplicationSettings::Dvr* dvr, ChannelMap* enabled,
                                                                  ChannelMap* disabled) {
    enabled->swap(dvr->channelCameras);
    disabled->swap(dvr->disabledChannelCameras);
    dvr->channelCameras.clear();
    dvr->disabledChannelCameras.clear();
    ApplicationSettings::Archive archive;
    archive.id = dvr->archiveId;
    archive.path = dvr->archiveUrl;
    if (!archive.path.isEmpty() && !archive.id.IsValid())
        archive.id = RosterTree::NewDeviceArchiveId(window()->GetApplicationSettings());
    for (ChannelMap* map : {enabled, disabled})
        for (auto& c : *map) {
            c.second.remoteArchiveId = archive.id;
            if (dvr->localArchiveId.IsValid()) c.second.localArchiveId = c.second.archiveId = dvr->localArchiveId;
        }
    return archive;
}

void RosterTreeDvrCategory::FillNewChildrenSettings(const boost::shared_ptr<DvrHolder>& dvr, const ChannelMap& enabled,
                                                    const ChannelMap& disabled) {
    ApplicationSettings::Dvr record = dvr->settings;
    record.streams = FillChannelsFromChannelsMap(&dvr->Children(), enabled, 0);
    record.disabledStreams = FillChannelsFromChannelsMap(&dvr->DisabledChildren(), disabled,
                                                         static_cast<int>(dvr->Size()));
    // The count follows the channels the dialog gave, so that the record
    // passes the load check.
    record.channels = static_cast<int>(dvr->Size());
    dvr->settings = record;
}

void RosterTreeDvrCategory::FillNewArchive(const boost::shared_ptr<DvrHolder>& dvr,
                                           const ApplicationSettings::Archive& archive) {
    dvr->settings.archiveId = archive.id;
    dvr->SetArchive(archive);
}

void RosterTreeDvrCategory::AddNewDvr(ApplicationSettings::Dvr dvr) {
    ChannelMap enabled, disabled;
    const ApplicationSettings::Archive archive = PrepareEdited(&dvr, &enabled, &disabled);
    auto h = DvrHolder::Create();
    h->settings = dvr;
    h->index = static_cast<int>(holders_.size());
    FillNewChildrenSettings(h, enabled, disabled);
    FillNewArchive(h, archive);
    holders_.push_back(h);
    RebuildTree();
    window()->Restart();
}

boost::shared_ptr<DvrHolder> RosterTreeDvrCategory::HolderOfItem(QTreeWidgetItem* item) const {
    QTreeWidgetItem* group = GetTopLevelItem();
    if (!item || !group || item->parent() != group || item->type() != RosterTree::DvrItem)
        return boost::shared_ptr<DvrHolder>();
    const int row = group->indexOfChild(item);
    return row >= 0 && static_cast<size_t>(row) < holders_.size() ? holders_[row] : boost::shared_ptr<DvrHolder>();
}

ChannelPtr RosterTreeDvrCategory::FindChildDeviceByItem(QTreeWidgetItem* item, bool* disabled) const {
    if (!item || item->type() != RosterTree::DvrChannelItem) return ChannelPtr();
    const boost::shared_ptr<DvrHolder> dvr = HolderOfItem(item->parent());
    if (!dvr) return ChannelPtr();
    const size_t row = static_cast<size_t>(item->parent()->indexOfChild(item));
    if (disabled) *disabled = row >= dvr->Size();
    if (row < dvr->Size()) return dvr->Children()[row];
    if (row - dvr->Size() < dvr->DisabledSize()) return dvr->DisabledChildren()[row - dvr->Size()];
    return ChannelPtr();
}

void RosterTreeDvrCategory::OnDeviceSettings() {
    QTreeWidgetItem* item = GetCurrentItem();
    bool disabled = false;
    if (ChannelPtr channel = FindChildDeviceByItem(item, &disabled)) {
        ApplicationSettings::IpCamera camera = channel->settings;
        bool accepted = false;
        {
            TrayMenuHolder trayMenu(window()->Tray());
            accepted = RosterTree::GetSettingsFromDialog(&camera, window()->GetApplicationSettings(), window(),
                                                         RosterTree::CameraSettingsTitle(), disabled);
        }
        if (!accepted) return;
        channel->settings = camera;
        disabled ? UpdateChannelItemDisabled(channel, item, false) : UpdateChannelItem(channel, item, false);
        window()->Restart();
        return;
    }
    const boost::shared_ptr<DvrHolder> holder = HolderOfItem(item);
    if (!holder) return;
    ApplicationSettings::Dvr dvr = holder->settings;
    const size_t enabledCount = holder->Size(), disabledCount = holder->DisabledSize();
    dvr.channelCameras = MakeChannelsMap(holder->Children(), dvr.streams);
    dvr.disabledChannelCameras = MakeChannelsMap(holder->DisabledChildren(), dvr.disabledStreams);
    bool accepted = false;
    {
        TrayMenuHolder trayMenu(window()->Tray());
        accepted = RosterTree::GetSettingsFromDialog(&dvr, window()->GetApplicationSettings(), window(),
                                                     RosterTree::DvrSettingsTitle());
    }
    if (!accepted) return;
    ChannelMap enabled, disabledMap;
    const ApplicationSettings::Archive archive = PrepareEdited(&dvr, &enabled, &disabledMap);
    holder->settings = dvr;
    FillNewChildrenSettings(holder, enabled, disabledMap);
    FillNewArchive(holder, archive);
    UpdateTreeItem(holder, item, false);
    if (holder->Size() != enabledCount || holder->DisabledSize() != disabledCount) FillChannelItems(holder, item);
    window()->Restart();
}

// ------------------------------------------------------------------ use, preview, remove

void RosterTreeDvrCategory::OnDeviceUse(bool use) {
    QTreeWidgetItem* item = GetCurrentItem();
    if (!item) return;
    if (item->type() == RosterTree::DvrItem) {
        OnDeviceUseImpl(use, &ApplicationSettings::Dvr::useDvr);
        return;
    }
    bool disabled = false;
    const ChannelPtr channel = FindChildDeviceByItem(item, &disabled);
    if (!channel) return;
    channel->settings.useCamera = use;
    UpdateChannelItem(channel, item, false);
    window()->Restart();
}

void RosterTreeDvrCategory::OnDeviceNotUse() { OnDeviceUse(false); }

void RosterTreeDvrCategory::OnDevicePreview() {
    const ChannelPtr channel = FindChildDeviceByItem(GetCurrentItem());
    if (channel) OnCameraPreviewImpl(channel->settings);
}

void RosterTreeDvrCategory::OnDeviceRemove() {
    QTreeWidgetItem* item = GetCurrentItem();
    if (const boost::shared_ptr<DvrHolder> holder = HolderOfItem(item)) {
        if (!AskUser(RosterTree::DeviceQuestion(tr("Are you sure you want to remove %1 and all of its channels?"),
                                                holder->settings.name)))
            return;
        const utils::EntityId archive = holder->settings.archiveId;
        if (archive.IsValid() && archive != ApplicationSettings::kDefaultArchiveId) {
            window()->GetApplicationSettings()->general.archiveIds.EraseId(archive);
            RosterTree::RemoveArchiveCache(archive);
        }
        EraseHolder(holder);
        FillChildrenTree(holders_);
        OnUpdate();
        window()->Restart();
        return;
    }
    bool disabled = false;
    const ChannelPtr channel = FindChildDeviceByItem(item, &disabled);
    if (!channel || !disabled) return;
    const boost::shared_ptr<DvrHolder> dvr = HolderOfItem(item->parent());
    dvr->settings.disabledStreams.erase(channel->settings.id);
    DvrHolder::Channels& list = dvr->DisabledChildren();
    list.erase(std::remove(list.begin(), list.end(), channel), list.end());
    Renumber(&list, 0);
    QTreeWidgetItem* dvrItem = item->parent();
    UpdateTreeItem(dvr, dvrItem, false);
    FillChannelItems(dvr, dvrItem);
    window()->Restart();
}

// ------------------------------------------------------------------ menus

bool RosterTreeDvrCategory::OnItemContextMenu(const QPoint& point, QTreeWidgetItem* item) {
    QTreeWidget* tree = window()->GetTreeWidget();
    QMenu menu(tree);
    if (item->type() == RosterTree::DvrGroupItem) {
        menu.addAction(addAction_);
    } else if (item->type() == RosterTree::DvrItem) {
        const boost::shared_ptr<DvrHolder> holder = HolderOfItem(item);
        if (!holder) return true;
        menu.addAction(holder->settings.useDvr ? notUseDvrAction_ : useDvrAction_);
        menu.addSeparator();
        menu.addAction(removeAction_);
        menu.addSeparator();
        menu.addAction(settingsAction_);
    } else if (item->type() == RosterTree::DvrChannelItem) {
        bool disabled = false;
        const ChannelPtr channel = FindChildDeviceByItem(item, &disabled);
        if (!channel) return true;
        if (disabled) {
            menu.addAction(removeAction_);
            menu.addSeparator();
            menu.addAction(settingsAction_);
        } else {
            menu.addAction(channel->settings.useCamera ? notUseCameraAction_ : useCameraAction_);
            menu.addSeparator();
            menu.addAction(settingsAction_);
            menu.addAction(previewAction_);
        }
    } else {
        return false;
    }
    menu.exec(tree->mapToGlobal(point));
    return true;
}

bool RosterTreeDvrCategory::OnActivateItem(QTreeWidgetItem* item) {
    if (!item || item->type() != RosterTree::DvrChannelItem) return false;
    previewAction_->trigger();
    return true;
}
