// The ONVIF PTZ driver: every move or zoom is a ContinuousMove at a fixed
// speed (with a 1 s Timeout, so the camera stops by itself should the Stop
// be lost), a fixed wait and a Stop. What a move needs (the PTZ service, the
// first profile with a PTZ node, the node's speeds) is learnt from the
// camera by the first command and kept for an hour.
//
// Threading: the constructor sends nothing; Move and Zoom run on the
// camera's command thread; GetInfo and Interrupt on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ptz/ptz_device.h"

namespace utils {
class Url;
}

class PtzDeviceOnvif : public PtzDevice {
public:
    // Milliseconds of a monotonic clock; empty: utils::GetMonotonicTimeInMs.
    typedef std::function<int64_t()> Clock;

    PtzDeviceOnvif(const utils::Url& url, bool invert, bool https, Clock clock = Clock());
    ~PtzDeviceOnvif() override;

    void Move(PtzMoveDirection direction) override;
    void Zoom(int step) override;
    std::string GetInfo() const override;
    void Interrupt() override;

    struct Private;

private:
    std::unique_ptr<Private> d_;
};
