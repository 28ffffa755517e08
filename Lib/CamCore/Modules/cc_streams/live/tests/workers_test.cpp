// The shared video workers on real media: a decoder checked frame by frame
// against ffmpeg, converters checked by PSNR against the source, both across
// a mid-stream size change, and the pools that share and bound them.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <mediacodec/media_codec.h>
#include <utils/md5.h>
#include <utils/thread.h>
#include <utils/time.h>

#include "cc_streams/media_reader_helper.h"
#include "cc_streams/media_stream_encoded.h"
#include "cc_streams/stream_allocator.h"
#include "cc_streams/stream_format.h"
#include "cc_streams/stream_worker_pools.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {

const utils::StreamId kId(utils::EntityId(Json::Value(1)));
const StreamKey kKey(kId, STREAM_QUALITY_HIGH);

struct Media {
    std::string path;
    st::H264Clip clip;
    std::vector<std::string> md5;  // ffmpeg's framemd5 hashes of the decoded I420 pictures
};

Media MakeMedia(const std::string& name, int w, int h, int frames) {
    Media m;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    m.path = flvtest::Make(name + ".h264", {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25", "-frames:v",
                                            std::to_string(frames), "-c:v", "libx264", "-g", "5", "-bf", "0",
                                            "-threads", "1", "-pix_fmt", "yuv420p", "-f", "h264"});
    m.clip = st::SplitAccessUnits(flvtest::ReadAll(m.path));
    const std::string sums = flvtest::Make(name + ".framemd5", {"-i", m.path, "-pix_fmt", "yuv420p", "-f", "framemd5"});
    std::istringstream in(kvtest::ReadFile(sums));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') m.md5.push_back(line.substr(line.rfind(',') + 2));
    return m;
}

std::string Md5(const uint8_t* data, size_t size) {
    md5_state_t s;
    md5_init(&s);
    md5_append(&s, data, int(size));
    md5_byte_t d[16];
    md5_finish(&s, d);
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

// Reads every picture of a raw ring on a thread of its own.
class PictureCollector {
public:
    explicit PictureCollector(std::shared_ptr<VideoRawStream> ring) : ring_(ring), waiter_(ring) {
        thread_ = std::thread([this] { Run(); });
    }
    ~PictureCollector() {
        waiter_.Cancel();
        thread_.join();
    }
    std::vector<std::string> Sums() {
        std::lock_guard<std::mutex> l(m_);
        return sums_;
    }
    std::vector<std::pair<uint32_t, uint32_t>> Sizes() {
        std::lock_guard<std::mutex> l(m_);
        return sizes_;
    }
    size_t Count() { return Sums().size(); }

private:
    void Run() {
        VideoRawStream::Position pos;
        bool placed = false;
        while (!waiter_.IsCancelled()) {
            waiter_.SubscribeOnNewFrame();
            MoveResult r = placed ? ring_->ReadNextFrame(pos, false) : ring_->Update(pos, false);
            placed = true;
            if (r == NoFrame) {
                waiter_.WaitFor(200);
                continue;
            }
            const auto& p = pos.GetPicture();
            std::lock_guard<std::mutex> l(m_);
            sums_.push_back(Md5(p->GetAddr(), RawFrameSize(p->GetCsp(), p->width, p->height)));
            sizes_.emplace_back(p->width, p->height);
        }
    }
    std::shared_ptr<VideoRawStream> ring_;
    WorkerWaiter waiter_;
    std::mutex m_;
    std::vector<std::string> sums_;
    std::vector<std::pair<uint32_t, uint32_t>> sizes_;
    std::thread thread_;
};

// Gathers the output of an encoded buffer into an Annex-B file.
class OutputCollector {
public:
    explicit OutputCollector(std::shared_ptr<EncodedStream> out) : out_(out), waiter_(out) {
        thread_ = std::thread([this] { Run(); });
    }
    ~OutputCollector() {
        waiter_.Cancel();
        thread_.join();
    }
    size_t Count() {
        std::lock_guard<std::mutex> l(m_);
        return frames_;
    }
    size_t Keys() {
        std::lock_guard<std::mutex> l(m_);
        return keyTimes_.size();
    }
    std::vector<int64_t> KeyTimes() {
        std::lock_guard<std::mutex> l(m_);
        return keyTimes_;
    }
    std::vector<VideoParams> Sessions() {
        std::lock_guard<std::mutex> l(m_);
        return sessions_;
    }
    st::Bytes Bytes() {
        std::lock_guard<std::mutex> l(m_);
        return bytes_;
    }

private:
    void Run() {
        EncodedStream::Position pos;
        bool placed = false;
        while (!waiter_.IsCancelled()) {
            waiter_.SubscribeOnNewFrame();
            MoveResult r = placed ? out_->ReadNextFrame(pos, kVideoFilter) : InvalidPosition;
            if (r == InvalidPosition) r = out_->Update(pos, utils::BufferOffsetMs(100000), kVideoFilter);
            if (r == NoFrame || r == InvalidPosition) {
                waiter_.WaitFor(200);
                continue;
            }
            placed = true;
            auto pin = pos.Lock();
            if (!pin.IsValid()) continue;
            const auto packet = pin.GetData();
            std::lock_guard<std::mutex> l(m_);
            if (r == NewSession) sessions_.push_back(packet.video);
            bytes_.insert(bytes_.end(), packet.data.data, packet.data.data + packet.data.size);
            ++frames_;
            if (packet.data.key) keyTimes_.push_back(packet.data.frameTime);
        }
    }
    std::shared_ptr<EncodedStream> out_;
    WorkerWaiter waiter_;
    std::mutex m_;
    st::Bytes bytes_;
    size_t frames_ = 0;
    std::vector<int64_t> keyTimes_;
    std::vector<VideoParams> sessions_;
    std::thread thread_;
};

// PSNR average of an encoded output against the source scaled to its size.
double Psnr(const std::string& out, const std::string& source, int w, int h, int skip) {
    std::string log;
    const std::string filter = "[1:v]trim=start_frame=" + std::to_string(skip) + ",setpts=PTS-STARTPTS,scale=" +
                               std::to_string(w) + ":" + std::to_string(h) + "[r];[0:v][r]psnr";
    kvtest::Run({kvtest::FindProgram("ffmpeg"), "-hide_banner", "-i", out, "-i", source, "-lavfi", filter, "-f", "null",
                 "-"},
                &log);
    const size_t p = log.find("average:");
    return p == std::string::npos ? 0 : std::stod(log.substr(p + 8));
}

// Holds the thread that writes a buffer in its nth write from now, until
// Release: the step of a turn that the buffer offers after each write (the
// look the turn takes on this thread when it is parked is no write).
class WriterHold {
public:
    WriterHold(std::shared_ptr<StreamDispatcher> buffer, size_t nth)
        : buffer_(std::move(buffer)), turn_(std::make_shared<FrameTurn>(&bell_)), nth_(nth) {
        const std::thread::id own = std::this_thread::get_id();
        turn_->SetStep([this, own] {
            if (std::this_thread::get_id() == own) return FrameTurn::kEmpty;
            std::unique_lock<std::mutex> l(m_);
            if (++writes_ == nth_) {
                held_ = true;
                released_.wait(l, [this] { return release_; });
            }
            return FrameTurn::kEmpty;
        });
        buffer_->AddTurn(turn_);
        turn_->Park();
    }
    ~WriterHold() {
        Release();
        turn_->Close();
        buffer_->RemoveTurn(turn_.get());
    }
    bool Held() {
        std::lock_guard<std::mutex> l(m_);
        return held_;
    }
    void Release() {
        std::lock_guard<std::mutex> l(m_);
        release_ = true;
        released_.notify_all();
    }

private:
    std::shared_ptr<StreamDispatcher> buffer_;
    FrameDoorbell bell_;
    std::shared_ptr<FrameTurn> turn_;
    const size_t nth_;
    std::mutex m_;
    std::condition_variable released_;
    size_t writes_ = 0;
    bool held_ = false, release_ = false;
};

// A viewer's reader: what it is handed last, and the pictures it is told
// its conversion left out, by reason.
class LeftOutViewer : public MediaReaderHelper {
public:
    explicit LeftOutViewer(MediaReaderManager& m) : MediaReaderHelper(m) { name_ = "viewer"; }
    ~LeftOutViewer() override {
        Cancel();
        WaitForFinished();
    }
    std::map<std::string, uint64_t> LeftOut() {
        std::lock_guard<std::mutex> l(m_);
        return leftOut_;
    }
    int64_t LastTime() {
        std::lock_guard<std::mutex> l(m_);
        return last_;
    }

protected:
    bool ContinueAfterParamsChanged(const EncodedStream::Meta&) override { return true; }
    bool CheckFrame(const EncodedStream::Meta&) override { return true; }
    bool PackFrame(const EncodedStream::Packet& p) override {
        std::lock_guard<std::mutex> l(m_);
        last_ = p.data.frameTime;
        return true;
    }
    bool SendFrame() override { return true; }
    void OnPicturesLeftOut(uint64_t count, const std::string& why) override {
        std::lock_guard<std::mutex> l(m_);
        leftOut_[why] += count;
    }

private:
    std::mutex m_;
    int64_t last_ = 0;
    std::map<std::string, uint64_t> leftOut_;
};

struct WorkersTest : ::testing::Test {
    static void SetUpTestSuite() { MediaCodec_Create(nullptr); }
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("core")};
    StreamAllocator allocator;
    std::shared_ptr<EncodedStream> input = std::make_shared<EncodedStream>(
        allocator.GetDispatcherBus(), "s#65536.q#h.t#us", utils::MediaCircularBuffer::Limits{32 << 20, 30});
    StreamDecoderManager decoders;
    StreamConverterManager converters;

    // An H.264 camera of the test clip, added to streams, with the clip's
    // first key frame written; null when it could not be added.
    std::shared_ptr<MediaStreamEncoded> ClipCamera(MediaStreamManager& streams,
                                                   utils::MediaCircularBuffer::Limits limits = {8 << 20, 10}) {
        MediaStream::InitParams p;
        p.key = kKey;
        auto camera =
            std::make_shared<MediaStreamEncoded>(p, allocator.GetDispatcherBus(), limits, false, nullptr, bus);
        if (!streams.AddStream(camera)) return nullptr;
        camera->SetVideoStreamParams(8);
        const st::H264Clip& clip = st::Clip();
        camera->WriteVideoFrame(clip.frames[0].data(), uint32_t(clip.frames[0].size()), true, 1000);
        return camera;
    }

    // Starts viewer on camera converted to out and returns the pipe it reads
    // through (empty when it did not start). The decoder made for the viewer
    // primes itself with the frames written before it, without output: it is
    // made a millisecond later at least.
    MediaReaderManager::Pipe ViewConverted(LeftOutViewer& viewer, PoolTranscoder& transcoder,
                                           MediaStreamEncoded& camera, const VideoOutputConvertedParams& out) {
        const int64_t written = utils::GetMonotonicTimeInMs();
        EXPECT_TRUE(kvtest::WaitUntil([&] { return utils::GetMonotonicTimeInMs() > written; }));
        ConverterInfo info;
        info.key = kKey;
        info.video = out;
        if (!viewer.Run(0, info, false)) return {};
        return transcoder.MakeVideoPipe(&camera, out, ZoomControl(), camera.AddClient(), false);
    }

    // A raw stream of I420 pictures of this size.
    std::shared_ptr<VideoRawStream> RawI420(int32_t width, int32_t height) {
        auto raw = std::make_shared<VideoRawStream>(allocator.GetDispatcherBus(), "raw", VideoRawParams());
        VideoRawParams p;
        p.width = width;
        p.height = height;
        p.csp = RAW_CSP_I420;
        raw->SetVideoParameters(p);
        return raw;
    }

    // H.264 at the source's size, 256 kbit/s, at this rate and key interval.
    static VideoOutputConvertedParams SmallH264(int32_t fps = 25, int32_t gop = 25) {
        VideoOutputConvertedParams out;
        out.codec = 8;
        out.fps = fps;
        out.bitrate = 256;
        out.gop = gop;
        return out;
    }

    // Writes pictures 40 ms apart into a raw ring that a recording keeps
    // (read by hand here, or left unread so that it falls behind), waiting
    // after each until the converter has encoded or skipped it.
    struct HeldUpFeed {
        std::shared_ptr<VideoRawStream> raw;
        std::shared_ptr<VideoStreamConverter> converter;
        uint64_t keeper = 0;
        VideoRawStream::Position kept;
        ThreadsafeFramePool pool;
        size_t written = 0;

        HeldUpFeed(std::shared_ptr<VideoRawStream> r, std::shared_ptr<VideoStreamConverter> c)
            : raw(std::move(r)), converter(std::move(c)), keeper(raw->AddKeeper()) {
            // Pictures enough for what the ring keeps for the recording.
            pool.Init(300, uint32_t(RawFrameSize(RAW_CSP_I420, 160, 120)), raw.get());
        }
        ~HeldUpFeed() { raw->RemoveKeeper(keeper); }
        void Write(size_t n, bool keeperReads) {
            for (size_t i = 0; i < n; ++i) {
                boost::shared_ptr<CFrameBufferBase> pic;
                ASSERT_TRUE(pool.GetFrameBuffer(pic));
                pic->frameTime = 1000 + int64_t(written) * 40;
                pic->writeTime = pic->frameTime;
                raw->WriteVideoFrame(pic, nullptr);
                ++written;
                if (keeperReads) {
                    if (written == 1)
                        ASSERT_EQ(NewSession, raw->Update(kept, true, keeper));
                    else
                        ASSERT_EQ(Moved, raw->ReadNextFrame(kept, true, keeper));
                    kept.DropPicture();
                }
                ASSERT_TRUE(kvtest::WaitUntil(
                    [&] { return converter->GetEncodedCount() + converter->GetSkippedCount() >= written; }))
                    << "picture " << written;
            }
        }
        void CatchUp() {
            while (raw->ReadNextFrame(kept, true, keeper) != NoFrame) kept.DropPicture();
        }
    };

    // Writes frames [from, to); with a count, waits after each frame until
    // the count has grown by one, so that no reader falls 8 pictures behind.
    void Feed(const st::H264Clip& clip, size_t from, size_t to, int64_t& time,
              const std::function<size_t()>& count = nullptr) {
        const size_t base = count ? count() : 0;
        for (size_t i = from; i < to; ++i) {
            ASSERT_TRUE(input->WriteVideoFrame(clip.frames[i].data(), clip.frames[i].size(), clip.keys[i], time, 0));
            time += 40;
            if (count) {
                ASSERT_TRUE(kvtest::WaitUntil([&] { return count() >= base + (i - from) + 1; })) << "frame " << i;
            }
        }
    }
};

}  // namespace

TEST_F(WorkersTest, DecoderMatchesFfmpegAcrossSizeChanges) {
    const Media a = MakeMedia("workers_640x480", 640, 480, 10);
    const Media b = MakeMedia("workers_1280x720", 1280, 720, 10);
    ASSERT_EQ(10u, a.md5.size());
    st::BusRecorder restarts(bus, "vid.restart");
    input->SetVideoStreamParams(8);
    input->SetVideoStreamResolution(Size{640, 480});

    // Frames buffered before the decoder exists prime it without output.
    const int64_t before = utils::GetMonotonicTimeInMs() - 1000;
    for (size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(input->WriteVideoFrame(a.clip.frames[i].data(), a.clip.frames[i].size(), a.clip.keys[i],
                                           int64_t(i) * 40, before));
    auto decoder = decoders.GetVideoDecoder(input, cc_hwaccel::Request(), kKey, allocator.GetDispatcherBus(), nullptr, bus);
    EXPECT_EQ(decoder, decoders.GetVideoDecoder(input, cc_hwaccel::Request(), kKey, allocator.GetDispatcherBus(),
                                                nullptr, bus));
    PictureCollector pictures(decoder->GetInnerStream());
    int64_t time = 120;
    Feed(a.clip, 3, 10, time, [&] { return pictures.Count(); });
    EXPECT_EQ(std::vector<std::string>(a.md5.begin() + 3, a.md5.end()), pictures.Sums());

    // The camera switches to 1280x720 without saying so: the decoder asks for
    // a restart of the stream and outputs nothing.
    Feed(b.clip, 0, 2, time);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return restarts.Count("vid.restart.s#65536.q#h") >= 1; }));
    EXPECT_EQ(7u, pictures.Count());

    // The restarted source announces the size: a new session, a new codec decoder.
    input->SetVideoStreamResolution(Size{1280, 720});
    Feed(b.clip, 0, 10, time, [&] { return pictures.Count(); });
    const std::vector<std::string> sums = pictures.Sums();
    ASSERT_EQ(17u, sums.size());
    EXPECT_EQ(b.md5, std::vector<std::string>(sums.begin() + 7, sums.end()));
    EXPECT_EQ(std::make_pair(1280u, 720u), pictures.Sizes().back());
    EXPECT_FALSE(decoder->IsFailed());
}

TEST_F(WorkersTest, ConvertersFollowTheInputAndKeepQuality) {
    const Media a = MakeMedia("workers_conv_640x480", 640, 480, 30);
    const Media b = MakeMedia("workers_conv_1280x720", 1280, 720, 30);
    input->SetVideoStreamParams(8);
    input->SetVideoStreamResolution(Size{640, 480});
    auto decoder = decoders.GetVideoDecoder(input, cc_hwaccel::Request(), kKey, allocator.GetDispatcherBus(), nullptr, bus);

    VideoOutputConvertedParams small;
    small.codec = 8;
    small.width = 384;
    small.height = 216;
    small.bitrate = 512;
    small.gop = 25;
    VideoOutputConvertedParams same = small;  // the input's own size, at 5 pictures a second
    same.width = same.height = 0;
    same.fps = 5;
    auto scaled = converters.GetVideoConverter(decoder->GetInnerStream(), small, ZoomControl(), cc_hwaccel::Request(),
                                               kKey, allocator.GetDispatcherBus(), nullptr);
    auto follow = converters.GetVideoConverter(decoder->GetInnerStream(), same, ZoomControl(), cc_hwaccel::Request(),
                                               kKey, allocator.GetDispatcherBus(), nullptr);
    ASSERT_TRUE(scaled && follow);
    OutputCollector scaledOut(scaled->GetInnerStream());
    OutputCollector followOut(follow->GetInnerStream());

    int64_t time = 1000;
    auto both = [&] {
        return std::min<size_t>(scaledOut.Count(), follow->GetEncodedCount() + follow->GetSkippedCount());
    };
    Feed(a.clip, 0, a.clip.frames.size(), time, both);
    const st::Bytes first = scaledOut.Bytes();
    const std::string firstPath = flvtest::WorkDir() + "/workers_conv_out_a.h264";
    flvtest::WriteAll(firstPath, first);
    EXPECT_GT(Psnr(firstPath, a.path, 384, 216, 0), 30.0);
    EXPECT_EQ(2u, scaledOut.Keys());  // the first frame, then every 25th
    // 5 pictures a second out of 25: surplus pictures are skipped before any
    // scaling. The second picture kept is the first within half an interval
    // of its slot (1120 ms for 1200 ms), then every fifth.
    EXPECT_EQ(7u, follow->GetEncodedCount());
    EXPECT_EQ(23u, follow->GetSkippedCount());

    // The size change reaches both; only the converter that follows the input changes size.
    input->SetVideoStreamResolution(Size{1280, 720});
    Feed(b.clip, 0, b.clip.frames.size(), time, both);
    const st::Bytes all = scaledOut.Bytes();
    const std::string secondPath = flvtest::WorkDir() + "/workers_conv_out_b.h264";
    flvtest::WriteAll(secondPath, st::Bytes(all.begin() + first.size(), all.end()));
    EXPECT_GT(Psnr(secondPath, b.path, 384, 216, 0), 30.0);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return followOut.Sessions().size() >= 2; }));
    EXPECT_EQ(640, followOut.Sessions().front().width);
    EXPECT_EQ(1280, followOut.Sessions().back().width);
    EXPECT_EQ(384, scaledOut.Sessions().back().width);
    EXPECT_EQ(216, scaledOut.Sessions().back().height);
    EXPECT_FALSE(scaled->IsFailed());
}

TEST(DecoderRateTest, SharedRateLimit) {
    StreamAllocator allocator;
    auto input = std::make_shared<EncodedStream>(allocator.GetDispatcherBus(), "rate",
                                                 utils::MediaCircularBuffer::Limits{1 << 20, 5});
    VideoStreamDecoder d(input, nullptr, cc_hwaccel::Request(), utils::BufferOffsetMs(0), kKey,
                         allocator.GetDispatcherBus(), nullptr);
    struct Step {
        bool add;
        unsigned fps;
        unsigned limit;
    } steps[] = {
        {true, 5, 5},    {true, 10, 10},  {false, 10, 5}, {false, 5, 0},  // {5, 10} -> 10 -> 5 -> none
        {true, 25, 25},  {true, 0, 0},    {false, 7, 0},  {false, 0, 25}, // 0 wins until withdrawn
        {true, 25, 25},  {false, 25, 25}, {false, 25, 0},                 // two holders of one rate
    };
    for (const Step& s : steps) {
        s.add ? d.SetDecodedFps(s.fps) : d.RemoveDecodedFps(s.fps);
        EXPECT_EQ(s.limit, d.GetDecodedFps()) << (s.add ? "+" : "-") << s.fps;
    }
    EXPECT_TRUE(d.SkipFrame(utils::GetMonotonicTimeInMs() - 1000));
    EXPECT_FALSE(d.SkipFrame(utils::GetMonotonicTimeInMs() + 1000));

    VideoStreamDecoder::FpsCounter c;
    EXPECT_FALSE(c.Update(1000));
    for (int64_t t = 1040; t <= 6000; t += 40) EXPECT_FALSE(c.Update(t)) << t;  // 5000 ms exactly: not yet
    EXPECT_TRUE(c.Update(6040));
    EXPECT_NEAR(127 * 1000.0 / 5040, c.GetFps(), 0.01);
}

TEST_F(WorkersTest, ConverterPoolSharesAndBounds) {
    kvtest::LogCapture log({"stream"});
    auto raw = std::make_shared<VideoRawStream>(allocator.GetDispatcherBus(), "raw", VideoRawParams());
    auto get = [&](StreamConverterManager& pool, int w, int h, int fps = 25, int gop = 25, const std::string& tag = "") {
        VideoOutputConvertedParams p;
        p.codec = 8;
        p.width = w;
        p.height = h;
        p.fps = fps;
        p.bitrate = 512;
        p.gop = gop;
        return pool.GetVideoConverter(raw, p, ZoomControl(), cc_hwaccel::Request(), kKey, allocator.GetDispatcherBus(),
                                      nullptr, tag);
    };

    // Outputs that differ only in the key-frame interval share one converter.
    auto a = get(converters, 640, 360, 25, 25);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, get(converters, 640, 360, 25, 50));
    EXPECT_NE(a, get(converters, 640, 360, 15, 25));
    EXPECT_EQ(1u, converters.GetConverterCount());  // the 15 fps one is already gone
    std::weak_ptr<VideoStreamConverter> gone = a;
    a.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(0u, converters.GetConverterCount());

    // A consumer that needs every picture never shares a converter that may
    // lose some; others share one that keeps them.
    VideoOutputConvertedParams out;
    out.codec = 8;
    out.width = 640;
    out.height = 360;
    out.fps = 25;
    out.bitrate = 512;
    auto keeping = [&](bool keep) {
        return converters.GetVideoConverter(raw, out, ZoomControl(), cc_hwaccel::Request(), kKey,
                                            allocator.GetDispatcherBus(), nullptr, "", {}, keep);
    };
    auto viewer = keeping(false);
    auto recording = keeping(true);
    ASSERT_TRUE(viewer && recording);
    EXPECT_NE(viewer, recording);
    EXPECT_EQ(recording, keeping(false));
    EXPECT_EQ(recording, keeping(true));
    viewer.reset();
    EXPECT_EQ(recording, keeping(false));
    recording.reset();
    EXPECT_EQ(0u, converters.GetConverterCount());

    // Requests that cannot or may not be served.
    struct Refused {
        int w, h, fps;
        const char* line;
    } refused[] = {
        {4100, 2160, 25, "CResizer::ComputeOutSize(4100,2160) = false!"},
        {0, 100000, 25, "CResizer::ComputeOutSize(0,100000) = false!"},
        {4, 4, 25, "CResizer::ComputeOutSize(4,4) = false!"},
        {500, 500, 25, "output 500 x 500 at 25 fps, 512 kbit/s is not offered"},
        {640, 360, 7, "output 640 x 360 at 7 fps, 512 kbit/s is not offered"},
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(get(converters, r.w, r.h, r.fps)) << r.line;
        EXPECT_TRUE(log.Contains(r.line)) << r.line;
    }
    EXPECT_EQ(0u, converters.GetConverterCount());
    EXPECT_TRUE(get(converters, 4096, 2160));
    // What the server's own quality presets ask for is offered (the default live request is 24 fps).
    for (const auto& size : std::vector<std::pair<int, int>>{{640, 480}, {384, 288}, {480, 272}, {768, 576},
                                                             {864, 480}, {1152, 864}, {1400, 1050}, {3200, 1800}})
        EXPECT_TRUE(get(converters, size.first, size.second, 24)) << size.first << "x" << size.second;

    // The global cap.
    StreamConverterManager two(2);
    auto c1 = get(two, 320, 240), c2 = get(two, 640, 480);
    ASSERT_TRUE(c1 && c2);
    EXPECT_FALSE(get(two, 1280, 720));
    EXPECT_TRUE(log.Contains("can't create new video converter, all converters is used!"));
    c1.reset();
    EXPECT_TRUE(get(two, 1280, 720));

    // The cap per client: a client asking for many sizes gets 8 converters.
    std::vector<std::shared_ptr<VideoStreamConverter>> held;
    const int sizes[][2] = {{160, 90},  {160, 120}, {176, 144}, {320, 180}, {320, 240},
                            {352, 288}, {384, 216}, {480, 270}, {480, 360}, {640, 360}};
    for (const auto& s : sizes) held.push_back(get(converters, s[0], s[1], 25, 25, "10.0.0.9"));
    EXPECT_EQ(8, std::count_if(held.begin(), held.end(), [](const std::shared_ptr<VideoStreamConverter>& c) { return bool(c); }));
    EXPECT_TRUE(log.Contains("can't create new video converter for 10.0.0.9"));
    EXPECT_TRUE(get(converters, 640, 360, 25, 25, "10.0.0.10"));  // another client is served
    EXPECT_EQ(held[0], get(converters, 160, 90, 25, 25, "10.0.0.9"));  // sharing is never refused
}

// The output rate thins a faster source to the rate and keeps every picture
// of a source at the rate, whatever the jitter of its frame times (MJPEG over
// HTTP stamps pictures with their arrival times).
TEST_F(WorkersTest, ConverterRateKeepsEveryPictureOfASourceAtTheRate) {
    // How late each picture is for its place in the source's rate, repeated:
    // a little, a lot, in a burst (one read that held three pictures), or
    // nine pictures held up by a stall and stamped together. The times never
    // go back, as arrival times do not.
    const std::vector<int64_t> jitter = {0, 1, 0, 15, 0, 3, 2, 30, 70, 30, 0, 19, 5, 0, 39, 0};
    std::vector<int64_t> halfJitter;  // for a source of twice the rate
    for (int64_t late : jitter) halfJitter.push_back(late / 2);
    const std::vector<int64_t> stall = {0, 0, 0, 0, 360, 320, 280, 240, 200, 160, 120, 80, 40, 0, 0, 0};
    struct Case {
        const char* name;
        int fps;             // asked of the converter
        int64_t periodMs;    // of the source
        std::vector<int64_t> late;
        size_t pictures;
        size_t keptMin, keptMax;
    } cases[] = {
        {"25 fps source, jittered", 25, 40, jitter, 96, 96, 96},
        {"25 fps source, stalled", 25, 40, stall, 64, 64, 64},
        {"50 fps source, jittered", 25, 20, halfJitter, 96, 48, 49},
        {"25 fps source at 5 fps", 5, 40, {0}, 100, 20, 21},
        {"no rate asked", 0, 40, stall, 32, 32, 32},
    };
    for (const Case& c : cases) {
        auto raw = RawI420(160, 120);
        VideoOutputConvertedParams out;
        out.codec = 8;
        out.fps = c.fps;
        out.bitrate = 256;
        out.gop = 25;
        auto converter = converters.GetVideoConverter(raw, out, ZoomControl(), cc_hwaccel::Request(), kKey,
                                                      allocator.GetDispatcherBus(), nullptr);
        ASSERT_TRUE(converter) << c.name;
        ThreadsafeFramePool pool;
        pool.Init(16, uint32_t(RawFrameSize(RAW_CSP_I420, 160, 120)), raw.get());
        for (size_t i = 0; i < c.pictures; ++i) {
            boost::shared_ptr<CFrameBufferBase> pic;
            ASSERT_TRUE(pool.GetFrameBuffer(pic)) << c.name;
            pic->frameTime = 1000 + int64_t(i) * c.periodMs + c.late[i % c.late.size()];
            raw->WriteVideoFrame(pic, nullptr);
            // One at a time: the converter never falls behind the ring.
            ASSERT_TRUE(kvtest::WaitUntil(
                [&] { return converter->GetEncodedCount() + converter->GetSkippedCount() >= i + 1; }))
                << c.name << ", picture " << i;
        }
        EXPECT_GE(converter->GetEncodedCount(), c.keptMin) << c.name;
        EXPECT_LE(converter->GetEncodedCount(), c.keptMax) << c.name;
        // Each picture not encoded is one the rate had no room for.
        EXPECT_EQ(c.pictures - converter->GetEncodedCount(), converter->GetLeftOut().surplus) << c.name;
        EXPECT_EQ(0u, converter->GetLeftOut().behind) << c.name;
        EXPECT_FALSE(converter->IsFailed()) << c.name;
    }
}

// A viewer's converter leaves the processor to a recording's converter held
// up on the same machine: while a keeper of the ring is held up (more than
// 8 pictures unread, written over more than a second), the viewer's
// converter encodes one picture a second (by
// the pictures' times) and says so; fewer pictures, never none. Before and
// after, it keeps every picture of a source at its rate.
TEST_F(WorkersTest, ViewersConverterYieldsToAHeldUpRecordingWithFewerPicturesNeverNone) {
    kvtest::LogCapture log({"stream"});
    auto raw = RawI420(160, 120);
    VideoOutputConvertedParams out = SmallH264();
    auto converter = converters.GetVideoConverter(raw, out, ZoomControl(), cc_hwaccel::Request(), kKey,
                                                  allocator.GetDispatcherBus(), nullptr);
    ASSERT_TRUE(converter);
    HeldUpFeed feed(raw, converter);
    feed.Write(25, true);
    EXPECT_EQ(25u, converter->GetEncodedCount()) << "the recording keeps up";
    EXPECT_FALSE(VideoRawStream::KeepersHeldUp());

    // The recording stops reading: a second of pictures, then 4 s of
    // pictures held up.
    feed.Write(25, false);
    EXPECT_EQ(50u, converter->GetEncodedCount());
    feed.Write(100, false);
    EXPECT_TRUE(VideoRawStream::KeepersHeldUp());
    const uint64_t heldUp = converter->GetEncodedCount() - 50;
    EXPECT_GE(heldUp, 3u);
    EXPECT_LE(heldUp, 5u);
    size_t said = 0;
    for (const std::string& line : log.Lines())
        said += line.find("pictures while a recording's converter was behind") != std::string::npos;
    EXPECT_EQ(1u, said) << "once, then at most once a minute";
    // Each picture not encoded is one the converter could not keep up with.
    EXPECT_EQ(150u - converter->GetEncodedCount(), converter->GetLeftOut().behind);
    EXPECT_EQ(0u, converter->GetLeftOut().surplus);

    // It catches up: every picture again.
    feed.CatchUp();
    EXPECT_FALSE(VideoRawStream::KeepersHeldUp());
    const uint64_t before = converter->GetEncodedCount();
    feed.Write(25, true);
    EXPECT_EQ(before + 25, converter->GetEncodedCount());
    EXPECT_FALSE(converter->IsFailed());
}

// A recording's converter runs ten nice steps above the process where the
// process may raise a thread, a viewer's at the process's: on a machine whose
// other programs keep the cores busy, the recording's one thread still gets
// the turns its pictures need. A process that may not says so once.
TEST_F(WorkersTest, ARecordingsConverterRunsAboveTheProcessAndAViewersAtIt) {
    kvtest::LogCapture log({"stream"});
    // The threads of the process at each nice value.
    auto threadsAt = [] {
        std::map<int, int> at;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream in(task.path() / "stat");
            std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::istringstream fields(stat.substr(stat.rfind(')') + 1));
            std::string field;
            for (int i = 0; i < 17 && fields >> field; ++i) {
            }
            if (fields) ++at[std::stoi(field)];
        }
        return at;
    };
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    bool mayRaise = false;
    std::thread([&] { mayRaise = ::setpriority(PRIO_PROCESS, id_t(utils::GetThisThreadId()), nice - 10) == 0; })
        .join();
    const int raisedBefore = threadsAt()[nice - 10];

    auto raw = RawI420(160, 120);
    VideoOutputConvertedParams out = SmallH264();
    // Once a converter has taken a picture, its thread (and its encoder's,
    // if any) are as they stay.
    auto recording = converters.GetVideoConverter(raw, out, ZoomControl(), cc_hwaccel::Request(), kKey,
                                                  allocator.GetDispatcherBus(), nullptr, "", {}, true);
    ASSERT_TRUE(recording);
    HeldUpFeed(raw, recording).Write(1, true);
    const int raised = threadsAt()[nice - 10];
    if (mayRaise)
        EXPECT_GT(raised, raisedBefore);
    else
        EXPECT_EQ(raisedBefore, raised);
    out.fps = 15;  // not shared with the recording's
    auto viewer = converters.GetVideoConverter(raw, out, ZoomControl(), cc_hwaccel::Request(), kKey,
                                               allocator.GetDispatcherBus(), nullptr);
    ASSERT_TRUE(viewer && viewer != recording);
    HeldUpFeed(raw, viewer).Write(1, true);
    EXPECT_EQ(raised, threadsAt()[nice - 10]);
    EXPECT_EQ(!mayRaise, log.Contains("raising it was refused"));
}

// A viewer starts at a key frame. While the viewers' converter encodes a
// picture a second for a held-up recording, a key frame every 50 pictures
// would come every 50 s: its key frames keep their interval in time instead,
// and the encoder's own ones stay as they are while every picture is encoded.
TEST_F(WorkersTest, ViewersConverterKeepsItsKeyIntervalInTimeWhileItSkipsPictures) {
    auto raw = RawI420(160, 120);
    const VideoOutputConvertedParams out = SmallH264(25, 50);  // a key frame every 2 s
    auto converter = converters.GetVideoConverter(raw, out, ZoomControl(), cc_hwaccel::Request(), kKey,
                                                  allocator.GetDispatcherBus(), nullptr);
    ASSERT_TRUE(converter);
    OutputCollector output(converter->GetInnerStream());
    HeldUpFeed feed(raw, converter);
    feed.Write(100, true);  // 4 s, every picture
    ASSERT_TRUE(kvtest::WaitUntil([&] { return output.Count() >= 100; }));
    EXPECT_EQ((std::vector<int64_t>{1000, 3000}), output.KeyTimes()) << "the encoder's own, every 50th picture";

    feed.Write(25, false);  // the recording falls behind: a second before it counts as held up
    feed.Write(300, false);  // 12 s held up
    EXPECT_LE(converter->GetEncodedCount() - 125, 14u) << "a picture a second";
    ASSERT_TRUE(kvtest::WaitUntil([&] { return output.Count() >= converter->GetEncodedCount(); }));
    const std::vector<int64_t> keys = output.KeyTimes();
    ASSERT_GE(keys.size(), 6u) << ::testing::PrintToString(keys) << " encoded " << converter->GetEncodedCount();
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], 2000 + 1000 + 40) << "key frame " << i << " at " << keys[i];
    EXPECT_GE(keys.back(), 1000 + 425 * 40 - 3040);
}

// A worker whose loop failed is replaced at the next request.
TEST_F(WorkersTest, FailedConverterIsReplaced) {
    kvtest::LogCapture log({"stream"});
    auto raw = RawI420(64, 48);
    VideoOutputConvertedParams out;
    out.codec = 12345;  // no encoder for it
    auto c = converters.GetVideoConverter(raw, out, ZoomControl(), cc_hwaccel::Request(), kKey,
                                          allocator.GetDispatcherBus(), nullptr);
    ASSERT_TRUE(c);
    ThreadsafeFramePool pool;
    pool.Init(8, uint32_t(RawFrameSize(RAW_CSP_I420, 64, 48)), raw.get());
    for (int i = 0; i < 2; ++i) {
        boost::shared_ptr<CFrameBufferBase> pic;
        ASSERT_TRUE(pool.GetFrameBuffer(pic));
        pic->frameTime = 1000 + i * 40;
        raw->WriteVideoFrame(pic, nullptr);
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c->IsFailed(); }));
    EXPECT_TRUE(log.Contains("<VideoStreamConverter> [s#65536.q#h], create failed"));
    EXPECT_TRUE(log.Contains("loop stopped with critical error"));
    auto fresh = converters.GetVideoConverter(raw, out, ZoomControl(), cc_hwaccel::Request(), kKey,
                                              allocator.GetDispatcherBus(), nullptr);
    EXPECT_NE(c, fresh);
}

// The reader factory transcodes through the pools: a raw camera through a
// converter, an encoded one through the shared decoder and a converter.
TEST_F(WorkersTest, ReaderFactoryTranscodesThroughThePools) {
    MediaStreamManager streams;
    auto transcoder = std::make_shared<PoolTranscoder>(decoders, converters, bus);
    MediaReaderManager readers(streams, transcoder);
    auto camera = ClipCamera(streams);
    ASSERT_TRUE(camera);
    const st::H264Clip& clip = st::Clip();

    VideoOutputConvertedParams small;
    small.codec = 8;
    small.width = 160;
    small.height = 120;
    small.fps = 10;
    small.bitrate = 256;
    auto reader = readers.GetEncodedReader(kKey, small, boost::none, ZoomControl());
    ASSERT_TRUE(reader);
    EXPECT_EQ(1u, decoders.GetDecoderCount());
    EXPECT_EQ(1u, converters.GetConverterCount());
    OutputCollector out(transcoder->MakeVideoPipe(camera.get(), small, ZoomControl(), camera->AddClient(), false).stream);
    for (size_t i = 1; i < clip.frames.size(); ++i)
        camera->WriteVideoFrame(clip.frames[i].data(), uint32_t(clip.frames[i].size()), clip.keys[i], 1000 + int64_t(i) * 40);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return out.Count() >= 2; }));
    EXPECT_EQ(160, out.Sessions().back().width);
    reader.reset();
    EXPECT_EQ(0u, decoders.GetDecoderCount());
    EXPECT_EQ(0u, converters.GetConverterCount());
}

// A viewer reading through a converter is told of every picture the
// converter left out before the frames it is handed (here those of a 25 fps
// camera beyond the 5 a second it is made at), and of none it did not.
TEST_F(WorkersTest, AViewerIsToldOfEveryPictureItsConversionLeftOut) {
    MediaStreamManager streams;
    auto transcoder = std::make_shared<PoolTranscoder>(decoders, converters, bus);
    MediaReaderManager readers(streams, transcoder);
    auto camera = ClipCamera(streams);
    ASSERT_TRUE(camera);
    const st::H264Clip& clip = st::Clip();
    VideoOutputConvertedParams small;
    small.codec = 8;
    small.width = 160;
    small.height = 120;
    small.fps = 5;
    small.bitrate = 256;
    LeftOutViewer viewer(readers);
    auto converter = std::dynamic_pointer_cast<VideoStreamConverter>(
        ViewConverted(viewer, *transcoder, *camera, small).converter);
    ASSERT_TRUE(converter);

    // Pictures one at a time, on until one is encoded after the 30th: none is
    // left out after the last frame the viewer is handed.
    int64_t time = 1040;
    for (size_t i = 1;; ++i) {
        const size_t f = i % clip.frames.size();
        const uint64_t encoded = converter->GetEncodedCount();
        camera->WriteVideoFrame(clip.frames[f].data(), uint32_t(clip.frames[f].size()), clip.keys[f], time);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return converter->GetEncodedCount() + converter->GetSkippedCount() >= i; }))
            << "picture " << i;
        if (i > 30 && converter->GetEncodedCount() > encoded) break;
        time += 40;
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return viewer.LastTime() == time; }));
    const StreamConverterBase::LeftOut left = converter->GetLeftOut();
    EXPECT_GT(left.surplus, 20u);
    EXPECT_EQ(0u, left.behind);
    EXPECT_EQ((std::map<std::string, uint64_t>{
                  {"the camera sends more pictures a second than its live conversion is made at", left.surplus}}),
              viewer.LeftOut());
}

// The shared decoder that falls behind the camera's buffer goes on at its
// newest key frame: a viewer over it is told of every picture passed over,
// counted exactly by the buffer's video frames (its sound does not count).
TEST_F(WorkersTest, AViewerIsToldOfThePicturesTheDecoderPassedOverWhenItFellBehind) {
    MediaStreamManager streams;
    auto transcoder = std::make_shared<PoolTranscoder>(decoders, converters, bus);
    MediaReaderManager readers(streams, transcoder);
    const st::H264Clip& clip = st::Clip();
    size_t largest = 0;
    for (const st::Bytes& f : clip.frames) largest = std::max(largest, f.size());
    // Room for two of the clip's largest frames.
    const uint64_t room = 2 * largest + 1024;
    auto camera = ClipCamera(streams, {room, 10});
    ASSERT_TRUE(camera);
    VideoOutputConvertedParams out = SmallH264();
    out.width = 160;
    out.height = 120;
    LeftOutViewer viewer(readers);
    const MediaReaderManager::Pipe pipe = ViewConverted(viewer, *transcoder, *camera, out);
    auto converter = std::dynamic_pointer_cast<VideoStreamConverter>(pipe.converter);
    auto decoder = std::dynamic_pointer_cast<VideoStreamDecoder>(pipe.decoder);
    ASSERT_TRUE(converter && decoder);
    // Each frame gives one picture: the decoder is held up with that of frame 10.
    const size_t heldAt = 10;
    WriterHold hold(decoder->GetInnerStream(), heldAt);

    int64_t time = 1000;
    size_t i = 1;
    auto write = [&] {
        const size_t f = i % clip.frames.size();
        time += 40;
        ASSERT_TRUE(camera->WriteVideoFrame(clip.frames[f].data(), uint32_t(clip.frames[f].size()), clip.keys[f], time));
    };
    // The decoder keeps up: one picture at a time.
    for (; i < heldAt; ++i) {
        write();
        ASSERT_TRUE(kvtest::WaitUntil([&] { return converter->GetEncodedCount() + converter->GetSkippedCount() >= i; }))
            << "picture " << i;
    }
    // It is held up, while the frames after it fill the buffer over and
    // over, up to a key frame.
    write();
    ++i;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return hold.Held(); }));
    for (uint64_t after = 0;; ++i) {
        write();
        if (i > heldAt + 1) after += clip.frames[i % clip.frames.size()].size();
        if (after > room && clip.keys[i % clip.frames.size()]) break;
    }
    EXPECT_EQ(0u, decoder->GetLeftOut().behind);
    hold.Release();

    const std::string why = "the live conversion could not keep up with them (the machine is too busy)";
    ASSERT_TRUE(kvtest::WaitUntil([&] { return viewer.LeftOut().count(why) > 0; }));
    const uint64_t passedOver = i - heldAt - 1;
    EXPECT_EQ(passedOver, decoder->GetLeftOut().behind);
    EXPECT_EQ(0u, decoder->GetLeftOut().surplus);
    EXPECT_EQ((std::map<std::string, uint64_t>{{why, passedOver}}), viewer.LeftOut());
    EXPECT_FALSE(decoder->IsFailed());
}
