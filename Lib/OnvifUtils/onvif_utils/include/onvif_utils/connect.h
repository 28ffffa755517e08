// Reaching a device's ONVIF device service: its address from host and port,
// the difference between our clock and the device's (which signs every
// request), and moving the service addresses a device reports onto the
// address it was reached at. Stateless; any thread may call them.
#pragma once

#include <cstdint>
#include <string>

#include <utils/http_client.h>
#include <utils/stream_socket_client.h>

namespace utils {
class Url;
}

namespace onvif_utils {

struct OnvifConnectParams {
    OnvifConnectParams() = default;
    OnvifConnectParams(const std::string& user, const std::string& password, const std::string& url)
        : user(user), password(password), url(url) {}
    std::string user;
    std::string password;
    // The device service address, ending in "/onvif/device_service".
    std::string url;
};

// "http[s]://HOST[:PORT]/onvif/device_service": https when asked for or when
// the port is "443"; an IPv6 host in brackets.
std::string MakeOnvifServiceUrl(const std::string& host, const std::string& port, bool https);

// Local time minus device time, in seconds, from GetSystemDateAndTime: asked
// unsigned first, then once signed when the answer was refused or had no
// readable time. False at once when the device cannot be reached. With a
// client the exchanges run through it, so another thread may cancel them.
bool GetOnvifTimeDelta(const OnvifConnectParams& params, int64_t* delta, int timeoutMs);
bool GetOnvifTimeDelta(utils::ClientCancelWrapper<utils::StreamSocketClient>* client,
                       const OnvifConnectParams& params, int64_t* delta, int timeoutMs);

// The scheme, host and port of deviceUrl with the user info, path, query and
// fragment of address; address unchanged when it does not parse.
std::string FixServiceUrl(const std::string& address, const utils::Url& deviceUrl);

}  // namespace onvif_utils
