#include "roster/RosterTreeIpcamCategory.h"

#include <QMenu>
#include <QUrl>

#include "widgets/ShownName.h"
#include "wizard/DeviceLookupDialog.h"

boost::shared_ptr<RosterTreeIpcamCategory> RosterTreeIpcamCategory::Create(RosterWindow* window) {
    boost::shared_ptr<RosterTreeIpcamCategory> c(new RosterTreeIpcamCategory(window));
    c->Setup();
    return c;
}

void RosterTreeIpcamCategory::SetupActions() {
    settingsAction_ = new QAction(this);
    previewAction_ = new QAction(this);
    useAction_ = new QAction(QIcon(GetFileInResourceDirectory(QStringLiteral("ipcam_add.png"))), QString(), this);
    notUseAction_ = new QAction(QIcon(GetFileInResourceDirectory(QStringLiteral("ipcam_delete.png"))), QString(), this);
    removeAction_ = new QAction(this);
    addAction_ = new QAction(this);
    connect(settingsAction_, &QAction::triggered, this, &RosterTreeIpcamCategory::OnCameraSettings);
    connect(previewAction_, &QAction::triggered, this, &RosterTreeIpcamCategory::OnCameraPreview);
    connect(useAction_, &QAction::triggered, this, &RosterTreeIpcamCategory::OnCameraUse);
    connect(notUseAction_, &QAction::triggered, this, &RosterTreeIpcamCategory::OnCameraNotUse);
    connect(removeAction_, &QAction::triggered, this, &RosterTreeIpcamCategory::OnCameraRemove);
    connect(addAction_, &QAction::triggered, this, &RosterTreeIpcamCategory::OnIpcamAdd);
    RetranslateActions();
}

void RosterTreeIpcamCategory::RetranslateActions() {
    settingsAction_->setText(tr("Settings..."));
    removeAction_->setText(tr("Remove"));
    useAction_->setText(tr("Use this camera"));
    notUseAction_->setText(tr("Don't use this camera"));
    previewAction_->setText(tr("Preview..."));
    addAction_->setText(tr("Add IP camera..."));
}

void RosterTreeIpcamCategory::OnUpdateTranslations() {
    RetranslateActions();
    RosterTreeTemplateCategory::OnUpdateTranslations();
}

void RosterTreeIpcamCategory::OnLoadSettings(ApplicationSettings* settings) {
    for (const ApplicationSettings::IpCamera& camera : settings->ipCameras) {
        if (camera.dvrId.IsValid()) continue;
        auto h = IpcamHolder::Create();
        h->settings = camera;
        h->index = static_cast<int>(holders_.size());
        const auto archive = settings->archives.find(camera.remoteArchiveId);
        h->SetArchive(archive != settings->archives.end() ? archive->second : ApplicationSettings::Archive());
        holders_.push_back(h);
    }
    RefillGroup();
}

void RosterTreeIpcamCategory::OnSaveSettings() {
    ApplicationSettings* settings = window()->GetApplicationSettings();
    settings->ipCameras.clear();
    RosterTree::OnSaveSettingsImpl(&settings->ipCameras, holders_);
    for (auto it = settings->archives.begin(); it != settings->archives.end();)
        it = ApplicationSettings::Archive::IsLocalArchive(it->second.path) ? std::next(it) : settings->archives.erase(it);
    for (const auto& h : holders_) {
        ApplicationSettings::Archive archive = h->GetArchive();
        archive.useArchive = h->settings.motionDetector.recordType == ApplicationSettings::MotionDetector::DeviceArchive &&
                             h->settings.useCamera;
        settings->archives[archive.id] = archive;
    }
}

QString RosterTreeIpcamCategory::GetTreeItemIcon(const boost::shared_ptr<IpcamHolder>& holder, bool error) const {
    if (error) return QStringLiteral("ipcam_error.png");
    return QString::fromLatin1(holder->settings.useCamera ? "ipcam_add.png" : "ipcam_delete.png");
}

bool RosterTreeIpcamCategory::OnUpdateImplGetCameraError(const boost::shared_ptr<IpcamHolder>& holder) {
    return holder->settings.useCamera && !holder->failure.isEmpty();
}

QString RosterTreeIpcamCategory::ItemText(const boost::shared_ptr<IpcamHolder>& holder, bool error) const {
    const QString name = RosterTreeTemplateCategory::ItemText(holder, error);
    return error && !holder->failure.isEmpty() ? RosterTree::NotPlaying(name, holder->failure) : name;
}

void RosterTreeIpcamCategory::OnCameraFailures(const FailureOf& failureOf) {
    bool changed = false;
    for (const auto& h : holders_) {
        const QString failure = failureOf && h->settings.useCamera
                                    ? failureOf(h->settings.id, ShownName(h->settings.name), h->settings.streamHigh.url)
                                    : QString();
        if (failure == h->failure) continue;
        h->failure = failure;
        changed = true;
    }
    if (changed) OnUpdate();
}

bool RosterTreeIpcamCategory::OnItemContextMenu(const QPoint& point, QTreeWidgetItem* item) {
    QTreeWidget* tree = window()->GetTreeWidget();
    if (item->type() == groupType()) {
        QMenu menu(tree);
        menu.addAction(addAction_);
        menu.exec(tree->mapToGlobal(point));
        return true;
    }
    if (item->type() != deviceType()) return false;
    QTreeWidgetItem* group = GetTopLevelItem();
    const int row = group ? group->indexOfChild(item) : -1;
    if (row < 0 || static_cast<size_t>(row) >= holders_.size()) return true;
    QMenu menu(tree);
    menu.addAction(holders_[row]->settings.useCamera ? notUseAction_ : useAction_);
    menu.addSeparator();
    menu.addAction(removeAction_);
    menu.addSeparator();
    menu.addAction(settingsAction_);
    menu.addAction(previewAction_);
    menu.exec(tree->mapToGlobal(point));
    return true;
}

ApplicationSettings::Archive RosterTreeIpcamCategory::LinkEdgeStorage(ApplicationSettings::IpCamera* camera,
                                                                      utils::EntityId archive) {
    if (camera->archiveUrl.isEmpty()) return ApplicationSettings::Archive();
    if (!archive.IsValid()) archive = RosterTree::NewDeviceArchiveId(window()->GetApplicationSettings());
    camera->remoteArchiveId = archive;
    camera->localArchiveId = camera->archiveId;
    camera->archiveId = camera->motionDetector.recordType == ApplicationSettings::MotionDetector::DeviceArchive
                            ? archive
                            : camera->localArchiveId;
    ApplicationSettings::Archive record;
    record.id = archive;
    record.path = camera->archiveUrl;
    record.useArchive = true;
    return record;
}

void RosterTreeIpcamCategory::AddIpCamera(ApplicationSettings::IpCamera camera, bool lookForExisting) {
    TrayMenuHolder trayMenu(window()->Tray());
    const QString host = QUrl(camera.streamHigh.url, QUrl::TolerantMode).host(QUrl::FullyDecoded);
    // A URL without a host names no device: it matches none.
    if (lookForExisting && !host.isEmpty()) {
        for (const auto& h : holders_) {
            if (QUrl(h->settings.streamHigh.url, QUrl::TolerantMode).host(QUrl::FullyDecoded) != host) continue;
            if (QTreeWidgetItem* item = FindItemByDevice(h)) {
                window()->GetTreeWidget()->setCurrentItem(item);
                OnCameraSettings();
                return;
            }
            break;
        }
    }
    ApplicationSettings* settings = window()->GetApplicationSettings();
    if (!camera.id.IsValid()) camera.id = settings->general.cameraIds.GenerateId();
    if (!camera.archiveId.IsValid()) {
        if (const ApplicationSettings::Archive* archive = RosterTree::FindDefaultArchive(*settings))
            camera.archiveId = archive->id;
        else
            camera.archiveId = ApplicationSettings::kDefaultArchiveId;
    }
    // The same default name as the device dialog gives a camera it adds.
    if (camera.name.isEmpty()) camera.name = GenerateNewDeviceName(QStringLiteral("IP Camera"), settings->ipCameras);
    if (RosterTree::GetSettingsFromDialog(&camera, settings, window(), RosterTree::CameraSettingsTitle()))
        AddNewIpCamera(camera);
    else
        settings->general.cameraIds.EraseId(camera.id);
}

void RosterTreeIpcamCategory::AddNewIpCamera(ApplicationSettings::IpCamera camera) {
    const ApplicationSettings::Archive archive = LinkEdgeStorage(&camera, utils::EntityId());
    auto h = IpcamHolder::Create();
    h->settings = camera;
    h->index = static_cast<int>(holders_.size());
    if (!camera.archiveUrl.isEmpty()) h->SetArchive(archive);
    holders_.push_back(h);
    RefillGroup();
    window()->Restart();
}

void RosterTreeIpcamCategory::OnIpcamAdd() {
    AddIpCamera(RosterTree::HandAddedIpCamera(), false);
}

void RosterTreeIpcamCategory::OnIpcamAddByUpnp() {
    TrayMenuHolder trayMenu(window()->Tray());
    DeviceLookupDialog dialog(window(), DeviceLookupDialog::SearchIpCameras);
    dialog.exec();
}

void RosterTreeIpcamCategory::OnCameraUse() { OnDeviceUseImpl(true, &ApplicationSettings::IpCamera::useCamera); }

void RosterTreeIpcamCategory::OnCameraNotUse() { OnDeviceUseImpl(false, &ApplicationSettings::IpCamera::useCamera); }

void RosterTreeIpcamCategory::OnCameraPreview() {
    const auto holder = CurrentHolder();
    if (holder) OnCameraPreviewImpl(holder->settings);
}

void RosterTreeIpcamCategory::OnCameraSettings() {
    const auto holder = CurrentHolder();
    if (!holder) return;
    ApplicationSettings::IpCamera camera = holder->settings;
    camera.archiveUrl = holder->GetArchive().path;
    bool accepted = false;
    {
        TrayMenuHolder trayMenu(window()->Tray());
        accepted = RosterTree::GetSettingsFromDialog(&camera, window()->GetApplicationSettings(), window(),
                                                     RosterTree::CameraSettingsTitle());
    }
    if (!accepted) return;
    const utils::EntityId archiveId = holder->GetArchive().id;
    LinkEdgeStorage(&camera, archiveId);
    holder->settings = camera;
    ApplicationSettings::Archive archive;
    archive.id = archiveId;
    archive.path = camera.archiveUrl;
    archive.useArchive = true;
    if (!camera.archiveUrl.isEmpty()) archive.id = camera.remoteArchiveId;
    holder->SetArchive(archive);
    UpdateTreeItem(holder, GetCurrentItem(), false);
    window()->Restart();
}

void RosterTreeIpcamCategory::OnCameraRemove() {
    const auto holder = CurrentHolder();
    if (!holder) return;
    if (!AskUser(RosterTree::DeviceQuestion(tr("Are you sure you want to remove %1?"), holder->settings.name))) return;
    const utils::EntityId archive = holder->GetArchive().id;
    if (archive.IsValid() && archive != ApplicationSettings::kDefaultArchiveId) {
        window()->GetApplicationSettings()->general.archiveIds.EraseId(archive);
        RosterTree::RemoveArchiveCache(archive);
    }
    EraseHolder(holder);
    OnUpdate();
    window()->Restart();
}
