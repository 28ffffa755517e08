#include "device_db/webcam_grabber/webcam_grabber.h"

#include <cstring>

#include "device_db/logger.h"
#include "device_db/webcam_grabber/v4l2_grabber.h"

namespace webcam_grabber {

namespace {

class DummyWebcamGrabberFactory : public AbstractWebcamGrabberFactory {
public:
    bool EnumWebcams(std::vector<boost::shared_ptr<AbstractWebcamGrabber>>* grabbers) override {
        grabbers->clear();
        return true;
    }
};

}  // namespace

boost::shared_ptr<AbstractWebcamGrabberFactory> FindWebcamGrabberFactory(const char* name) {
    if (!name) name = "osx_qtkit";
    DEVDB_LOG_INFO("webcam_grabber") << "FindWebcamGrabberFactory: Find webcam's factory: " << name;
    if (std::strcmp(name, "dummy") == 0)
        return boost::shared_ptr<AbstractWebcamGrabberFactory>(new DummyWebcamGrabberFactory);
    // The platform capture answers to its own name and to the one saved
    // configurations use.
    if (std::strcmp(name, "osx_qtkit") == 0 || std::strcmp(name, "v4l2") == 0)
        return boost::shared_ptr<AbstractWebcamGrabberFactory>(new v4l2::WebcamGrabberFactory);
    DEVDB_LOG_ERROR("webcam_grabber") << "FindWebcamGrabberFactory: Failed to find webcam's factory: " << name;
    return {};
}

}  // namespace webcam_grabber
