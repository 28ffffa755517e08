// One H.264 camera stream wired to the server's shared decoders and readers
// as the core wires them: frames written into `camera` reach every raw
// reader of `readers`.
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
    explicit EncodedCamera(const cc_stream::StreamKey& key) {
        cc_stream::MediaStream::InitParams p;
        p.key = key;
        camera = std::make_shared<cc_stream::MediaStreamEncoded>(
            p, allocator.GetDispatcherBus(), utils::MediaCircularBuffer::Limits{64 << 20, 10}, false, nullptr, bus);
        camera->SetVideoStreamParams(8);
        streams.AddStream(camera);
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
