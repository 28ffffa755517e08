// The key of one camera stream: stream id, optional quality and whether it
// is the preview stream. A plain value with a strict ordering (map key).
#pragma once

#include <tuple>

#include <boost/optional.hpp>

#include <utils/entity_id.h>

#include "cc_streams/stream_params.h"

namespace cc_stream {

struct StreamKey {
    StreamKey() = default;
    StreamKey(const utils::StreamId& id, boost::optional<StreamQuality> q, bool p = false)
        : stream(id), quality(q), preview(p) {}

    utils::StreamId stream;
    boost::optional<StreamQuality> quality;
    bool preview = false;

    friend bool operator<(const StreamKey& a, const StreamKey& b) {
        return std::tie(a.stream, a.quality, a.preview) < std::tie(b.stream, b.quality, b.preview);
    }
    friend bool operator==(const StreamKey& a, const StreamKey& b) {
        return a.stream == b.stream && a.quality == b.quality && a.preview == b.preview;
    }
};

}  // namespace cc_stream
