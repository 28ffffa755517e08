#include "onvif_utils/connect.h"

#include <ctime>

#include <utils/logging.h>
#include <utils/string_utils.h>
#include <utils/url.h>

#include "onvif_utils/device.h"
#include "onvif_utils/onvif_transport.h"
#include "onvif_utils/onvif_xml.h"

namespace onvif_utils {

std::string MakeOnvifServiceUrl(const std::string& host, const std::string& port, bool https) {
    std::string url = (https || port == "443") ? "https://" : "http://";
    if (host.find(':') != std::string::npos && host.front() != '[')
        url += "[" + host + "]";
    else
        url += host;
    if (!port.empty()) url += ":" + port;
    return url + "/onvif/device_service";
}

std::string MakeOnvifServiceUrl(const std::string& host, bool https) {
    return MakeOnvifServiceUrl(host, https ? "443" : "80", https);
}

OnvifConnectParams::OnvifConnectParams(const utils::Url& source, bool secure) {
    utils::ParseUrlEscapedUserInfo(source.UserInfo(), &user, &password);
    url = MakeOnvifServiceUrl(source.Host(), source.Port(secure ? "443" : "80"), secure);
}

bool GetOnvifTimeDelta(const OnvifConnectParams& params, int64_t* delta, int timeoutMs) {
    return GetOnvifTimeDelta(nullptr, params, delta, timeoutMs);
}

bool GetOnvifTimeDelta(utils::ClientCancelWrapper<utils::StreamSocketClient>* client,
                       const OnvifConnectParams& params, int64_t* delta, int timeoutMs, bool* refused) {
    if (refused) *refused = false;
    UserData user;
    user.user = params.user;
    user.password = params.password;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const OnvifRequest request =
            attempt == 0 ? request::GetSystemDateAndTime() : request::GetSystemDateAndTime(user);
        const RawAnswer answer = client ? SendRequest(client, params.url, request, timeoutMs, params.transport)
                                        : SendRequest(params.url, request, timeoutMs, params.transport);
        if (answer.second == 200) {
            const time_t device = parser::GetSystemDateAndTimeResponse(answer.first);
            if (device != -1) {
                if (delta) *delta = static_cast<int64_t>(time(nullptr)) - static_cast<int64_t>(device);
                return true;
            }
            UTILS_LOG_TRACE("onvif_utils::GetOnvifTimeDelta") << "(" << attempt << ") Failed to get device system time";
            continue;
        }
        UTILS_LOG_TRACE("onvif_utils::GetOnvifTimeDelta")
            << "(" << attempt << ") Detector response failed, code = " << answer.second;
        if (answer.second == -1) return false;
        // The signed request refused: the credentials (or, with a clock far
        // off, their time stamp).
        if (attempt == 1 && refused) *refused = answer.second == 401 || IsCredentialsRefusal(answer.first);
    }
    return false;
}

std::string FixServiceUrl(const std::string& address, const utils::Url& deviceUrl) {
    utils::Url reported;
    if (!reported.Parse(address, false)) return address;
    // A service on the host the device is reached at, spoken to as the
    // device is, is where the device says: a camera may serve PTZ or events
    // on a port of its own. One named at another host (the device's address
    // inside its own network, behind a port forward) is reached where the
    // device is.
    if (!reported.Host().empty() && utils::ToLower(reported.Host()) == utils::ToLower(deviceUrl.Host()) &&
        utils::ToLower(reported.Scheme()) == utils::ToLower(deviceUrl.Scheme()))
        return address;
    return utils::BuildUrl(deviceUrl.Scheme(), reported.UserInfo(), deviceUrl.Host(), deviceUrl.Port(),
                           reported.Path(), reported.Query(), reported.Fragment());
}

std::string GetOnvifServiceUrl(const OnvifConnectParams& params, int64_t timeDelta, const std::string& serviceName,
                               int timeoutMs) {
    return GetOnvifServiceUrl(nullptr, params, timeDelta, serviceName, timeoutMs);
}

std::string GetOnvifServiceUrl(utils::ClientCancelWrapper<utils::StreamSocketClient>* client,
                               const OnvifConnectParams& params, int64_t timeDelta, const std::string& serviceName,
                               int timeoutMs) {
    utils::Url device;
    const bool parsed = device.Parse(params.url, false);
    UserData user;
    user.user = params.user;
    user.password = params.password;
    user.timeDelta = timeDelta;
    const OnvifRequest request = request::GetCapabilities(user);
    // The request carries the password digest, never the password: a trace
    // of it reveals nothing that the network did not see.
    UTILS_LOG_TRACE("onvif_utils::GetServiceUrl") << "Request GetCapabilities: " << request.envelope;
    const RawAnswer answer = client ? SendRequest(client, params.url, request, timeoutMs, params.transport)
                                    : SendRequest(params.url, request, timeoutMs, params.transport);
    if (answer.second != 200) {
        UTILS_LOG_TRACE("onvif_utils::GetServiceUrl")
            << "GetCapabilities response, code: " << answer.second << ", body: " << impl::LogExcerpt(answer.first);
        return std::string();
    }
    const auto services = parser::GetCapabilitiesResponseServices(answer.first);
    auto it = services.find(serviceName);
    if (it == services.end() || it->second.empty()) {
        UTILS_LOG_TRACE("onvif_utils::GetServiceUrl") << "Failed to get URI of service: " << serviceName;
        return std::string();
    }
    return parsed ? FixServiceUrl(it->second, device) : it->second;
}

}  // namespace onvif_utils
