// The "dahua-bridge" device protocol: live media sources and the device's
// alarm event source.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <device_db/event.h>
#include <device_db/media.h>
#include <device_db/service.h>
#include <utils/mbus/msgbus.h>

#include "dahua_bridge/dvr_service.h"

namespace dahua_bridge {

class Protocol : public device_db::Protocol {
public:
    Protocol();
    ~Protocol() override;
    // Throws std::runtime_error when the SDK is not ready or the URL names
    // no device.
    boost::shared_ptr<device_db::Service> GetService(const device_db::ServiceSettings& settings) override;
    std::vector<std::string> GetNames() const override { return names_; }

private:
    DvrServicePtr GetDvrService(const std::string& url);

    std::vector<std::string> names_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
};

// Live video of one channel ("dahua-bridge://user:pass@host:port/<channel>").
class MediaSource : public device_db::media::Source {
public:
    MediaSource(const device_db::media::SourceSettings& settings, const DvrServicePtr& service);
    ~MediaSource() override;
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;
    void Start(const boost::shared_ptr<device_db::media::Handler>& handler) override;
    void Stop() override;

    class Private;

private:
    boost::shared_ptr<Private> d_;
};

// The device's alarms as events; Start and Stop only post to the session's
// own bus context, which talks to the device.
class DahuaBridgeMotionDetectorCtl : public device_db::event::Source {
public:
    DahuaBridgeMotionDetectorCtl(const device_db::event::SourceSettings& settings, const DvrServicePtr& service);
    ~DahuaBridgeMotionDetectorCtl() override;
    DahuaBridgeMotionDetectorCtl(const DahuaBridgeMotionDetectorCtl&) = delete;
    DahuaBridgeMotionDetectorCtl& operator=(const DahuaBridgeMotionDetectorCtl&) = delete;
    void Start(const boost::function<void(device_db::event::Event&)>& sink) override;
    void Stop() override;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

// The event type name of an alarm kind, or null outside 1 to 26.
const char* EventTypeName(int kind);

// A channel path: an optional sign and decimal digits only, not negative.
bool ParseChannel(const std::string& path, int* channel);

}  // namespace dahua_bridge
