// Result codes, send levels and request flags of the device-protocol client.
#pragma once

#include <cstdint>

namespace kdsp {

// Local failures are negative, the peer's codes positive; a negative code
// travels on the wire as Failed (2).
enum Error : int32_t {
    Ok = 0,
    Cancelled = -1,         // cancelled locally, or the endpoint was finalized
    ConnectionClosed = -2,  // the connection carrying the request closed
    Closed = -3,            // the stream has ended normally, or the side is stopped
    NoData = -4,            // nothing within the wait
    NoRoom = -5,            // queue full, send wait timed out, window or size exceeded
    NothingToSend = -6,     // no message to build; no response completed
    WindowOverflow = -7,    // an ack raised the send window above what the peer granted
    Failed = 2,             // generic failure; also sent when the client abandons a request
};

// Send level: lower levels go first. System is the endpoint's own.
enum Priority : uint32_t { System = 0, High = 1, Normal = 2 };

// Flags of CreateRequest. SetupRequired is internal.
enum RequestFlags : uint32_t { OneShot = 0x01, SetupRequired = 0x02, Sessional = 0x04 };

// Message flags on the wire.
enum MsgFlags : uint32_t {
    kFlagError = 0x01,
    kFlagLast = 0x02,
    kFlagWindow = 0x04,
    kFlagMore = 0x08,
    kFlagAck = 0x10,
    kFlagReset = 0x20,
};

// Hard limits on what a peer may make us parse or hold: entries of one
// container, bytes of one str/bin/ext, nesting depth, and the bytes of one
// reassembled response.
constexpr uint32_t kMaxContainerEntries = 65536;
constexpr uint32_t kMaxBlobBytes = 8u * 1024 * 1024;
constexpr uint32_t kMaxDepth = 64;
constexpr uint64_t kMaxResponseBytes = 8u * 1024 * 1024;
// The largest message a peer may send: one blob and its envelope.
constexpr uint64_t kMaxMessageBytes = kMaxBlobBytes + 65536;

}  // namespace kdsp
