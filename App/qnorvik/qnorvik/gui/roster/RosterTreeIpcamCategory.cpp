#include "roster/RosterTreeIpcamCategory.h"

boost::shared_ptr<RosterTreeIpcamCategory> RosterTreeIpcamCategory::Create(RosterWindow* window) {
    boost::shared_ptr<RosterTreeIpcamCategory> c(new RosterTreeIpcamCategory(window));
    c->Setup();
    return c;
}

void RosterTreeIpcamCategory::OnLoadSettings(ApplicationSettings* settings) {
    holders_.clear();
    for (const ApplicationSettings::IpCamera& camera : settings->ipCameras) {
        if (camera.dvrId.IsValid()) continue;
        auto h = IpcamHolder::Create();
        h->settings = camera;
        holders_.push_back(h);
    }
    RefillGroup();
}

void RosterTreeIpcamCategory::OnSaveSettings() {
    ApplicationSettings* settings = window()->GetApplicationSettings();
    settings->ipCameras.clear();
    RosterTree::OnSaveSettingsImpl(&settings->ipCameras, holders_);
}

QString RosterTreeIpcamCategory::GetTreeItemIcon(const boost::shared_ptr<IpcamHolder>& holder, bool) const {
    return QString::fromLatin1(holder->settings.useCamera ? "ipcam_add.png" : "ipcam_delete.png");
}

void RosterTreeIpcamCategory::OnIpcamAdd() {
    ApplicationSettings* settings = window()->GetApplicationSettings();
    ApplicationSettings::IpCamera camera;
    camera.id = settings->general.cameraIds.GenerateId();
    camera.archiveId = camera.localArchiveId = ApplicationSettings::kDefaultArchiveId;
    camera.manufacturer = QStringLiteral("AXIS");
    camera.name = GenerateNewDeviceName(tr("IP camera"), settings->ipCameras);
    bool accepted = false;
    {
        TrayMenuHolder trayMenu(window()->Tray());
        accepted = RosterTree::GetSettingsFromDialog(&camera, settings, window(), RosterTree::CameraSettingsTitle());
    }
    if (!accepted) {
        settings->general.cameraIds.EraseId(camera.id);
        return;
    }
    auto h = IpcamHolder::Create();
    h->settings = camera;
    holders_.push_back(h);
    RefillGroup();
    window()->Restart();
}
