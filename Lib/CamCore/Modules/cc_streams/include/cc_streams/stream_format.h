// Text forms of stream keys and buffer identities (bus message types, object
// names, log prefixes), codec names and the "stream" logger. Free functions
// without shared state; any thread may call them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include <boost/optional.hpp>
#include <orvlog/logger.h>

#include "cc_streams/stream_key.h"

ORV_LOG_DECLARE_LOGGER(stream);

namespace cc_stream {

struct UniqueType {
    enum StreamType : uint32_t { video = 0, audio = 1, union_ = 2 };
    enum EncodeType : uint32_t { encoded = 0, decoded = 1, source = 2 };
};

std::string JoinFormats(const std::string& a, const std::string& b);
std::string JoinFormats(const std::string& a, const std::string& b, const std::string& c);
std::string FormatStreamId(const utils::StreamId& id);
std::string FormatStreamQuality(const boost::optional<StreamQuality>& quality, bool preview);
std::string FormatStreamKey(const utils::StreamId& id, const boost::optional<StreamQuality>& quality, bool preview);
std::string FormatStreamKey(const StreamKey& key);
std::string FormatStreamAndEncodeType(uint32_t streamType, uint32_t encodeType);
std::string FormatUnique(bool unique);
std::string FormatUniqueId(uint32_t streamType, uint32_t encodeType, bool unique);
std::string FormatUniqueId(const StreamKey& key, uint32_t streamType, uint32_t encodeType, bool unique);

// "h264", "aac"... ; "none" for -1 and "unknown" for ids without a name.
const char* VideoCodecName(int codec);
const char* AudioCodecName(int codec);

// The key's quality, high when it has none.
inline StreamQuality QualityOf(const StreamKey& key) { return key.quality.value_or(STREAM_QUALITY_HIGH); }

std::size_t hash_value(const StreamKey& key);
// "[s#65536.q#h]"
std::ostream& operator<<(std::ostream& os, const StreamKey& key);

struct StreamKeyHash {
    std::size_t operator()(const StreamKey& key) const { return hash_value(key); }
};

}  // namespace cc_stream
