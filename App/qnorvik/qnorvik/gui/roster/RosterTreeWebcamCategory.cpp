#include "roster/RosterTreeWebcamCategory.h"

boost::shared_ptr<RosterTreeWebcamCategory> RosterTreeWebcamCategory::Create(RosterWindow* window) {
    boost::shared_ptr<RosterTreeWebcamCategory> c(new RosterTreeWebcamCategory(window));
    c->Setup();
    return c;
}

void RosterTreeWebcamCategory::OnLoadSettings(ApplicationSettings* settings) {
    holders_.clear();
    for (const ApplicationSettings::WebCamera& webcam : settings->webCameras) {
        auto h = WebcamHolder::CreateDummy();
        h->settings = webcam;
        holders_.push_back(h);
    }
    RefillGroup();
}

void RosterTreeWebcamCategory::OnSaveSettings() {
    ApplicationSettings* settings = window()->GetApplicationSettings();
    settings->webCameras.clear();
    RosterTree::OnSaveSettingsImpl(&settings->webCameras, holders_);
}

QString RosterTreeWebcamCategory::GetTreeItemIcon(const boost::shared_ptr<WebcamHolder>& holder, bool error) const {
    if (error) return QStringLiteral("webcam_error.png");
    if (holder->settings.useCamera)
        return QString::fromLatin1(holder->IsRemoved() ? "webcam_add_removed.png" : "webcam_add.png");
    return QString::fromLatin1(holder->IsRemoved() ? "webcam_delete_removed.png" : "webcam_delete.png");
}
