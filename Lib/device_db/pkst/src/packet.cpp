#include "pkst/packet.h"

#include <json/json.h>

namespace utils {
namespace pkst {

namespace {

template <class T>
void PutLe(char* out, T value) {
    for (size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xff);
}

}  // namespace

void PackHeader(const Header& header, char (&out)[kHeaderSize]) {
    PutLe(out, header.type);
    PutLe(out + 2, header.flags);
    PutLe(out + 4, header.size);
    PutLe(out + 8, header.timestamp);
}

std::string SerializeStreamDescription(const StreamDesc& desc, bool compact) {
    Json::Value root(Json::objectValue);
    if (!desc.videoCodec.empty())
        root["video"]["codec"] = desc.videoCodec;
    if (!desc.audioCodec.empty() && desc.channels != 0 && desc.sampleRate != 0) {
        Json::Value& audio = root["audio"];
        audio["codec"] = desc.audioCodec;
        audio["sample_format"] = desc.sampleFormat;
        audio["channels"] = Json::UInt(static_cast<uint32_t>(desc.channels));
        audio["sample_rate"] = Json::UInt(static_cast<uint32_t>(desc.sampleRate));
    }
    Json::Value types(Json::arrayValue);
    for (const std::string& t : desc.eventTypes)
        if (!t.empty())
            types.append(t);
    if (!types.empty())
        root["events"]["types"] = types;

    Json::StreamWriterBuilder builder;
    if (compact)
        builder["indentation"] = "";
    return Json::writeString(builder, root);
}

}  // namespace pkst
}  // namespace utils
