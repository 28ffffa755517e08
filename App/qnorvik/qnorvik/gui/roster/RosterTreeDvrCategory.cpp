#include "roster/RosterTreeDvrCategory.h"

boost::shared_ptr<RosterTreeDvrCategory> RosterTreeDvrCategory::Create(RosterWindow* window) {
    boost::shared_ptr<RosterTreeDvrCategory> c(new RosterTreeDvrCategory(window));
    c->Setup();
    return c;
}

void RosterTreeDvrCategory::OnLoadSettings(ApplicationSettings* settings) {
    holders_.clear();
    for (const ApplicationSettings::Dvr& dvr : settings->dvrs) {
        auto h = DvrHolder::Create();
        h->settings = dvr;
        for (const ApplicationSettings::IpCamera& camera : settings->ipCameras) {
            if (camera.dvrId != dvr.id) continue;
            auto channel = IpcamHolder::Create();
            channel->settings = camera;
            (dvr.disabledStreams.count(camera.id) ? h->DisabledChildren() : h->Children()).push_back(channel);
        }
        holders_.push_back(h);
    }
    RefillGroup();
}

void RosterTreeDvrCategory::OnSaveSettings() {
    ApplicationSettings* settings = window()->GetApplicationSettings();
    settings->dvrs.clear();
    RosterTree::OnSaveSettingsImpl(&settings->dvrs, holders_);
    for (const auto& h : holders_)
        for (const DvrHolder::Channels* list : {&h->Children(), &h->DisabledChildren()})
            for (const auto& channel : *list)
                if (channel) settings->ipCameras.push_back(channel->settings);
}

QString RosterTreeDvrCategory::GetTreeItemIcon(const boost::shared_ptr<DvrHolder>& holder, bool) const {
    return QString::fromLatin1(holder->settings.useDvr ? "dvr_plus.png" : "dvr_minus.png");
}

void RosterTreeDvrCategory::OnAddDvr() {
    ApplicationSettings* settings = window()->GetApplicationSettings();
    ApplicationSettings::Dvr dvr;
    dvr.id = settings->general.dvrIds.GenerateId();
    dvr.archiveId = dvr.localArchiveId = ApplicationSettings::kDefaultArchiveId;
    dvr.name = GenerateNewDeviceName(tr("DVR/NVR"), settings->dvrs);
    bool accepted = false;
    {
        TrayMenuHolder trayMenu(window()->Tray());
        accepted = RosterTree::GetSettingsFromDialog(&dvr, settings, window(), RosterTree::DvrSettingsTitle());
    }
    if (!accepted) {
        settings->general.dvrIds.EraseId(dvr.id);
        return;
    }
    auto h = DvrHolder::Create();
    h->SetSettings(dvr);
    holders_.push_back(h);
    RefillGroup();
    window()->Restart();
}
