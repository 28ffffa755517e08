// H.264 camera streams wired to the server's shared decoders and readers as
// the core wires them: frames written into `camera` (or a stream `Add`
// returns) reach every raw reader of `readers`.
#pragma once

#include <memory>

#include <cc_streams/media_reader_manager.h>
#include <cc_streams/media_stream_encoded.h>
#include <cc_streams/media_stream_manager.h>
#include <cc_streams/stream_allocator.h>
#include <cc_streams/stream_worker_pools.h>
#include <utils/mbus/msgbus.h>

namespace bench {

struct EncodedCamera {
    explicit EncodedCamera(const cc_stream::StreamKey& key) { camera = Add(key); }

    // Another camera on the same managers.
    std::shared_ptr<cc_stream::MediaStreamEncoded> Add(const cc_stream::StreamKey& key) {
        cc_stream::MediaStream::InitParams p;
        p.key = key;
        auto s = std::make_shared<cc_stream::MediaStreamEncoded>(
            p, allocator.GetDispatcherBus(), utils::MediaCircularBuffer::Limits{64 << 20, 10}, false, nullptr, bus);
        s->SetVideoStreamParams(8);
        streams.AddStream(s);
        return s;
    }

    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("bench")};
    cc_stream::StreamAllocator allocator;
    cc_stream::MediaStreamManager streams;
    cc_stream::StreamDecoderManager decoders;
    cc_stream::StreamConverterManager converters;
    cc_stream::MediaReaderManager readers{streams,
                                          std::make_shared<cc_stream::PoolTranscoder>(decoders, converters, bus)};
    std::shared_ptr<cc_stream::MediaStreamEncoded> camera;
};

}  // namespace bench
