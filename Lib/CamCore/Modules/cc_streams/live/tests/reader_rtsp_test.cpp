// Readers over a live RTSP camera (gst-rtsp-server started here): the
// camera's own video and audio from one buffer, and transcoded video muxed
// with the camera's audio; every frame in order from a key frame, audio and
// video interleaved by write time, and both readers carry on through a
// restart of the source, which starts a new session.
#include <gtest/gtest.h>

#include <kvtest/log_capture.h>
#include <kvtest/rtsp_server.h>
#include <mediacodec/media_codec.h>

#include "cc_streams/media_reader_manager.h"
#include "cc_streams/stream_worker_pools.h"
#include "reader_test_util.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {

using Loop = rt::LoopThread<MediaReader<EncodedStream>>;

size_t CountType(const std::vector<rt::Seen>& seen, int type, size_t from = 0) {
    size_t n = 0;
    for (size_t i = from; i < seen.size(); ++i) n += seen[i].type == type;
    return n;
}

// Frames in write order; video frame times never go back within a session
// (a camera may stamp two frames alike); the first frame and the first video
// frame of every session are key frames.
void CheckOrder(const std::vector<rt::Seen>& seen, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front().type == 0 && seen.front().key && seen.front().newSession);
    int64_t lastWrite = 0, lastVideo = 0;
    bool wantKey = true;
    for (size_t i = 0; i < seen.size(); ++i) {
        const rt::Seen& s = seen[i];
        EXPECT_LE(lastWrite, s.writeTime) << i;
        lastWrite = s.writeTime;
        if (s.newSession) wantKey = true;
        if (s.type != 0) continue;
        if (wantKey) EXPECT_TRUE(s.key) << "first video frame of a session, " << i;
        else EXPECT_LE(lastVideo, s.frameTime) << i;
        wantKey = false;
        lastVideo = s.frameTime;
    }
}

// Audio frames that lie between two video frames: the media are interleaved.
bool Interleaved(const std::vector<rt::Seen>& seen) {
    size_t switches = 0;
    for (size_t i = 1; i < seen.size(); ++i) switches += seen[i].type != seen[i - 1].type;
    return switches >= 10;
}

}  // namespace

TEST(ReaderRtsp, OwnAndTranscodedReadersThroughARestart) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    MediaCodec_Create(nullptr);
    kvtest::RtspServer server;
    st::Core core;
    st::BusRecorder vid(core.bus, "vid.");
    StreamDecoderManager decoders;
    StreamConverterManager converters;
    MediaReaderManager readers(core.streams, std::make_shared<PoolTranscoder>(decoders, converters, core.bus));
    auto stream = core.Add(utils::StreamId(utils::EntityId(Json::Value(1))), STREAM_QUALITY_HIGH, server.Url("/live"));
    ASSERT_TRUE(stream);
    auto running = stream->AddClient();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return stream->GetLastSavedVideoParams().width > 0; }, std::chrono::seconds(20)))
        << server.Log();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return stream->GetAudioParams().codec == 101; }));

    Loop own(readers.GetEncodedReader(stream->GetStreamKey(), boost::none, boost::none, ZoomControl()));
    EXPECT_EQ("cc_stream::MediaReaderUnion", own.Reader()->ReaderClassName());
    VideoOutputConvertedParams small;
    small.codec = 8;
    small.width = 160;
    small.height = 120;
    small.fps = 25;
    small.bitrate = 256;
    Loop muxed(readers.GetEncodedReader(stream->GetStreamKey(), small, boost::none, ZoomControl()));
    EXPECT_EQ("cc_stream::MediaReaderMuxer", muxed.Reader()->ReaderClassName());

    auto enough = [&](Loop& loop, size_t from, size_t video, size_t audio) {
        return kvtest::WaitUntil(
            [&] {
                const auto seen = loop.Frames();
                return CountType(seen, 0, from) >= video && CountType(seen, 1, from) >= audio;
            },
            std::chrono::seconds(20));
    };
    ASSERT_TRUE(enough(own, 0, 30, 30));
    ASSERT_TRUE(enough(muxed, 0, 15, 15));

    // The source restarts: a new session for both readers, which go on.
    const size_t ownBefore = own.Count(), muxedBefore = muxed.Count();
    const int ownParams = own.Params();
    core.bus->Post(MediaStream::MakeRestartMsgType(stream->GetStreamKey()), utils::mbus::MsgParams());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return own.Params() > ownParams; }, std::chrono::seconds(20)));
    ASSERT_TRUE(enough(own, ownBefore, 30, 30)) << server.Log();
    ASSERT_TRUE(enough(muxed, muxedBefore, 15, 15));
    EXPECT_EQ(1u, vid.Count("vid.restart.s#65536.q#h"));

    own.Stop();
    muxed.Stop();
    const auto ownSeen = own.Frames(), muxedSeen = muxed.Frames();
    CheckOrder(ownSeen, "own");
    CheckOrder(muxedSeen, "muxed");
    EXPECT_TRUE(Interleaved(ownSeen));
    EXPECT_TRUE(Interleaved(muxedSeen));
    for (const rt::Seen& s : muxedSeen) {
        if (s.type == 0) {
            EXPECT_EQ(160, s.width);
        } else {
            EXPECT_EQ(101, s.audioCodec);
        }
    }
}
