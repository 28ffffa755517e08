// Blocking send and receive of pkst packets over a cancellable client.
//
// Time-outs are milliseconds: 1 or more is one budget shared by the header
// and the payload step, 0 a single try, negative no limit. Another thread
// ends a wait through the client's Cancel(). After a false result the
// connection is at an undefined position: callers stop reading from it.
#pragma once

#include <cstdint>

#include "pkst/packet.h"

namespace utils {
class AbstractCancellableClient;

namespace pkst {

// Payload limits of the receivers.
constexpr uint64_t kMaxMediaPayload = 2097152;   // media and event streams
constexpr uint64_t kMaxPluginPayload = 1048576;  // plug-in replies

bool SendPkstPacket(AbstractCancellableClient* client, const PkstPacket& packet, int timeoutMs);
// Sends the header and, when payload is not null and payloadSize not 0, the
// payload; no log.
bool SendPkstPacket(AbstractCancellableClient* client, const Header& header, const void* payload, int timeoutMs);

// One whole packet; a payload above maxPayload is refused unread. packet is
// replaced only when the whole packet arrived.
bool RecvPkstPacket(AbstractCancellableClient* client, PkstPacket* packet, uint64_t maxPayload, int timeoutMs);
// One header and its payload into the caller's buffer; with a null buffer or
// an empty payload only the header is read. A payload larger than capacity
// is left unread and false returned.
bool RecvPkstPacket(AbstractCancellableClient* client, Header* header, void* buffer, uint64_t capacity,
                    int timeoutMs);

}  // namespace pkst
}  // namespace utils
