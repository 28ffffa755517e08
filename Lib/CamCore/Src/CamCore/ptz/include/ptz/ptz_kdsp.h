// The PTZ driver of devices that speak the device protocol: one
// "ptz.control" request per command, which the device carries out. Sending
// never waits; the device's answer is checked on the protocol client's
// thread, and a pending request keeps the driver alive until then.
//
// Threading: Move and Zoom on the camera's command thread; the answers on
// the protocol client's I/O thread; GetInfo on any thread. Fields are fixed
// at construction.
#pragma once

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <utils/entity_id.h>

#include "ptz/ptz_device.h"

namespace utils {
class PropertyMap;
class Url;
}  // namespace utils
namespace kdsp {
class Endpoint;
class Request;
}  // namespace kdsp

class PtzDeviceKdsp : public PtzDevice, public boost::enable_shared_from_this<PtzDeviceKdsp> {
public:
    // Throws std::runtime_error "kdsp service not found" without a
    // "kdspService" property, "kdsp endpoint not found" when the service
    // gives no endpoint for the URL.
    PtzDeviceKdsp(const utils::StreamId& stream, const utils::Url& url, const utils::PropertyMap& properties);
    ~PtzDeviceKdsp() override;

    void Move(PtzMoveDirection direction) override;
    void Zoom(int step) override;
    std::string GetInfo() const override;

private:
    void SendRequest(const std::string& command);
    void OnResponse(kdsp::Request& request);

    utils::StreamId stream_;
    std::string target_;
    boost::shared_ptr<kdsp::Endpoint> endpoint_;
};
