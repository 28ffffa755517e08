// The machine's webcams as the settings model sees them: each with its
// device path (the stable identifier a webcam URL stores as "id") and its
// current device node. The enumerator can be replaced (tests); by default
// it lists the V4L2 capture devices. Enumerate from one thread at a time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace webcam {

class Webcam {
public:
    Webcam(const std::wstring& devicePath, const std::wstring& nodePath, const std::wstring& name = {})
        : devicePath_(devicePath), nodePath_(nodePath), name_(name) {}
    virtual ~Webcam() = default;

    typedef std::function<void(std::vector<boost::shared_ptr<Webcam>>*)> Enumerator;

    static void EnumDevices(std::vector<boost::shared_ptr<Webcam>>* out);
    // Replaces the enumerator; an empty one restores the V4L2 enumerator.
    static void SetEnumerator(const Enumerator& enumerator);

    std::wstring GetDevicePath() const { return devicePath_; }
    std::wstring GetDeviceCurrentNodePath() const { return nodePath_; }
    // The name to show; the device path when the device gave none.
    std::wstring GetName() const { return name_.empty() ? devicePath_ : name_; }

private:
    std::wstring devicePath_;
    std::wstring nodePath_;
    std::wstring name_;
};

}  // namespace webcam
