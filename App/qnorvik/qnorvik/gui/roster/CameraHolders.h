// The objects behind the roster's device items: each owns a copy of its
// device's settings record while the roster is shown (edited in place by
// the roster's dialogs, copied back when the category saves), its row in
// the category's list and what the roster needs beside the record: the
// capture device of a webcam, the archive record of an IP camera or
// DVR/NVR, the channel cameras of a DVR/NVR. Plain objects held by
// boost::shared_ptr, made by their Create functions; GUI thread only.
#pragma once

#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <QString>

#include "qnorvik/ApplicationSettings.h"
#include "webcam/webcam.h"

template <class SettingsT>
class CameraHolderTemplate {
public:
    typedef SettingsT Settings;

    virtual ~CameraHolderTemplate() = default;
    // Exchanges the record, the index and the camera error flag.
    virtual void Swap(CameraHolderTemplate& other) {
        std::swap(index, other.index);
        std::swap(cameraError, other.cameraError);
        std::swap(settings, other.settings);
    }

    int index = 0;             // the row in the owning list; set by the category
    bool cameraError = false;  // the device failed to start
    Settings settings;
};

class WebcamHolder : public CameraHolderTemplate<ApplicationSettings::WebCamera> {
public:
    // A present device: the record's name and link come from it.
    static boost::shared_ptr<WebcamHolder> Create(const boost::shared_ptr<webcam::Webcam>& camera);
    // A webcam of the settings that is not attached.
    static boost::shared_ptr<WebcamHolder> CreateDummy();

    QString GetDeviceName() const;
    QString GetDeviceLink() const;
    QString GetDevicePath() const { return GetDeviceLink(); }
    bool IsRemoved() const { return !camera_; }
    const boost::shared_ptr<webcam::Webcam>& camera() const { return camera_; }
    // The record is left as it is.
    void setCamera(const boost::shared_ptr<webcam::Webcam>& camera) { camera_ = camera; }
    // Also exchanges the devices.
    void Swap(WebcamHolder& other);
    using CameraHolderTemplate::Swap;

private:
    boost::shared_ptr<webcam::Webcam> camera_;
};

class IpcamHolder : public CameraHolderTemplate<ApplicationSettings::IpCamera> {
public:
    static boost::shared_ptr<IpcamHolder> Create();

    ApplicationSettings::Archive GetArchive() const { return archive_; }
    void SetArchive(const ApplicationSettings::Archive& archive) { archive_ = archive; }

    // Why the running server gets no pictures from the camera, in the
    // server's words; empty while it plays and while the server is stopped.
    QString failure;

private:
    ApplicationSettings::Archive archive_;
};

class DvrHolder : public CameraHolderTemplate<ApplicationSettings::Dvr> {
public:
    typedef std::vector<boost::shared_ptr<IpcamHolder>> Channels;

    static boost::shared_ptr<DvrHolder> Create();

    // Replaces the record; a new channel count resizes the channel list
    // (null entries added at the end, surplus ones dropped from the end).
    void SetSettings(const ApplicationSettings::Dvr& dvr);
    size_t Size() const { return children_.size(); }
    size_t DisabledSize() const { return disabledChildren_.size(); }
    Channels& Children() { return children_; }
    const Channels& Children() const { return children_; }
    Channels& DisabledChildren() { return disabledChildren_; }
    ApplicationSettings::Archive GetArchive() const { return archive_; }
    void SetArchive(const ApplicationSettings::Archive& archive) { archive_ = archive; }

private:
    Channels children_;
    Channels disabledChildren_;
    ApplicationSettings::Archive archive_;
};
