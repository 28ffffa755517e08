// The machine's webcams as the desktop program sees them: each one a
// capture device of the device library's webcam grabber, with its name, its
// device path (the stable identifier a webcam URL stores as "id"), its
// current device node, its resolutions, and the resolution the program
// chose for it (640 x 480 for a listed device). Texts are wide strings (one
// code point per element), converted from the grabber's UTF-8 as Qt does.
//
// EnumDevices lists the devices of the grabber factory the process keeps
// (the platform's default one, looked up on the first call; tests put
// another in its place with SetGrabberFactory); it may be called from any
// thread, one enumeration at a time. A Webcam object is used by one thread
// at a time and keeps its device alive.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace webcam_grabber {
class AbstractWebcamGrabber;
class AbstractWebcamGrabberFactory;
}  // namespace webcam_grabber

namespace webcam {

class Webcam {
public:
    // No device, 0 x 0.
    Webcam();
    // The device at 640 x 480.
    explicit Webcam(const boost::shared_ptr<webcam_grabber::AbstractWebcamGrabber>& device);
    // A device known only by these texts (a list made elsewhere): it offers
    // no resolutions.
    Webcam(const std::wstring& devicePath, const std::wstring& nodePath, const std::wstring& name = {});
    virtual ~Webcam();

    // Replaces *out by one webcam per device the factory lists; false, with
    // *out untouched, when the factory cannot list them.
    static bool EnumDevices(std::vector<boost::shared_ptr<Webcam>>* out);
    // The factory later enumerations ask; null goes back to the platform's.
    static void SetGrabberFactory(const boost::shared_ptr<webcam_grabber::AbstractWebcamGrabberFactory>& factory);

    // The device's name; its device path when it gives none.
    std::wstring GetName() const;
    std::wstring GetDevicePath() const;
    // Empty for a device without a node.
    std::wstring GetDeviceCurrentNodePath() const;
    // The device's own (width, height) list; false without a device.
    bool EnumResolutions(std::vector<std::pair<unsigned int, unsigned int>>* out) const;
    // The chosen resolution, not checked against the device's list.
    bool GetResolution(unsigned int* width, unsigned int* height) const;
    bool SetResolution(unsigned int width, unsigned int height);

private:
    boost::shared_ptr<webcam_grabber::AbstractWebcamGrabber> device_;
    unsigned int width_ = 0;
    unsigned int height_ = 0;
};

}  // namespace webcam
