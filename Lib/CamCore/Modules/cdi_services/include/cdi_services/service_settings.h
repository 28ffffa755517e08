// What the HTTP device services (access control, plate lists) share: the
// check of their registration's device URL, the reading of command fields and
// the checks of URLs that commands name.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "cc_cdi/query_cdi_service.h"
#include "cc_cdi/service.h"
#include "utils/property_map.h"

namespace cdi_services {

// "cdiUrl" holds a non-empty text that parses as a URL with a host.
bool CheckCdiUrl(const utils::PropertyMap& settings);
// A string, number or boolean as text (null gives the empty text); false for
// arrays and objects.
bool ReadText(const Json::Value& value, std::string* out);
// null gives 0; an integer that fits 32 bits, or a whole decimal text of one.
bool ReadCamId(const Json::Value& value, std::int32_t* out);
// An absolute http or https URL with a host.
bool IsHttpUrl(const std::string& url);
// The URL's host is one of hosts (case ignored), or hosts is empty.
bool HostAllowed(const std::string& url, const std::vector<std::string>& hosts);
// A device reached over plain http with credentials may be answered with
// Basic, which sends the password as it is: said once per device URL.
void WarnPlainHttpCredentials(const std::string& cdiUrl, const char* operation);

// The base of the services that carry commands to one HTTP device named by
// "cdiUrl": every announced command (target: the stream of channel "0")
// runs OnDeviceCmd on the service's context, one at a time, and answers
// with the envelope that OnDeviceCmd builds.
class HttpCommandService : public cc_cdi::SingleCtxService {
protected:
    // operation: the name the plain-http warning goes under.
    HttpCommandService(const utils::PropertyMap& settings, const char* operation);
    void Announce(std::initializer_list<const char*> names);
    void OnCmd(const cc_cdi::CmdData& cmd) override;
    virtual void OnDeviceCmd(const cc_cdi::CmdData& cmd) = 0;
    const std::string& CdiUrl() const { return cdiUrl_; }

private:
    std::string cdiUrl_;
};

// The factory of such a service: error 3 and none when "cdiUrl" is unusable.
template <class Make>
boost::shared_ptr<cc_cdi::Service> MakeHttpCommandService(const utils::PropertyMap& settings, device_db::Error_t* error,
                                                          Make make) {
    device_db::Error_t ignored = device_db::kNoErrors;
    if (!error) error = &ignored;
    if (!CheckCdiUrl(settings)) {
        *error = device_db::kDeviceConfigFailed;
        return {};
    }
    *error = device_db::kNoErrors;
    return cc_cdi::MakeServicePtr(make());
}

}  // namespace cdi_services
