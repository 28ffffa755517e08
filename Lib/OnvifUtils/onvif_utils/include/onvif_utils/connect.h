// Reaching a device's ONVIF device service: its address from host and port,
// the difference between our clock and the device's (which signs every
// request), and moving the service addresses a device reports onto the
// address it was reached at. Stateless; any thread may call them.
#pragma once

#include <cstdint>
#include <string>

#include <utils/http_client.h>
#include <utils/stream_socket_client.h>

#include "onvif_utils/onvif_transport.h"

namespace utils {
class Url;
}

namespace onvif_utils {

struct OnvifConnectParams {
    OnvifConnectParams() = default;
    OnvifConnectParams(const std::string& user, const std::string& password, const std::string& url)
        : user(user), password(password), url(url) {}
    // From a camera's source address: its user info (unescaped), host and
    // port (443 or 80 by secure when it names none); scheme and path play no
    // part.
    OnvifConnectParams(const utils::Url& source, bool secure);
    std::string user;
    std::string password;
    // The device service address, ending in "/onvif/device_service".
    std::string url;
    // How TLS is checked (a pinned certificate of a self-signed camera).
    TransportOptions transport;
};

// "http[s]://HOST[:PORT]/onvif/device_service": https when asked for or when
// the port is "443"; an IPv6 host in brackets.
std::string MakeOnvifServiceUrl(const std::string& host, const std::string& port, bool https);
// The same on the default port of the scheme ("443" or "80").
std::string MakeOnvifServiceUrl(const std::string& host, bool https);

// Local time minus device time, in seconds, from GetSystemDateAndTime: asked
// unsigned first, then once signed when the answer was refused or had no
// readable time. False at once when the device cannot be reached. With a
// client the exchanges run through it, so another thread may cancel them.
// *refused (when given) tells a failure of the device refusing the signed
// request's credentials (HTTP 401, or a NotAuthorized fault).
bool GetOnvifTimeDelta(const OnvifConnectParams& params, int64_t* delta, int timeoutMs);
bool GetOnvifTimeDelta(utils::ClientCancelWrapper<utils::StreamSocketClient>* client,
                       const OnvifConnectParams& params, int64_t* delta, int timeoutMs, bool* refused = nullptr);

// The scheme, host and port of deviceUrl with the user info, path, query and
// fragment of address; address unchanged when it does not parse, or when it
// names deviceUrl's host and scheme (a service on a port of its own).
std::string FixServiceUrl(const std::string& address, const utils::Url& deviceUrl);

// The address of one of the device's services ("Media", "Events" ...) from
// GetCapabilities signed with timeDelta, moved onto the device service's
// address (FixServiceUrl); empty when the device does not answer or names
// no such service. With a client the exchange runs through it.
std::string GetOnvifServiceUrl(const OnvifConnectParams& params, int64_t timeDelta, const std::string& serviceName,
                               int timeoutMs);
std::string GetOnvifServiceUrl(utils::ClientCancelWrapper<utils::StreamSocketClient>* client,
                               const OnvifConnectParams& params, int64_t timeDelta, const std::string& serviceName,
                               int timeoutMs);

}  // namespace onvif_utils
