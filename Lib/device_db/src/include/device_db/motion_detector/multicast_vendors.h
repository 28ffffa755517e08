// The datagram parsers of the multicast detectors: Ambarella-based cameras
// ("philips-amba", "ambarella") on 226.1.1.1:9091 and smartcam cameras on
// 239.255.255.250 (port 1011 unless the URL's query names another). Both
// take datagrams only from the camera's address, the host of its URL.
#pragma once

#include <string>
#include <vector>

#include "device_db/motion_detector/multicast.h"

namespace utils {
class Url;
}

namespace device_db {
namespace motion_detector {

// "motion" for a datagram holding "motion_detection" and "start"; else
// "sound" for one holding "sound_detection"; else nothing.
class PhilipsAmbaMulticastMotionDetectorImpl : public AbstractMulticastMotionDetectorImpl {
public:
    // The camera's address, a dotted IPv4 address or a name resolved now;
    // std::runtime_error when there is none.
    explicit PhilipsAmbaMulticastMotionDetectorImpl(const std::string& cameraHost);
    std::string GetMulticastAddress() const override { return "226.1.1.1"; }
    std::string GetMulticastPort() const override { return "9091"; }
    std::string GetMulticastIfAddress() const override { return "127.0.0.1"; }
    std::string GetLogTag() const override { return "ambarella"; }
    size_t GetMaxDatagramSize() const override { return 0; }
    void AcceptNewDatagram(const void* data, size_t size, boost::optional<event::Event>& event) override;
    bool Start() override { return true; }
    void Stop() override {}
    std::vector<std::string> GetAllowedSenders() const override { return senders_; }

private:
    std::vector<std::string> senders_;
};

const int kDefaultMotionSensitivity = 4;

// "<Detection" with "Motion" gives "motion", with "Audio" "sound". At start
// it reads the camera's detection settings and, when the URL's query asks
// for it ("configureDetection=true") and the element exists, switches
// motion detection on (sensitivity 4) if it is off.
class SmartcamMulticastMotionDetectorImpl : public AbstractMulticastMotionDetectorImpl {
public:
    explicit SmartcamMulticastMotionDetectorImpl(const utils::Url& url);
    std::string GetMulticastAddress() const override { return "239.255.255.250"; }
    std::string GetMulticastPort() const override { return port_; }
    std::string GetMulticastIfAddress() const override { return ifAddress_; }
    std::string GetLogTag() const override { return "smartcam"; }
    size_t GetMaxDatagramSize() const override { return 0; }
    void AcceptNewDatagram(const void* data, size_t size, boost::optional<event::Event>& event) override;
    bool Start() override;
    void Stop() override {}
    std::vector<std::string> GetAllowedSenders() const override { return senders_; }

    // The camera's detection settings resource: the URL's scheme (http when
    // it is neither http nor https), user info, host and port, and the path
    // "device/detection".
    void SetVideoUrl(const utils::Url& url);
    const std::string& DetectionUrl() const { return detectionUrl_; }

private:
    std::string port_ = "1011";
    std::string ifAddress_ = "127.0.0.1";
    std::string detectionUrl_;
    bool configure_ = false;
    std::vector<std::string> senders_;
};

}  // namespace motion_detector
}  // namespace device_db
