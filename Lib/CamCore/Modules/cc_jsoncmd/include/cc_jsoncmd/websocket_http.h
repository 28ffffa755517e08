// How the embedded HTTP server admits WebSocket command sessions.
// Called on the server's I/O thread; keeps no state of its own.
#pragma once

#include <functional>

#include <cc_http/http_types.h>

namespace cc_jsoncmd {

// The server's request check with one more rule: a WebSocket upgrade is
// admitted only when the server has an access token (its clients then carry
// it), because a command session can change the configuration.
std::function<bool(const http_backend::Request&)> AdmitWebsocketsOnlyWithToken(
    std::function<bool(const http_backend::Request&)> check, bool accessTokenSet);

}  // namespace cc_jsoncmd
