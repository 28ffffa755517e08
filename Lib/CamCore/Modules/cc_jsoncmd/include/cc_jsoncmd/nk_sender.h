// What the JSON transport needs of the cloud link: a packet sender bound to
// the main relay connection, and the connection's data source that hands out
// senders. Packets are the relay link's own (NetworkKernel/ProxyDataPacket.h):
// the poster sets the command and the payload, the sender the length. The
// cloud session implements the two interfaces and announces its data source
// with "orv.conn.main.on" ({"connDataSrc": source}); tests put a recording
// sender in its place.
// Implementations must let Post, Detach and IsDetached be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>
#include <json/value.h>
#include <NetworkKernel/ProxyDataPacket.h>

// Relay command 1001: the compact JSON text of the value (byte for byte as
// Json::FastWriter writes it, ending in a line feed) and one NUL byte. A text is cut at
// its first NUL byte. Empty (or false) when the packet cannot be built.
std::unique_ptr<CProxyDataPacket> CreateJsonCmdReplyPack(const Json::Value& value);
std::unique_ptr<CProxyDataPacket> CreateJsonCmdReplyPack(const std::string& text);
boost::shared_ptr<CProxyDataPacket> PackFromStringJsonCmdReply(const std::string& text);
boost::shared_ptr<CProxyDataPacket> PackJsonCmdReply(const std::string& text);
boost::shared_ptr<CProxyDataPacket> PackJsonCmdReply(const Json::Value& value);
// Refills an existing packet: command 1001 and the value's text only.
bool PackJsonCmdReply(const Json::Value& value, CProxyDataPacket* packet);

namespace cc_nk_utils {

enum Priority : std::uint32_t { kPriorityMain = 0, kPriorityNormal = 1 };

class NkSender {
public:
    virtual ~NkSender() = default;
    // Queues the packet (taking it) for the connection's thread. Only a
    // relay packet made by CProxyDataPacket::New (growable memory of its own,
    // an 8-byte header) is taken. timeoutMs: 0
    // one try, > 0 waits that long for room, < 0 without limit. False when the
    // queue stays full or the sender is detached.
    virtual bool Post(std::unique_ptr<CProxyDataPacket> packet, int timeoutMs) = 0;
    // Wakes waiting posters, empties the queue; later posts fail.
    virtual void Detach() = 0;
    virtual bool IsDetached() const = 0;
};

class NkConnDataSource {
public:
    virtual ~NkConnDataSource() = default;
    // A new sender bound to the current connection session; empty when there
    // is none (or flag bit 0 is set and the session is not working).
    virtual boost::shared_ptr<NkSender> AttachSender(std::uint32_t queueLimit, std::uint32_t flags,
                                                     Priority priority) = 0;
};

}  // namespace cc_nk_utils
