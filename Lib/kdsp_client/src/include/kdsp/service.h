// The entry object of the device-protocol client: one I/O thread for all its
// endpoints, at most one live endpoint per endpoint id (client id + address).
//
// Threading: GetEndpoint, Cancel and Stop may be called from any thread but
// the I/O thread (Stop and the destructor wait for it). After Cancel no new
// endpoint is handed out; Stop returns once the I/O thread has ended.
#pragma once

#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>

#include "kdsp/endpoint.h"

namespace utils {
class Url;
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace kdsp {

class Service {
public:
    static boost::shared_ptr<Service> Create(const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    explicit Service(const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // "kdsp://<IPv4 or IPv6 literal>:<port>" or "kdsp-local:///socket/path";
    // empty (after an error line) for anything else. Host names are refused.
    boost::shared_ptr<Endpoint> GetEndpoint(const utils::Url& url, unsigned long mtu,
                                            const boost::string_view& clientId);
    boost::shared_ptr<Endpoint> GetEndpoint(const std::string& url, unsigned long mtu,
                                            const boost::string_view& clientId);
    void Cancel();
    void Stop();

    static void Finalize(Endpoint* raw, boost::shared_ptr<Endpoint>& inner);

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

namespace detail {
std::string GetEndpointId(const utils::Url& url, const boost::string_view& clientId);
std::string GetUnixDomainSocketPath(const utils::Url& url);
}  // namespace detail

}  // namespace kdsp
