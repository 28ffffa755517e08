#include "cc_jsoncmd/nk_sender.h"

#include <new>
#include <string>

#include <json/writer.h>

CProxyDataPacket::CProxyDataPacket(std::uint32_t command, std::size_t capacity) : command_(command) {
    payload_.reserve(capacity);
}

void CProxyDataPacket::Write(const void* data, std::size_t size) {
    const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
    payload_.insert(payload_.end(), p, p + size);
}

namespace {
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace

std::vector<std::uint8_t> CProxyDataPacket::Bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + payload_.size());
    PutU32(out, command_);
    PutU32(out, static_cast<std::uint32_t>(payload_.size()));
    out.insert(out.end(), payload_.begin(), payload_.end());
    return out;
}

namespace {

const std::uint32_t kJsonCommand = 1001;

// The text up to its first NUL byte, and one NUL byte.
void WriteJsonText(const std::string& text, CProxyDataPacket* packet) {
    const std::size_t nul = text.find('\0');
    const std::size_t length = nul == std::string::npos ? text.size() : nul;
    packet->Write(text.data(), length);
    const char zero = 0;
    packet->Write(&zero, 1);
}

}  // namespace

std::unique_ptr<CProxyDataPacket> CreateJsonCmdReplyPack(const std::string& text) {
    try {
        std::unique_ptr<CProxyDataPacket> p(new CProxyDataPacket(kJsonCommand, text.size() + 1));
        WriteJsonText(text, p.get());
        return p;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<CProxyDataPacket> CreateJsonCmdReplyPack(const Json::Value& value) {
    Json::FastWriter w;
    return CreateJsonCmdReplyPack(w.write(value));
}

boost::shared_ptr<CProxyDataPacket> PackFromStringJsonCmdReply(const std::string& text) {
    return boost::shared_ptr<CProxyDataPacket>(CreateJsonCmdReplyPack(text));
}

boost::shared_ptr<CProxyDataPacket> PackJsonCmdReply(const std::string& text) {
    return PackFromStringJsonCmdReply(text);
}

boost::shared_ptr<CProxyDataPacket> PackJsonCmdReply(const Json::Value& value) {
    Json::FastWriter w;
    return PackFromStringJsonCmdReply(w.write(value));
}

bool PackJsonCmdReply(const Json::Value& value, CProxyDataPacket* packet) {
    if (!packet) return false;
    packet->SetCommand(kJsonCommand);
    packet->ClearPayload();
    try {
        Json::FastWriter w;
        WriteJsonText(w.write(value), packet);
        return true;
    } catch (const std::bad_alloc&) {
        packet->ClearPayload();
        return false;
    }
}
