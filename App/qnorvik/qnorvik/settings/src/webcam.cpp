#include "webcam/webcam.h"

#include <mutex>

#include <QString>

#include "device_db/webcam_grabber/webcam_grabber.h"

namespace webcam {

namespace {

std::mutex g_mutex;
boost::shared_ptr<webcam_grabber::AbstractWebcamGrabberFactory> g_factory;  // under g_mutex

std::wstring Wide(const std::string& utf8) {
    const QVector<uint> ucs4 = QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())).toUcs4();
    return std::wstring(ucs4.begin(), ucs4.end());
}

// The device behind a webcam known by its texts.
class TextGrabber : public webcam_grabber::AbstractWebcamGrabber {
public:
    TextGrabber(const std::wstring& devicePath, const std::wstring& nodePath, const std::wstring& name)
        : devicePath_(QString::fromStdWString(devicePath).toStdString()),
          nodePath_(QString::fromStdWString(nodePath).toStdString()),
          name_(QString::fromStdWString(name).toStdString()) {}
    std::string UniqueId() override { return devicePath_; }
    std::string FriendlyName() override { return name_; }
    void EnumResolutions(std::vector<webcam_grabber::Resolution>* sizes) override { sizes->clear(); }
    std::string GetDeviceNodePath() override { return nodePath_; }
    bool Start(webcam_grabber::AbstractWebcamGrabberCallback*, const webcam_grabber::Resolution&) override {
        return false;
    }
    void Stop() override {}
    bool IsStarted() override { return false; }

private:
    std::string devicePath_, nodePath_, name_;
};

}  // namespace

Webcam::Webcam() = default;

Webcam::Webcam(const boost::shared_ptr<webcam_grabber::AbstractWebcamGrabber>& device)
    : device_(device), width_(640), height_(480) {}

Webcam::Webcam(const std::wstring& devicePath, const std::wstring& nodePath, const std::wstring& name)
    : device_(new TextGrabber(devicePath, nodePath, name)), width_(640), height_(480) {}

Webcam::~Webcam() = default;

bool Webcam::EnumDevices(std::vector<boost::shared_ptr<Webcam>>* out) {
    std::vector<boost::shared_ptr<webcam_grabber::AbstractWebcamGrabber>> grabbers;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_factory) g_factory = webcam_grabber::FindWebcamGrabberFactory(nullptr);
        if (!g_factory || !g_factory->EnumWebcams(&grabbers)) return false;
    }
    std::vector<boost::shared_ptr<Webcam>> found;
    for (const auto& g : grabbers)
        if (g) found.push_back(boost::shared_ptr<Webcam>(new Webcam(g)));
    out->swap(found);
    return true;
}

void Webcam::SetGrabberFactory(const boost::shared_ptr<webcam_grabber::AbstractWebcamGrabberFactory>& factory) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_factory = factory;
}

std::wstring Webcam::GetName() const {
    if (!device_) return std::wstring();
    const std::string name = device_->FriendlyName();
    return name.empty() ? GetDevicePath() : Wide(name);
}

std::wstring Webcam::GetDevicePath() const { return device_ ? Wide(device_->UniqueId()) : std::wstring(); }

std::wstring Webcam::GetDeviceCurrentNodePath() const {
    return device_ ? Wide(device_->GetDeviceNodePath()) : std::wstring();
}

bool Webcam::EnumResolutions(std::vector<std::pair<unsigned int, unsigned int>>* out) const {
    if (!device_) return false;
    std::vector<webcam_grabber::Resolution> sizes;
    device_->EnumResolutions(&sizes);
    out->assign(sizes.begin(), sizes.end());
    return true;
}

bool Webcam::GetResolution(unsigned int* width, unsigned int* height) const {
    *width = width_;
    *height = height_;
    return true;
}

bool Webcam::SetResolution(unsigned int width, unsigned int height) {
    width_ = width;
    height_ = height;
    return true;
}

}  // namespace webcam
