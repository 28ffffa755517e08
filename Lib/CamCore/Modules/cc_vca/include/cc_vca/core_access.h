// What the analytics processors need of the server core: the live streams,
// their decoded-picture readers and the out frame streams of cameras fed
// from inside the process. The core's place fills it; tests give their own.
// Any member may be empty: the operation that needs it then fails cleanly.
#pragma once

#include <functional>
#include <memory>

#include <cc_streams/media_reader_raw.h>
#include <cc_streams/media_stream.h>
#include <cc_streams/stream_params.h>
#include <utils/entity_id.h>

class OutFrameStream;

namespace cc_vca {

struct CoreAccess {
    // The camera's stream of one quality; null when it has none.
    std::function<cc_stream::MediaStream*(const utils::StreamId&, StreamQuality)> stream;
    // The lowest quality still at least the size asked for (the high stream
    // when none is).
    std::function<cc_stream::MediaStream*(const utils::StreamId&, const cc_stream::Size&)> nearest;
    // A reader of the stream's decoded pictures.
    std::function<std::shared_ptr<cc_stream::MediaReaderRaw>(const cc_stream::StreamKey&)> rawReader;
    // The out frame stream of a camera fed from inside the process.
    std::function<std::shared_ptr<OutFrameStream>(const utils::StreamId&, int quality)> acquireOut;
};

}  // namespace cc_vca
