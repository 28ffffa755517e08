// Requests a reader cannot serve, and a stream removed under its readers:
// each gets a clear answer and a log line, and no reader thread stays.
#include <gtest/gtest.h>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <mediacodec/media_codec.h>

#include "cc_streams/media_reader_manager.h"
#include "cc_streams/media_stream_encoded.h"
#include "cc_streams/stream_allocator.h"
#include "cc_streams/stream_worker_pools.h"
#include "reader_test_util.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {
const StreamKey kKey(utils::StreamId(utils::EntityId(Json::Value(1))), STREAM_QUALITY_HIGH);
using Loop = rt::LoopThread<MediaReader<EncodedStream>>;
}  // namespace

TEST(ReaderBadInput, RefusedRequestsAndAStreamRemovedUnderItsReaders) {
    MediaCodec_Create(nullptr);
    kvtest::LogCapture log({"stream"});
    boost::shared_ptr<utils::mbus::MsgBus> bus(new utils::mbus::MsgBus("core"));
    StreamAllocator allocator;
    MediaStreamManager streams;
    StreamDecoderManager decoders;
    StreamConverterManager converters;
    MediaReaderManager readers(streams, std::make_shared<PoolTranscoder>(decoders, converters, bus));
    MediaStream::InitParams p;
    p.key = kKey;
    auto camera = std::make_shared<MediaStreamEncoded>(p, allocator.GetDispatcherBus(),
                                                       utils::MediaCircularBuffer::Limits{8 << 20, 10}, false, nullptr, bus);
    streams.AddStream(camera);
    camera->SetVideoStreamParams(8);
    camera->SetVideoStreamResolution(320, 240);
    const st::H264Clip& clip = st::Clip();
    int64_t t = 1000;
    size_t next = 0;
    auto write = [&] {
        const size_t i = next++ % clip.frames.size();
        camera->WriteVideoFrame(clip.frames[i].data(), uint32_t(clip.frames[i].size()), clip.keys[i], t += 40);
    };
    auto request = [](int codec, int w, int h, int fps, int bitrate) {
        VideoOutputConvertedParams v;
        v.codec = codec;
        v.width = w;
        v.height = h;
        v.fps = fps;
        v.bitrate = bitrate;
        return v;
    };
    const int threadsBefore = st::ThreadCount();

    struct Refused {
        const char* name;
        VideoOutputConvertedParams video;
        const char* line;
    } refused[] = {
        {"impossible size", request(8, 100000, 100000, 25, 256), "CResizer::ComputeOutSize(100000,100000) = false!"},
        {"negative size", request(8, -320, 240, 25, 256), "CResizer::ComputeOutSize(4294966976,240) = false!"},
        {"negative bit rate", request(8, 160, 120, 25, -5), "160 x 120 at 25 fps, -5 kbit/s is not offered"},
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(readers.GetEncodedReader(kKey, r.video, boost::none, ZoomControl())) << r.name;
        EXPECT_TRUE(log.Contains(r.line)) << r.name;
        EXPECT_EQ(0u, camera->GetClientsCount()) << r.name;
    }
    EXPECT_TRUE(log.Contains("failed to init video pipe, encoded stream is null, [s#65536.q#h]"));

    // A rate of 0 or below takes the stream's own: served.
    for (int fps : {0, -25}) EXPECT_TRUE(readers.GetEncodedReader(kKey, request(8, 160, 120, fps, 256), boost::none,
                                                                  ZoomControl()))
        << fps;

    // A codec nobody can encode: the reader's loop ends with an error once
    // its converter has failed.
    {
        Loop loop(readers.GetEncodedReader(kKey, request(12345, 160, 120, 25, 256), boost::none, ZoomControl()));
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            write();
            return loop.Done();
        }));
        EXPECT_FALSE(loop.Ok());
        EXPECT_TRUE(log.Contains("create failed"));
    }

    // The stream goes while a reader waits on it: the reader ends at once.
    Loop direct(readers.GetEncodedReader(kKey, boost::none, boost::none, ZoomControl()));
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        write();
        return direct.Count() > 0;
    }));
    streams.ResetAll();
    camera.reset();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return direct.Done(); }));
    EXPECT_TRUE(direct.Ok());
    EXPECT_TRUE(log.Contains("<MediaReader> stream removed, reader ends, reader = cc_stream::MediaReaderVideo"));
    direct.Stop();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return st::ThreadCount() <= threadsBefore + 2; }))
        << st::ThreadCount() << " threads, " << threadsBefore << " before";
}
