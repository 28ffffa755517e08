// What the JSON transport needs of the cloud link: a relay packet, a packet
// sender bound to the main relay connection, and the connection's data source
// that hands out senders. The cloud session implements the two interfaces and
// announces its data source with "orv.conn.main.on" ({"connDataSrc": source});
// tests put a recording sender in its place.
// Implementations must let Post, Detach and IsDetached be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

// One relay packet: an 8-byte header {u32 command, u32 payload length}, both
// little-endian, then the payload. The length is written by Bytes().
class CProxyDataPacket {
public:
    static const std::size_t kHeaderSize = 8;
    // The largest payload a relay accepts in one packet.
    static const std::size_t kMaxPayload = 4u * 1024u * 1024u;

    explicit CProxyDataPacket(std::uint32_t command, std::size_t capacity = 0);

    std::uint32_t GetCommand() const { return command_; }
    void SetCommand(std::uint32_t command) { command_ = command; }
    void Write(const void* data, std::size_t size);
    // Drops the payload; the buffer stays.
    void ClearPayload() { payload_.clear(); }
    const std::vector<std::uint8_t>& Payload() const { return payload_; }
    std::size_t PayloadSize() const { return payload_.size(); }
    // Header and payload as they go on the wire.
    std::vector<std::uint8_t> Bytes() const;

private:
    std::uint32_t command_;
    std::vector<std::uint8_t> payload_;
};

// Relay command 1001: the compact JSON text of the value (written by
// Json::FastWriter, ending in a line feed) and one NUL byte. A text is cut at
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
    // Queues the packet (taking it) for the connection's thread. timeoutMs: 0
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
