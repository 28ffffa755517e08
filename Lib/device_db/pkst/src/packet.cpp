#include "pkst/packet.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include <json/json.h>

#include "utils/log_limit.h"
#include "utils/logging.h"

namespace utils {
namespace pkst {

namespace {

const char kLog[] = "PKST";

template <class T>
void PutLe(char* out, T value) {
    for (size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xff);
}

template <class T>
T GetLe(const char* in) {
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return static_cast<T>(v);
}

uint32_t CheckedSize(uint64_t size) {
    if (size > std::numeric_limits<uint32_t>::max())
        throw std::length_error("PKST: payload of " + std::to_string(size) + " bytes does not fit a packet");
    return static_cast<uint32_t>(size);
}

bool ParseJson(const std::string& text, Json::Value* root, std::string* errors) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), root, errors);
}

// Parsing runs without its peer at hand: these limits are shared by all peers
// and kinds of line, and so let a few lines a minute through.
LogLimit parseWarnings(LogLimit::kDefaultPeriodMs, 10);
LogLimit eventErrors(LogLimit::kDefaultPeriodMs, 10);

}  // namespace

void PackHeader(const Header& header, char (&out)[kHeaderSize]) {
    PutLe(out, header.typeId);
    PutLe(out + 2, header.flags);
    PutLe(out + 4, header.payloadSize);
    PutLe(out + 8, header.timestamp);
}

void UnpackHeader(const char (&in)[kHeaderSize], Header* header) {
    header->typeId = GetLe<uint16_t>(in);
    header->flags = GetLe<uint16_t>(in + 2);
    header->payloadSize = GetLe<uint32_t>(in + 4);
    header->timestamp = GetLe<uint64_t>(in + 8);
}

// ---- PkstPacket

PkstPacket::PkstPacket(uint16_t typeId, uint16_t flags, uint32_t payloadSize, uint64_t timestamp)
    : mPayload(payloadSize, '\0'), mHeader{typeId, flags, payloadSize, timestamp} {}

PkstPacket::PkstPacket(const Header& header) : mPayload(header.payloadSize, '\0'), mHeader(header) {}

PkstPacket::PkstPacket(uint16_t typeId, const void* data, uint64_t size, uint16_t flags, uint64_t timestamp)
    : mHeader{typeId, flags, 0, timestamp} {
    if (data && size) {
        mHeader.payloadSize = CheckedSize(size);
        mPayload.assign(static_cast<const char*>(data), size);
    }
}

void PkstPacket::Check() const {
    if (mHeader.payloadSize != mPayload.size()) {
        UTILS_LOG_FATAL(kLog) << "assertion failed: mHeader.payloadSize == mPayload.size()";
        std::abort();
    }
}

uint32_t PkstPacket::GetPayloadSize() const {
    Check();
    return mHeader.payloadSize;
}

void PkstPacket::SetPayloadSize(uint32_t size) {
    mPayload.resize(size);
    mHeader.payloadSize = size;
}

const Header& PkstPacket::GetHeader() const {
    Check();
    return mHeader;
}

void PkstPacket::SetHeader(const Header& header) {
    mHeader = header;
    mPayload.resize(header.payloadSize);
}

const std::string& PkstPacket::GetPayload() const {
    Check();
    return mPayload;
}

char* PkstPacket::GetMutablePayloadData() {
    Check();
    return mPayload.empty() ? nullptr : &mPayload[0];
}

void PkstPacket::SetPayload(const void* data, uint64_t size) {
    if (!data || !size) return;
    const uint32_t n = CheckedSize(size);
    mPayload.assign(static_cast<const char*>(data), n);
    mHeader.payloadSize = n;
}

void PkstPacket::SwapPayload(std::string& payload) {
    const uint32_t n = CheckedSize(payload.size());
    mPayload.swap(payload);
    mHeader.payloadSize = n;
}

void PkstPacket::Reset() {
    mPayload.clear();
    mHeader = Header();
}

void PkstPacket::Swap(PkstPacket& other) {
    mPayload.swap(other.mPayload);
    std::swap(mHeader, other.mHeader);
}

void swap(PkstPacket& a, PkstPacket& b) { a.Swap(b); }

// ---- parsing from memory

const char* ParseHeaderExtractPayload(const char* src, uint64_t length, Header* header) {
    if (!src) return nullptr;
    uint64_t suppressed = 0;
    if (length < kHeaderSize) {
        if (parseWarnings.Allow(&suppressed))
            UTILS_LOG_WARNING(kLog) << "ParseHeaderExtractPayload(): not enough bytes in src to parse packet header: "
                                    << length << LogRepeats(suppressed);
        return nullptr;
    }
    Header h;
    UnpackHeader(*reinterpret_cast<const char(*)[kHeaderSize]>(src), &h);
    if (h.typeId < kStreamDescription || h.typeId > kPluginReply) {
        if (parseWarnings.Allow(&suppressed))
            UTILS_LOG_WARNING(kLog) << "ParseHeaderExtractPayload(): invalid TypeId " << h.typeId
                                    << LogRepeats(suppressed);
        return nullptr;
    }
    if (h.payloadSize > length - kHeaderSize) {
        if (parseWarnings.Allow(&suppressed))
            UTILS_LOG_WARNING(kLog)
                << "ParseHeaderExtractPayload(): not enough bytes in src to parse payload, required: "
                << h.payloadSize << ", left: " << (length - kHeaderSize)
                << LogRepeats(suppressed);
        return nullptr;
    }
    if (header) *header = h;
    return src + kHeaderSize;
}

char* ParseHeaderExtractPayload(char* src, uint64_t length, Header* header) {
    return const_cast<char*>(ParseHeaderExtractPayload(static_cast<const char*>(src), length, header));
}

bool ParseFullPacket(const char* src, uint64_t length, PkstPacket* packet) {
    Header h;
    const char* payload = ParseHeaderExtractPayload(src, length, &h);
    if (!payload || !packet) return false;
    packet->SetHeader(h);
    if (h.payloadSize) std::memcpy(packet->GetMutablePayloadData(), payload, h.payloadSize);
    return true;
}

bool ParsePackets(const std::string& block, std::vector<PkstPacket>* packets) {
    uint64_t pos = 0;
    PkstPacket packet;
    while (pos < block.size() && ParseFullPacket(block.data() + pos, block.size() - pos, &packet)) {
        pos += kHeaderSize + packet.GetPayloadSize();
        packets->push_back(packet);
    }
    return pos == block.size();
}

// ---- builders

PkstPacket MakeVideoPacket(const void* data, uint64_t size, bool key, int64_t timestamp) {
    return PkstPacket(kVideoFrame, data, size, key ? kKeyFrame : 0, static_cast<uint64_t>(timestamp));
}

Header MakeVideoHeader(uint64_t size, bool key, int64_t timestamp) {
    return Header{kVideoFrame, static_cast<uint16_t>(key ? kKeyFrame : 0), CheckedSize(size),
                  static_cast<uint64_t>(timestamp)};
}

PkstPacket MakeAudioPacket(const void* data, uint64_t size, int64_t timestamp) {
    return PkstPacket(kAudioFrame, data, size, 0, static_cast<uint64_t>(timestamp));
}

Header MakeAudioHeader(uint64_t size, int64_t timestamp) {
    return Header{kAudioFrame, 0, CheckedSize(size), static_cast<uint64_t>(timestamp)};
}

PkstPacket MakeEventPacket(EventType type, int64_t timestamp) {
    const char* text = nullptr;
    switch (type) {
        case kEventMotion: text = "{\"type\":\"motion\"}"; break;
        case kEventSound: text = "{\"type\": \"sound\"}"; break;
        case kEventAlarm: text = "{\"type\": \"alarm\"}"; break;
        default:
            throw std::runtime_error("PKST::MakeEventPacket: invalid event type: " +
                                     std::to_string(static_cast<int>(type)));
    }
    return PkstPacket(kEvent, text, std::strlen(text), 0, static_cast<uint64_t>(timestamp));
}

PkstPacket MakePluginRequestPacket(const std::string& text, int64_t timestamp) {
    return PkstPacket(kPluginRequest, text.data(), text.size(), 0, static_cast<uint64_t>(timestamp));
}

PkstPacket MakePluginReplyPacket(PluginFlags flags, const std::string& text, int64_t timestamp) {
    return PkstPacket(kPluginReply, text.data(), text.size(), flags, static_cast<uint64_t>(timestamp));
}

PkstPacket MakeStreamDescriptionPacket(const StreamDesc& desc, int64_t timestamp) {
    return MakeStreamDescriptionPacket(SerializeStreamDescription(desc, true), timestamp);
}

PkstPacket MakeStreamDescriptionPacket(const std::string& text, int64_t timestamp) {
    return PkstPacket(kStreamDescription, text.data(), text.size(), 0, static_cast<uint64_t>(timestamp));
}

// ---- JSON payloads

std::string SerializeStreamDescription(const StreamDesc& desc, bool compact) {
    Json::Value root;
    if (!desc.videoCodec.empty()) root["video"]["codec"] = desc.videoCodec;
    if (!desc.audioCodec.empty() && desc.channels != 0 && desc.sampleRate != 0) {
        Json::Value& audio = root["audio"];
        audio["codec"] = desc.audioCodec;
        audio["sample_format"] = desc.sampleFormat;
        audio["channels"] = Json::UInt(static_cast<uint32_t>(desc.channels));
        audio["sample_rate"] = Json::UInt(static_cast<uint32_t>(desc.sampleRate));
    }
    Json::Value types(Json::arrayValue);
    for (const std::string& t : desc.eventTypes)
        if (!t.empty()) types.append(t);
    if (!types.empty()) root["events"]["types"] = types;

    Json::StreamWriterBuilder builder;
    if (compact) {
        builder["indentation"] = "";
        builder["commentStyle"] = "None";
        return Json::writeString(builder, root) + "\n";
    }
    return root.toStyledString();
}

bool GetStreamDescription(const std::string& text, StreamDesc* desc) {
    if (!desc) return false;
    Json::Value root;
    std::string errors;
    if (!ParseJson(text, &root, &errors)) {
        UTILS_LOG_ERROR(kLog) << "Failed to parse stream description: " << EscapeForLog(errors, 256);
        return false;
    }
    if (!root.isObject()) {
        UTILS_LOG_ERROR(kLog) << "No root object found in stream description";
        return false;
    }
    StreamDesc found;
    const Json::Value& video = root["video"];
    if (!video.isObject()) {
        UTILS_LOG_DEBUG(kLog) << "No video stream description";
    } else if (video["codec"].isString()) {
        found.videoCodec = video["codec"].asString();
    } else {
        UTILS_LOG_ERROR(kLog) << "Invalid codec name in stream description!";
    }
    const Json::Value& audio = root["audio"];
    if (!audio.isObject()) {
        UTILS_LOG_DEBUG(kLog) << "No audio stream description";
    } else {
        if (audio["codec"].isString()) found.audioCodec = audio["codec"].asString();
        if (audio["sample_format"].isString()) found.sampleFormat = audio["sample_format"].asString();
        auto positive = [](const Json::Value& v) -> int32_t {
            if (!v.isIntegral() || v.isBool()) return 0;
            if (v.isInt64() && v.asInt64() > 0 && v.asInt64() <= std::numeric_limits<int32_t>::max())
                return static_cast<int32_t>(v.asInt64());
            return 0;
        };
        found.channels = positive(audio["channels"]);
        found.sampleRate = positive(audio["sample_rate"]);
    }
    const Json::Value& events = root["events"];
    if (!events.isObject()) {
        UTILS_LOG_DEBUG(kLog) << "No event types list";
    } else if (events["types"].isArray()) {
        for (const Json::Value& t : events["types"])
            if (t.isString()) found.eventTypes.insert(t.asString());
    }
    *desc = std::move(found);
    return true;
}

bool GetStreamDescription(const PkstPacket& packet, StreamDesc* desc) {
    if (packet.GetTypeId() != kStreamDescription) return false;
    return GetStreamDescription(packet.GetPayload(), desc);
}

EventType GetEventType(const std::string& text) {
    Json::Value root;
    std::string errors;
    uint64_t suppressed = 0;
    if (!ParseJson(text, &root, &errors)) {
        if (eventErrors.Allow(&suppressed))
            UTILS_LOG_ERROR(kLog) << "Error parsing event packet payload: " << EscapeForLog(errors, 256)
                                  << LogRepeats(suppressed);
        return kEventNone;
    }
    if (!root.isObject()) return kEventNone;
    const Json::Value& type = root["type"];
    if (!type.isString()) return kEventNone;
    const std::string name = type.asString();
    if (name == "motion") return kEventMotion;
    if (name == "sound") return kEventSound;
    if (name == "alarm") return kEventAlarm;
    if (eventErrors.Allow(&suppressed))
        UTILS_LOG_ERROR(kLog) << "Unrecognized event type: " << EscapeForLog(name) << LogRepeats(suppressed);
    return kEventNone;
}

EventType GetEventType(const PkstPacket& packet) { return GetEventType(packet.GetPayload()); }

}  // namespace pkst
}  // namespace utils
