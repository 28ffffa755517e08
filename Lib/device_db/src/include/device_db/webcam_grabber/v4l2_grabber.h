// The platform capture of local cameras: V4L2 devices, listed from
// /dev/v4l/by-id (stable ids) and /dev/video* (the rest), captured through
// libavdevice and delivered as packed RGB24 pictures of the asked size.
//
// Threading: each started grabber captures and calls its callback on a
// thread of its own; Stop ends that thread and returns after it, so no
// ProcessFrame runs once Stop has returned.
#pragma once

#include <memory>
#include <string>

#include "device_db/webcam_grabber/webcam_grabber.h"

namespace webcam_grabber {
namespace v4l2 {

class WebcamGrabberFactory : public AbstractWebcamGrabberFactory {
public:
    bool EnumWebcams(std::vector<boost::shared_ptr<AbstractWebcamGrabber>>* grabbers) override;
};

class WebcamGrabber : public AbstractWebcamGrabber {
public:
    WebcamGrabber(const std::string& uniqueId, const std::string& friendlyName, const std::string& node);
    ~WebcamGrabber() override;

    std::string UniqueId() override;
    std::string FriendlyName() override;
    void EnumResolutions(std::vector<Resolution>* sizes) override;
    int GetColorspace() override { return 16; }  // RGB24
    std::string GetDeviceNodePath() override;
    bool Start(AbstractWebcamGrabberCallback* callback, const Resolution& size) override;
    void Stop() override;
    bool IsStarted() override;

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace v4l2
}  // namespace webcam_grabber
