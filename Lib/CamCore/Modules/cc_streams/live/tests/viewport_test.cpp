// The in-process "viewport" source: parameters handed on once, frames of the
// wrong kind refused, one producer at a time, and raw pictures that reach a
// raw media stream whole.
#include <gtest/gtest.h>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include "cc_streams/media_source_manager.h"
#include "cc_streams/media_stream_raw.h"
#include "cc_streams/viewport.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {

struct Recorder : device_db::media::Handler {
    void SetStreamParams(const device_db::media::StreamParams& p) override { params.push_back(p); }
    void WriteMedia(const device_db::media::Packet& p) override { packets.push_back({p.type, p.size, p.key_frame}); }
    void NotifyError(const device_db::media::SourceError&) override {}
    struct Seen {
        int32_t type;
        uint64_t size;
        int32_t key;
    };
    std::vector<device_db::media::StreamParams> params;
    std::vector<Seen> packets;
};

boost::shared_ptr<device_db::media::Source> Source(const std::string& url) {
    viewport::Protocol protocol;
    device_db::media::SourceSettings s;
    s.url = url;
    return boost::dynamic_pointer_cast<device_db::media::Source>(protocol.GetService(s));
}
int Caps(const boost::shared_ptr<device_db::media::Source>& s) {
    return dynamic_cast<device_db::media::SourceWithCaps&>(*s).GetCaps();
}
std::shared_ptr<OutFrameStream> Acquire(const boost::shared_ptr<device_db::media::Source>& s) {
    return dynamic_cast<OutFrameStreamSource&>(*s).AcquireOutFrameStream();
}
Frame Raw(const std::vector<uint8_t>& bytes, int w, int h, uint32_t csp) {
    Frame f;
    f.data = bytes.data();
    f.size = bytes.size();
    VideoOutputConvertedParams p;
    p.codec = 32000;
    p.width = w;
    p.height = h;
    p.csp = csp;
    f.params = p;
    return f;
}

}  // namespace

TEST(ViewportTest, CapsFromTheUrl) {
    struct Case {
        const char* url;
        int caps;
    } cases[] = {{"viewport://out", 1}, {"viewport://out?type=raw", 1}, {"viewport://out?type=h264", 0},
                 {"viewport://out?type=RAW", 0}, {"viewport://out?type=", 1}};
    for (const Case& c : cases) EXPECT_EQ(c.caps, Caps(Source(c.url))) << c.url;
    viewport::Protocol protocol;
    EXPECT_EQ(std::vector<std::string>{"viewport"}, protocol.GetNames());
    device_db::event::SourceSettings events;
    EXPECT_FALSE(protocol.GetService(events));
}

TEST(ViewportTest, RawParametersProducersAndRefusals) {
    kvtest::LogCapture log({"stream"});
    auto src = Source("viewport://out");
    auto out = Acquire(src);
    ASSERT_TRUE(out);
    EXPECT_FALSE(Acquire(src));  // one producer at a time
    std::vector<uint8_t> pic(RawFrameSize(RAW_CSP_I420, 640, 480), 1);

    EXPECT_EQ(OutFrameStream::Ok, out->Put(Raw(pic, 640, 480, RAW_CSP_I420)));  // not started: dropped
    auto h = boost::make_shared<Recorder>();
    src->Start(h);
    EXPECT_THROW(src->Start(h), std::runtime_error);
    EXPECT_EQ(OutFrameStream::Ok, out->Put(Raw(pic, 640, 480, RAW_CSP_I420)));
    EXPECT_EQ(OutFrameStream::Ok, out->Put(Raw(pic, 0, 0, 0)));  // invalid: stored parameters hold
    ASSERT_EQ(1u, h->params.size());
    EXPECT_EQ(640, h->params[0].raw_video->width);
    EXPECT_EQ(2u, h->packets.size());

    // Refusals: wrong kind, no parameters, a picture shorter than it claims or empty.
    Frame none;
    EXPECT_EQ(OutFrameStream::BadFrameType, out->Put(none));
    Frame enc = Raw(pic, 640, 480, 0);
    boost::get<VideoOutputConvertedParams>(enc.params).codec = 8;
    EXPECT_EQ(OutFrameStream::BadCodec, out->Put(enc));
    EXPECT_EQ(OutFrameStream::InternalError, out->Put(Raw(std::vector<uint8_t>(pic.size() - 1), 640, 480, RAW_CSP_I420)));
    EXPECT_EQ(OutFrameStream::InternalError, out->Put(Raw({}, 640, 480, RAW_CSP_I420)));
    EXPECT_TRUE(log.Contains("raw picture of 0 bytes refused"));
    EXPECT_EQ(2u, h->packets.size());

    // A new size is handed on again; so is everything after a restart.
    std::vector<uint8_t> odd(RawFrameSize(RAW_CSP_BGRA, 641, 481), 2);
    EXPECT_EQ(OutFrameStream::Ok, out->Put(Raw(odd, 641, 481, RAW_CSP_BGRA)));
    EXPECT_EQ(2u, h->params.size());
    src->Stop();
    auto h2 = boost::make_shared<Recorder>();
    src->Start(h2);
    EXPECT_EQ(OutFrameStream::Ok, out->Put(Raw(odd, 641, 481, RAW_CSP_BGRA)));
    EXPECT_EQ(1u, h2->params.size());

    // A new producer must bring valid parameters; equal ones are not sent again.
    out.reset();
    out = Acquire(src);
    ASSERT_TRUE(out);
    EXPECT_EQ(OutFrameStream::BadCodec, out->Put(Raw(odd, 0, 0, 0)));
    EXPECT_EQ(OutFrameStream::Ok, out->Put(Raw(odd, 641, 481, RAW_CSP_BGRA)));
    EXPECT_EQ(1u, h2->params.size());
    EXPECT_EQ(2u, h2->packets.size());

    // Audio: set-up bytes from the extras, sent once.
    const uint8_t setup[2] = {0x12, 0x10}, sample[4] = {};
    Frame a;
    a.data = sample;
    a.size = 4;
    a.params = AudioParams(10, 44100, 1, 2);
    a.extras.push_back({1, setup, 2});
    EXPECT_EQ(OutFrameStream::Ok, out->Put(a));
    a.extras.clear();
    EXPECT_EQ(OutFrameStream::Ok, out->Put(a));
    ASSERT_EQ(2u, h2->params.size());
    EXPECT_EQ(2u, h2->params[1].audio->config.size());
    a.params = AudioParams(-1, 44100, 1, 2);
    EXPECT_EQ(OutFrameStream::BadCodec, out->Put(a));
    EXPECT_EQ(4u, h2->packets.size());
}

// An encoded viewport source refuses raw pictures and hands its codec on.
TEST(ViewportTest, EncodedSource) {
    auto src = Source("viewport://out?type=h264");
    auto out = Acquire(src);
    auto h = boost::make_shared<Recorder>();
    src->Start(h);
    const st::H264Clip& clip = st::Clip();
    Frame f;
    f.data = clip.frames[0].data();
    f.size = clip.frames[0].size();
    f.flags = 1;
    VideoOutputConvertedParams p;
    p.codec = 8;
    p.width = 320;
    p.height = 240;
    f.params = p;
    EXPECT_EQ(OutFrameStream::Ok, out->Put(f));
    ASSERT_EQ(1u, h->params.size());
    EXPECT_EQ(8, h->params[0].video->codec);
    EXPECT_EQ(1, h->packets[0].key);
    std::vector<uint8_t> pic(16);
    EXPECT_EQ(OutFrameStream::BadCodec, out->Put(Raw(pic, 2, 2, RAW_CSP_BGRA)));
}

// Through the source manager: raw pictures of every kind reach the raw ring.
TEST(ViewportTest, PicturesReachTheRawStream) {
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("core")};
    auto protocols = std::make_shared<device_db::ProtocolManager>();
    protocols->AddProtocol(boost::make_shared<viewport::Protocol>());
    MediaSourceManager sources(bus, protocols, nullptr);
    MediaStreamSettings settings;
    settings.key = StreamKey(utils::StreamId(utils::EntityId(Json::Value(2))), STREAM_QUALITY_HIGH);
    MediaSourceSettings src;
    src.primary.url = "viewport://analytics";
    auto w = sources.AddStreamWithSource(settings, src);
    ASSERT_TRUE(w);
    auto raw = std::dynamic_pointer_cast<MediaStreamRaw>(w->GetStream());
    ASSERT_TRUE(raw);
    auto out = Acquire(w->GetPrimarySource());
    ASSERT_TRUE(out);
    auto client = raw->AddClient();
    w->Start();
    auto ring = raw->GetVideoRawStream();
    VideoRawStream::Position pos;
    ring->Update(pos, false);
    for (uint32_t csp : {RAW_CSP_I420, RAW_CSP_YUY2, RAW_CSP_BGR24, RAW_CSP_BGRA}) {
        for (auto wh : {std::make_pair(640, 480), std::make_pair(641, 481)}) {
            std::vector<uint8_t> bytes(RawFrameSize(csp, wh.first, wh.second));
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i % 251);
            ASSERT_EQ(OutFrameStream::Ok, out->Put(Raw(bytes, wh.first, wh.second, csp)));
            ASSERT_EQ(NewSession, ring->ReadNextFrame(pos, false)) << csp << " " << wh.first;
            EXPECT_EQ(0, std::memcmp(bytes.data(), pos.GetPicture()->GetAddr(), bytes.size()));
            EXPECT_EQ(csp, pos.GetPicture()->GetCsp());
            EXPECT_EQ(uint32_t(wh.first), pos.GetPicture()->width);
        }
    }
    w->Stop();
}
