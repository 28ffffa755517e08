#include "cc_jsoncmd/CcMessages.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "utils/mbus/msg.h"
#include "utils/string_utils.h"


namespace cc_msg {

ORV_LOG_DEFINE_LOGGER(ccdll_ccis)

const char* const kCcisCtxName = "CcInfoService";
const utils::mbus::Addr kCcisAddr(kCcisCtxName, "");
const std::unordered_map<std::string, StreamQuality> kStreamInfoStrIndexesMap = {
    {"2", STREAM_QUALITY_HIGH}, {"1", STREAM_QUALITY_MEDIUM}, {"0", STREAM_QUALITY_LOW}};

namespace {

const char* const kLetters[4] = {"h", "m", "", "l"};

std::string Id(const utils::StreamId& id) { return std::to_string(id.AsInt()); }

std::string Str(const boost::string_view& v) { return std::string(v.data(), v.size()); }

}  // namespace

const char* QualityLetter(int quality) {
    if (quality < 1 || quality > 4) return "";
    return kLetters[quality - 1];
}

StreamMeta::StreamMeta(const std::string& text, const boost::optional<StreamQuality>& q, bool p)
    : quality(q), preview(p) {
    int v = 0;
    if (utils::StringToInt(text.c_str(), text.c_str() + text.size(), &v, true)) id = utils::StreamId(v);
}

std::string StreamMeta::ToString() const {
    if (!IsValid()) return std::string();
    std::string s = "s#" + Id(id);
    if (quality) {
        s += ".q#";
        s += QualityLetter(*quality);
        if (preview) s += "p";
    }
    return s;
}

StreamMeta GetStreamMeta(const boost::string_view& type) {
    StreamMeta meta;
    if (type.size() < 2) return meta;
    size_t s = type.find("s#");
    if (s == boost::string_view::npos) return meta;
    size_t numBegin = s + 2;
    // The number right after "s#": blanks before it, anything after it.
    int v = 0;
    if (!utils::StringToInt(type.data() + numBegin, type.data() + type.size(), &v, false)) return meta;
    meta.id = utils::StreamId(v);
    if (type.size() - numBegin < 2) return meta;
    size_t q = type.find("q#", numBegin);
    if (q == boost::string_view::npos || q + 2 >= type.size()) return meta;
    char c = type[q + 2];
    if (c == 'h') meta.quality = STREAM_QUALITY_HIGH;
    else if (c == 'm') meta.quality = STREAM_QUALITY_MEDIUM;
    else if (c == 'l') meta.quality = STREAM_QUALITY_LOW;
    else return meta;
    meta.preview = q + 3 < type.size() && type[q + 3] == 'p';
    return meta;
}

StreamMeta GetStreamMeta(const boost::shared_ptr<utils::mbus::Msg>& msg) { return GetStreamMeta(msg->GetType()); }

std::string RemoveStreamMeta(const boost::string_view& type) {
    std::string text = Str(type);
    if (text.size() < 2) return text;
    size_t s = text.find("s#");
    if (s == std::string::npos) return text;
    std::string prefix;
    if (s == 0) {
    } else if (text[s - 1] == '.') {
        prefix = text.substr(0, s - 1);
    } else {
        size_t d = text.find(".s#");
        if (d == std::string::npos) return text;
        prefix = text.substr(0, d);
    }
    size_t hash = text.rfind('#');
    size_t dot = text.find('.', hash);
    if (dot == std::string::npos) return prefix;
    if (prefix.empty()) return text.substr(dot + 1);
    return prefix + text.substr(dot);
}

namespace detail {
bool IsNullMsg(const boost::shared_ptr<utils::mbus::Msg>& msg) { return !msg; }
}  // namespace detail

std::string MakeTypeWithStream(const boost::string_view& type, const StreamMeta& meta) {
    if (!meta.IsValid()) return Str(type);
    return Str(type) + "." + meta.ToString();
}

std::string MakeTypeWithStreamId(const boost::string_view& type, const utils::StreamId& id) {
    if (!id.IsValid()) return Str(type);
    return Str(type) + ".s#" + Id(id);
}

std::string MakeTypeWithStreamLegacy(const boost::string_view& type, const boost::string_view& subtype,
                                     const StreamMeta& meta) {
    if (subtype.empty()) return MakeTypeWithStream(type, meta);
    return MakeTypeWithStream(Str(type) + "." + Str(subtype), meta);
}

namespace {

std::string Q(StreamQuality q) { return QualityLetter(q); }

}  // namespace

std::string MakeStreamInfoMsgType(const utils::StreamId& id, StreamQuality quality, bool preview) {
    return "orv.stream.info.s#" + Id(id) + ".q#" + Q(quality) + (preview ? "p" : "");
}

std::string MakeDeviceInfoMsgType(const utils::StreamId& id) { return "orv.device.info.s#" + Id(id); }

std::string MakeStreamDetectMsgType(const utils::StreamId& id, const boost::string_view& detector) {
    return "orv.stream.detect.s#" + Id(id) + "." + Str(detector);
}

std::string MakeStreamInfoSbs(const utils::StreamId& id, const OptQuality& quality, bool preview) {
    if (!id.IsValid()) return "orv.stream.info.s#*";
    if (quality) return MakeStreamInfoMsgType(id, *quality, preview);
    return "orv.stream.info.s#" + Id(id) + ".q#*";
}

std::string MakeStreamConnSbs(const utils::StreamId& id, const OptQuality& quality) {
    if (!id.IsValid()) return "orv.stream.conn.s#*";
    if (quality) return "orv.stream.conn.s#" + Id(id) + ".q#" + Q(*quality) + ".*";
    return "orv.stream.conn.s#" + Id(id) + ".q#*";
}

std::string MakeStreamDetectSbs(const utils::StreamId& id, const boost::string_view& detector) {
    if (!id.IsValid()) return "orv.stream.detect.s#*";
    if (!detector.empty()) return MakeStreamDetectMsgType(id, detector);
    return "orv.stream.detect.s#" + Id(id) + ".*";
}

std::string MakeDeviceInfoSbs(const utils::StreamId& id) {
    if (!id.IsValid()) return "orv.device.info.s#*";
    return MakeDeviceInfoMsgType(id);
}

std::string MakeCcisStreamInfoStatMsgType(const utils::StreamId& id, const OptQuality& quality) {
    if (!id.IsValid()) return "orv.ccis.stream.info.all.stat";
    if (quality) return "orv.ccis.stream.info.s#" + Id(id) + ".q#" + Q(*quality) + ".stat";
    return "orv.ccis.stream.info.s#" + Id(id) + ".q#_.stat";
}

std::string MakeCcisStreamInfoUpdMsgType(const utils::StreamId& id, StreamQuality quality, bool preview) {
    return "orv.ccis.stream.info.s#" + Id(id) + ".q#" + Q(quality) + (preview ? "p" : "") + ".upd";
}

std::string MakeCcisConnInfoStatMsgType(const utils::StreamId& id, const OptQuality& quality) {
    if (!id.IsValid()) return "orv.ccis.stream.conn.all.stat";
    if (quality) return "orv.ccis.stream.conn.s#" + Id(id) + ".q#" + Q(*quality) + ".stat";
    return "orv.ccis.stream.conn.s#" + Id(id) + ".q#_.stat";
}

std::string MakeCcisConnOnUpdMsgType(const utils::StreamId& id, StreamQuality quality) {
    return "orv.ccis.stream.conn.s#" + Id(id) + ".q#" + Q(quality) + ".upd.on";
}

std::string MakeCcisConnOffUpdMsgType(const utils::StreamId& id, StreamQuality quality) {
    return "orv.ccis.stream.conn.s#" + Id(id) + ".q#" + Q(quality) + ".upd.off";
}

std::string MakeCcisCloudStreamInfoUpdMsgType(const utils::StreamId& id) {
    return "orv.ccis.cloud.stream.info.s#" + Id(id) + ".upd";
}

std::string MakeCcisDeviceInfoStatMsgType(const utils::StreamId& id) {
    if (!id.IsValid()) return "orv.ccis.device.info.all.stat";
    return "orv.ccis.device.info.s#" + Id(id) + ".stat";
}

std::string MakeCcisDeviceInfoUpdMsgType(const utils::StreamId& id) {
    return "orv.ccis.device.info.s#" + Id(id) + ".upd";
}

std::string MakeCcisStreamInfoSbs(const utils::StreamId& id, const OptQuality& quality) {
    if (!id.IsValid()) return "orv.ccis.stream.info.*";
    if (quality) return "orv.ccis.stream.info.s#" + Id(id) + ".q#" + Q(*quality) + "*";
    return "orv.ccis.stream.info.s#" + Id(id) + ".q#*";
}

std::string MakeCcisStreamConnSbs(const utils::StreamId& id, const OptQuality& quality) {
    if (!id.IsValid()) return "orv.ccis.stream.conn.*";
    if (quality) return "orv.ccis.stream.conn.s#" + Id(id) + ".q#" + Q(*quality) + ".*";
    return "orv.ccis.stream.conn.s#" + Id(id) + ".q#*";
}

std::string MakeCcisDeviceInfoSbs(const utils::StreamId& id) {
    if (!id.IsValid()) return "orv.ccis.device.info.*";
    return "orv.ccis.device.info.s#" + Id(id) + ".*";
}

std::string MakeStreamConnOnMsgType(const utils::StreamId& id, StreamQuality quality) {
    return "orv.stream.conn.s#" + Id(id) + ".q#" + Q(quality) + ".on";
}

std::string MakeStreamConnOffMsgType(const utils::StreamId& id, StreamQuality quality) {
    return "orv.stream.conn.s#" + Id(id) + ".q#" + Q(quality) + ".off";
}

std::string MakeStreamSourceErrorMsgType(const utils::StreamId& id, StreamQuality quality) {
    return "orv.stream.source_error.s#" + Id(id) + ".q#" + Q(quality);
}

std::string MakeRunJsonCmdMsgType(boost::string_view name) { return "orv.jsoncmd.run." + Str(name); }

std::string MakeEventJsonCmdMsgType(boost::string_view name) { return "orv.jsoncmd.events." + Str(name); }

namespace event_source {

std::string GetMsgType(boost::string_view name, const utils::StreamId& id) {
    return "orv.ctrl.event_src." + Str(name) + ".s#" + Id(id);
}

std::string GetSbs(boost::string_view name, const utils::StreamId& id) {
    if (id.IsValid()) return GetMsgType(name, id);
    return "orv.ctrl.event_src." + Str(name) + ".s#*";
}

}  // namespace event_source

}  // namespace cc_msg
