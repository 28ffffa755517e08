// Which reader a consumer gets for its key and request: direct, union,
// transcoded (through a transcoder the test provides) or none.
#include <gtest/gtest.h>

#include <kvtest/log_capture.h>

#include "cc_streams/media_reader_manager.h"
#include "cc_streams/media_stream_encoded.h"
#include "cc_streams/stream_allocator.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {

const utils::StreamId kCam(utils::EntityId(Json::Value(1)));

class FakeTranscoder : public MediaReaderManager::Transcoder {
public:
    explicit FakeTranscoder(const boost::shared_ptr<utils::mbus::MsgBus>& bus) : bus_(bus) {}
    MediaReaderManager::Pipe MakeVideoPipe(MediaStream* stream, const VideoOutputConvertedParams& params,
                                           const ZoomControl&, const boost::shared_ptr<MediaStreamClient>&,
                                           bool) override {
        from = stream;
        asked = params;
        return {std::make_shared<EncodedStream>(bus_, "transcoded_video", utils::MediaCircularBuffer::Limits{1 << 16, 5}),
                std::make_shared<StreamConverterBase>(), std::make_shared<StreamConverterBase>()};
    }
    MediaReaderManager::Pipe MakeAudioPipe(MediaStream*, const AudioOutputEncodedParams&,
                                           const boost::shared_ptr<MediaStreamClient>&) override {
        return {};
    }
    MediaStream* from = nullptr;
    VideoOutputConvertedParams asked;

private:
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
};

struct ReaderManagerTest : ::testing::Test {
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("core")};
    StreamAllocator allocator;
    MediaStreamManager streams;
    std::shared_ptr<FakeTranscoder> transcoder = std::make_shared<FakeTranscoder>(allocator.GetDispatcherBus());
    MediaReaderManager readers{streams, transcoder};

    std::shared_ptr<MediaStreamEncoded> Add(StreamQuality q, int codec, unsigned w, unsigned h, int audio = -1) {
        MediaStream::InitParams p;
        p.key = StreamKey(kCam, q);
        auto s = std::make_shared<MediaStreamEncoded>(p, allocator.GetDispatcherBus(),
                                                      utils::MediaCircularBuffer::Limits{1 << 20, 10}, true, nullptr, bus);
        if (codec != -1) s->SetVideoStreamParams(codec);
        if (w) s->SetVideoStreamResolution(w, h);
        if (audio != -1) s->SetAudioStreamParams(audio, AudioParams(audio, 8000, 1, 2), {});
        streams.AddStream(s);
        return s;
    }
    static VideoOutputConvertedParams Want(int codec, int w = 0, int h = 0) {
        VideoOutputConvertedParams v;
        v.codec = codec;
        v.width = w;
        v.height = h;
        return v;
    }
    template <class R>
    static bool Is(const std::shared_ptr<MediaReader<EncodedStream>>& r) {
        return dynamic_cast<R*>(r.get()) != nullptr;
    }
};

}  // namespace

TEST_F(ReaderManagerTest, DirectReadersForTheCamerasOwnVideo) {
    kvtest::LogCapture log({"stream"});
    auto high = Add(STREAM_QUALITY_HIGH, 8, 1920, 1080);
    auto r = readers.GetEncodedReader(StreamKey(kCam, STREAM_QUALITY_HIGH), Want(8), boost::none, ZoomControl());
    ASSERT_TRUE(Is<MediaReaderVideo>(r));
    EXPECT_EQ(high->GetVideoEncodedStream(), std::static_pointer_cast<MediaReaderEncoded>(r)->GetStream());
    EXPECT_EQ(1u, high->GetClientsCount());
    EXPECT_TRUE(log.Contains("use video, encoder = 0, decoder = 0, stream = MSE[s#65536.q#h]"));
    r.reset();
    EXPECT_EQ(0u, high->GetClientsCount());

    high->SetAudioStreamParams(101, AudioParams(101, 8000, 1, 2), {});
    EXPECT_TRUE(Is<MediaReaderUnion>(readers.GetEncodedReader(StreamKey(kCam, STREAM_QUALITY_HIGH), boost::none,
                                                              boost::none, ZoomControl())));
    AudioOutputEncodedParams noAudio;
    noAudio.codec = -1;
    EXPECT_TRUE(Is<MediaReaderVideo>(
        readers.GetEncodedReader(StreamKey(kCam, STREAM_QUALITY_HIGH), Want(8), noAudio, ZoomControl())));
    // Width without height matches any size.
    EXPECT_TRUE(Is<MediaReaderUnion>(
        readers.GetEncodedReader(StreamKey(kCam, STREAM_QUALITY_HIGH), Want(8, 640, 0), boost::none, ZoomControl())));
    EXPECT_EQ(nullptr, transcoder->from);
}

TEST_F(ReaderManagerTest, TranscodingComesFromTheHighStream) {
    kvtest::LogCapture log({"stream"});
    auto high = Add(STREAM_QUALITY_HIGH, 8, 1920, 1080, 101);
    Add(STREAM_QUALITY_LOW, 8, 320, 180);
    auto r = readers.GetEncodedReader(StreamKey(kCam, STREAM_QUALITY_LOW), Want(4), boost::none, ZoomControl());
    ASSERT_TRUE(Is<MediaReaderMuxer>(r));  // transcoded video with the source's audio
    EXPECT_EQ(high.get(), transcoder->from);
    EXPECT_EQ(1920, transcoder->asked.width);  // no size asked: the source's
    EXPECT_EQ(25, transcoder->asked.fps);      // no rate asked: the measured one
    // A rate asked is kept whatever the measured one, so the same request
    // always finds the same converter.
    VideoOutputConvertedParams fast = Want(4);
    fast.fps = 30;
    ASSERT_TRUE(readers.GetEncodedReader(StreamKey(kCam, STREAM_QUALITY_LOW), fast, boost::none, ZoomControl()));
    EXPECT_EQ(30, transcoder->asked.fps);
    EXPECT_TRUE(log.Contains("muxer encoded reader, stream = MSE[s#65536.q#h]"));

    ZoomControl zoom;
    zoom.left = zoom.top = 10;
    zoom.right = 60;
    transcoder->from = nullptr;
    EXPECT_TRUE(readers.GetEncodedReader(StreamKey(kCam, STREAM_QUALITY_LOW), Want(8), boost::none, zoom));
    EXPECT_EQ(high.get(), transcoder->from);
    EXPECT_FALSE(readers.GetEncodedReader(StreamKey(kCam, STREAM_QUALITY_LOW), boost::none, boost::none, zoom));
    EXPECT_TRUE(log.Has("<MediaReaderManager> using zoom without transcoding params"));
    // A quality the camera lacks, without a video request, cannot be transcoded.
    EXPECT_FALSE(readers.GetEncodedReader(StreamKey(kCam, STREAM_QUALITY_MEDIUM), boost::none, boost::none,
                                          ZoomControl()));
    EXPECT_TRUE(log.Has("<MediaReaderManager> failed to init video transcode pipe, no output stream params, [s#65536.q#m]"));
}

TEST_F(ReaderManagerTest, NoReaderForAStreamWithoutPictureOrWithoutTranscoder) {
    kvtest::LogCapture log({"stream"});
    auto high = Add(STREAM_QUALITY_HIGH, -1, 0, 0);
    EXPECT_FALSE(readers.GetEncodedReader(StreamKey(kCam, STREAM_QUALITY_HIGH), Want(8), boost::none, ZoomControl()));
    EXPECT_TRUE(log.Has("<MediaReaderManager> stream not available, [s#65536.q#h]"));
    EXPECT_EQ(0u, high->GetClientsCount());

    high->SetVideoStreamParams(8);
    high->SetVideoStreamResolution(640, 480);
    MediaReaderManager plain(streams);
    EXPECT_FALSE(plain.GetEncodedReader(StreamKey(kCam, STREAM_QUALITY_HIGH), Want(9), boost::none, ZoomControl()));
    EXPECT_TRUE(log.Has("<MediaReaderManager> failed to init video pipe, encoded stream is null, [s#65536.q#h]"));
    EXPECT_EQ(0u, high->GetClientsCount());
}
