// The device driver of "kdsp" devices: a live-media source (one "video.get"
// or "snapshot" request) and an event source (one "events.subscribe"
// request) per GetService, over endpoints of one kdsp::Service. Registered
// under "kdsp", "kdsp-local" and "kdsp_local".
//
// Threading: GetService may be called from any thread. The sources' handlers
// and sinks are called on the service's I/O thread and must return quickly.
// Start and Stop of one source come from one owner at a time; once Stop has
// returned no handler or sink call is made any more.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <device_db/service.h>

namespace kdsp {
class Service;
}

namespace kdsp_mod {

// The receive window the driver's requests announce; acks go back each time
// a quarter of it has been consumed.
constexpr uint64_t kReceiveWindow = 16u * 1024 * 1024;

class Protocol : public device_db::Protocol {
public:
    // Throws std::runtime_error "service is nullptr".
    explicit Protocol(const boost::shared_ptr<kdsp::Service>& service);
    ~Protocol() override;
    // Throws "Endpoint not found" for a URL the service cannot serve, and the
    // URL parser's error for text that is no URL.
    boost::shared_ptr<device_db::Service> GetService(const device_db::ServiceSettings& settings) override;
    std::vector<std::string> GetNames() const override;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace kdsp_mod
