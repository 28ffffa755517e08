#include "onvif_utils/connect.h"

#include <ctime>

#include <utils/url.h>

#include "onvif_utils/device.h"
#include "onvif_utils/onvif_transport.h"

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

bool GetOnvifTimeDelta(const OnvifConnectParams& params, int64_t* delta, int timeoutMs) {
    return GetOnvifTimeDelta(nullptr, params, delta, timeoutMs);
}

bool GetOnvifTimeDelta(utils::ClientCancelWrapper<utils::StreamSocketClient>* client,
                       const OnvifConnectParams& params, int64_t* delta, int timeoutMs) {
    UserData user;
    user.user = params.user;
    user.password = params.password;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const OnvifRequest request =
            attempt == 0 ? request::GetSystemDateAndTime() : request::GetSystemDateAndTime(user);
        const RawAnswer answer = client ? SendRequest(client, params.url, request, timeoutMs)
                                        : SendRequest(params.url, request, timeoutMs);
        if (answer.second == -1) return false;
        if (answer.second == 200) {
            const time_t device = parser::GetSystemDateAndTimeResponse(answer.first);
            if (device != -1) {
                if (delta) *delta = static_cast<int64_t>(time(nullptr)) - static_cast<int64_t>(device);
                return true;
            }
        }
    }
    return false;
}

std::string FixServiceUrl(const std::string& address, const utils::Url& deviceUrl) {
    utils::Url reported;
    if (!reported.Parse(address, false)) return address;
    return utils::BuildUrl(deviceUrl.Scheme(), reported.UserInfo(), deviceUrl.Host(), deviceUrl.Port(),
                           reported.Path(), reported.Query(), reported.Fragment());
}

}  // namespace onvif_utils
