// The local view that a first start turns on, for koravel-server's default
// configuration and for the desktop program's setup without an account: the
// local HTTP server on 127.0.0.1, port 8080 (another free port when 8080 is
// taken) and a random token. Plain functions, callable from any thread.
#pragma once

#include <string>

#include <json/value.h>

namespace velmora {

// 32 lowercase hexadecimal digits from /dev/urandom.
std::string RandomToken();
// 8080 when it can be bound on loopback now, otherwise a free port below the
// range the system hands to outgoing connections.
int PickLocalViewPort();
// The port can be bound on loopback now.
bool LocalViewPortFree(int port);
// Sets "useLocalView", "address", "streamerPort" and "passwordHash" of the
// configuration's "localView" section (made when missing); other members
// of the section are kept.
void TurnOnFirstStartLocalView(Json::Value* config);
// "http://<address>:<port>" of a local view (127.0.0.1 for an empty address,
// 8080 for a port that is not positive), "https://" when it serves TLS; an
// IPv6 address is bracketed.
std::string LocalViewBaseUrl(const std::string& address, int port, bool tls = false);

}  // namespace velmora
