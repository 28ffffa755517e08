#include "cc_jsoncmd/nk_sender.h"

#include <cstdint>
#include <string>

#include <utils/json_text.h>

namespace {

const std::uint32_t kJsonCommand = 1001;

// The text up to its first NUL byte, and one NUL byte, behind the payload;
// false when the packet cannot hold them.
bool WriteJsonText(const std::string& text, CProxyDataPacket* packet) {
    const std::size_t nul = text.find('\0');
    const std::size_t length = nul == std::string::npos ? text.size() : nul;
    if (length >= INT32_MAX) return false;
    const char zero = 0;
    return packet->Append(text.data(), static_cast<std::uint32_t>(length)) && packet->Append(&zero, 1);
}

// The value's text as Json::FastWriter writes it, line end and all, in a
// buffer of the calling thread that the next reply reuses: a long reply (a
// file or page chunk) then takes no new memory, nor fresh pages to fault in,
// on its way into the packet. A buffer grown past a megabyte is given back.
class ReplyText {
public:
    explicit ReplyText(const Json::Value& value) : text_(Buffer()) {
        text_.clear();
        utils::AppendCompactJson(value, &text_);
        text_ += '\n';
    }
    ~ReplyText() {
        if (text_.capacity() > kKept) std::string().swap(text_);
    }
    ReplyText(const ReplyText&) = delete;
    ReplyText& operator=(const ReplyText&) = delete;
    const std::string& get() const { return text_; }

private:
    static const std::size_t kKept = 1 << 20;
    static std::string& Buffer() {
        thread_local std::string text;
        return text;
    }
    std::string& text_;
};

}  // namespace

std::unique_ptr<CProxyDataPacket> CreateJsonCmdReplyPack(const std::string& text) {
    if (text.size() >= INT32_MAX) return nullptr;
    std::unique_ptr<CProxyDataPacket> p = CProxyDataPacket::New(kJsonCommand, static_cast<std::uint32_t>(text.size() + 1));
    if (!p || !WriteJsonText(text, p.get())) return nullptr;
    return p;
}

std::unique_ptr<CProxyDataPacket> CreateJsonCmdReplyPack(const Json::Value& value) {
    return CreateJsonCmdReplyPack(ReplyText(value).get());
}

boost::shared_ptr<CProxyDataPacket> PackFromStringJsonCmdReply(const std::string& text) {
    return boost::shared_ptr<CProxyDataPacket>(CreateJsonCmdReplyPack(text));
}

boost::shared_ptr<CProxyDataPacket> PackJsonCmdReply(const std::string& text) {
    return PackFromStringJsonCmdReply(text);
}

boost::shared_ptr<CProxyDataPacket> PackJsonCmdReply(const Json::Value& value) {
    return PackFromStringJsonCmdReply(ReplyText(value).get());
}

bool PackJsonCmdReply(const Json::Value& value, CProxyDataPacket* packet) {
    if (!packet || !packet->Header()) return false;
    packet->SetCommand(kJsonCommand);
    packet->m_dwDataLen = 0;
    if (WriteJsonText(ReplyText(value).get(), packet)) return true;
    packet->m_dwDataLen = 0;
    return false;
}
