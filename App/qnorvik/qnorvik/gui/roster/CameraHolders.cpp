#include "roster/CameraHolders.h"

boost::shared_ptr<WebcamHolder> WebcamHolder::Create(const boost::shared_ptr<webcam::Webcam>& camera) {
    boost::shared_ptr<WebcamHolder> h(new WebcamHolder);
    h->camera_ = camera;
    h->settings.name = h->GetDeviceName();
    h->settings.devicePath = h->GetDeviceLink();
    return h;
}

boost::shared_ptr<WebcamHolder> WebcamHolder::CreateDummy() { return boost::shared_ptr<WebcamHolder>(new WebcamHolder); }

QString WebcamHolder::GetDeviceName() const {
    return camera_ ? QString::fromStdWString(camera_->GetName()) : settings.name;
}

QString WebcamHolder::GetDeviceLink() const {
    return camera_ ? QString::fromStdWString(camera_->GetDevicePath()) : settings.devicePath;
}

void WebcamHolder::Swap(WebcamHolder& other) {
    CameraHolderTemplate::Swap(other);
    std::swap(camera_, other.camera_);
}

boost::shared_ptr<IpcamHolder> IpcamHolder::Create() { return boost::shared_ptr<IpcamHolder>(new IpcamHolder); }

boost::shared_ptr<DvrHolder> DvrHolder::Create() { return boost::shared_ptr<DvrHolder>(new DvrHolder); }

void DvrHolder::SetSettings(const ApplicationSettings::Dvr& dvr) {
    const int count = dvr.channels;
    const bool resize = count != settings.channels;
    settings = dvr;
    if (resize) children_.resize(count > 0 ? static_cast<size_t>(count) : 0);
}
