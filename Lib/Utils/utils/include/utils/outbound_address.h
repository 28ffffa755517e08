// Where a request made on behalf of a command may go. A command (from the
// cloud, the relay or a holder of the HTTP API's token) can name the address
// the server fetches from or sends to; the server's own neighbourhood stays
// out of its reach: loopback, link-local, all-zero (any) and multicast
// addresses, IPv4-mapped ones too, are refused unless a network of the
// allow-list holds them. Names are checked by what they resolve to.
//
// Every function may be called from any thread.
#pragma once

#include <string>
#include <vector>

struct sockaddr;

namespace utils {

class StreamSocketClient;

// The check itself, against the networks given ("127.0.0.2", "10.0.0.0/8",
// "::1/128").
bool OutboundAddressAllowed(const sockaddr* address, unsigned length, const std::vector<std::string>& allowedNetworks);

// The server's allow-list (its "httpProxyAllowedNetworks" setting), which
// the functions below apply; empty until the core sets it.
void SetOutboundAllowedNetworks(std::vector<std::string> networks);
std::vector<std::string> OutboundAllowedNetworks();

// From now on every connect of client (after each Reset too) skips the
// resolved addresses the check refuses, so a host with no other address
// fails to connect; each refusal is logged under operation.
void RestrictToOutboundAddresses(StreamSocketClient* client, const std::string& operation);

// Resolves host and checks every address it gives: false (and a log line
// under operation) when one of them is refused. A name that does not resolve
// passes: the connection that follows fails by itself.
bool OutboundHostAllowed(const std::string& host, const std::string& operation);

}  // namespace utils
