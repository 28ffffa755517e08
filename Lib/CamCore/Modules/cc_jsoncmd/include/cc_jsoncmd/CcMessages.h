// Names of the bus messages that concern one camera stream or one device, and
// the stream identity written into them ("s#<id>.q#<letter>[p]").
// Everything here is a pure function of its arguments (plus immutable module
// data built at load time): call it from any thread.
#pragma once

#include <string>
#include <unordered_map>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>

#include <cc_streams/stream_params.h>
#include <orvlog/logger.h>

#include "utils/entity_id.h"
#include "utils/mbus/addr.h"

namespace utils {
namespace mbus {
class Msg;
}
}  // namespace utils

namespace cc_msg {

ORV_LOG_DECLARE_LOGGER(ccdll_ccis);

// Bus context of the information service and the address requests go to.
extern const char* const kCcisCtxName;
extern const utils::mbus::Addr kCcisAddr;
// Keys of the "streams" object of stream information: "2" high, "1" medium, "0" low.
extern const std::unordered_map<std::string, StreamQuality> kStreamInfoStrIndexesMap;

// The quality letter ("h", "m", "l"); empty for a value without one.
const char* QualityLetter(int quality);

class StreamMeta {
public:
    StreamMeta() = default;
    StreamMeta(const utils::StreamId& id, const boost::optional<StreamQuality>& quality, bool preview)
        : id(id), quality(quality), preview(preview) {}
    // The id is parsed strictly as a signed decimal; on failure it stays invalid.
    StreamMeta(const std::string& id, const boost::optional<StreamQuality>& quality, bool preview);

    bool IsValid() const { return id.IsValid(); }
    bool IsHighQuality() const { return quality && *quality == STREAM_QUALITY_HIGH && !preview; }
    // "s#<id>[.q#<letter>[p]]"; empty for an invalid meta.
    std::string ToString() const;

    bool operator==(const StreamMeta& o) const {
        return id == o.id && quality == o.quality && preview == o.preview;
    }
    bool operator!=(const StreamMeta& o) const { return !(*this == o); }

    utils::StreamId id;
    boost::optional<StreamQuality> quality;
    bool preview = false;
};

StreamMeta GetStreamMeta(const boost::string_view& type);
StreamMeta GetStreamMeta(const boost::shared_ptr<utils::mbus::Msg>& msg);
std::string RemoveStreamMeta(const boost::string_view& type);

namespace detail {
bool IsNullMsg(const boost::shared_ptr<utils::mbus::Msg>& msg);
}

std::string MakeTypeWithStream(const boost::string_view& type, const StreamMeta& meta);
std::string MakeTypeWithStreamId(const boost::string_view& type, const utils::StreamId& id);
std::string MakeTypeWithStreamLegacy(const boost::string_view& type, const boost::string_view& subtype,
                                     const StreamMeta& meta);

using OptQuality = boost::optional<StreamQuality>;

std::string MakeStreamInfoMsgType(const utils::StreamId& id, StreamQuality quality, bool preview);
std::string MakeDeviceInfoMsgType(const utils::StreamId& id);
std::string MakeStreamDetectMsgType(const utils::StreamId& id, const boost::string_view& detector);
std::string MakeStreamInfoSbs(const utils::StreamId& id, const OptQuality& quality, bool preview);
std::string MakeStreamConnSbs(const utils::StreamId& id, const OptQuality& quality);
std::string MakeStreamDetectSbs(const utils::StreamId& id, const boost::string_view& detector);
std::string MakeDeviceInfoSbs(const utils::StreamId& id);
std::string MakeCcisStreamInfoStatMsgType(const utils::StreamId& id, const OptQuality& quality);
std::string MakeCcisStreamInfoUpdMsgType(const utils::StreamId& id, StreamQuality quality, bool preview);
std::string MakeCcisConnInfoStatMsgType(const utils::StreamId& id, const OptQuality& quality);
std::string MakeCcisConnOnUpdMsgType(const utils::StreamId& id, StreamQuality quality);
std::string MakeCcisConnOffUpdMsgType(const utils::StreamId& id, StreamQuality quality);
std::string MakeCcisCloudStreamInfoUpdMsgType(const utils::StreamId& id);
std::string MakeCcisDeviceInfoStatMsgType(const utils::StreamId& id);
std::string MakeCcisDeviceInfoUpdMsgType(const utils::StreamId& id);
std::string MakeCcisStreamInfoSbs(const utils::StreamId& id, const OptQuality& quality);
std::string MakeCcisStreamConnSbs(const utils::StreamId& id, const OptQuality& quality);
std::string MakeCcisDeviceInfoSbs(const utils::StreamId& id);

// Makers of other modules' families, kept here so that posters and receivers
// share one spelling; the core facade uses the run, event and event-source
// makers from here too.
std::string MakeStreamConnOnMsgType(const utils::StreamId& id, StreamQuality quality);
std::string MakeStreamConnOffMsgType(const utils::StreamId& id, StreamQuality quality);
// "orv.stream.source_error.s#<n>.q#<q>": the stream's source failed
// ({"code", "message"}: its reason in words).
std::string MakeStreamSourceErrorMsgType(const utils::StreamId& id, StreamQuality quality);
// "orv.jsoncmd.run." + name (the name may end in "*").
std::string MakeRunJsonCmdMsgType(boost::string_view name);
// "orv.jsoncmd.events." + name.
std::string MakeEventJsonCmdMsgType(boost::string_view name);

namespace event_source {
std::string GetMsgType(boost::string_view name, const utils::StreamId& id);
std::string GetSbs(boost::string_view name, const utils::StreamId& id);
}  // namespace event_source

}  // namespace cc_msg
