#include "cc_jsoncmd/nk_sender.h"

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

std::unique_ptr<CProxyDataPacket> CreateJsonCmdReplyPack(const Json::Value& value) {
    Json::FastWriter w;
    std::string text = w.write(value);
    std::unique_ptr<CProxyDataPacket> p(new CProxyDataPacket(1001, text.size() + 1));
    p->Write(text.data(), text.size());
    const char nul = 0;
    p->Write(&nul, 1);
    return p;
}
