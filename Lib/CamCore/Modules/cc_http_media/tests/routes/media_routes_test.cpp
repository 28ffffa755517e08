// The media routes on the real HTTP server, read by ffprobe, ffmpeg and curl;
// frames come from a reader that replays an ffmpeg-made stream.
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/make_shared.hpp>
#include <json/reader.h>

#include <cc_http/context.h>
#include <cc_http/listener.h>
#include <cc_http/token_auth.h>
#include <cc_http/url_router.h>
#include <utils/mbus/msgbus.h>
#include <utils/thread_join.h>
#include <utils/time.h>

#include "cc_http_media/archive_handler.h"
#include "cc_http_media/live_fanout.h"
#include "cc_http_media/live_handlers.h"
#include "cc_http_media/media_routes.h"
#include "cc_http_media/recording_handlers.h"
#include "flv_test_util.h"

using namespace cc_http_backend;

namespace {

// Replays packets to its consumer on a thread of its own, as fast as the
// consumer takes them, over and over; `stall` holds every frame back.
// With `paced` it replays at the packets' own rate, as a camera delivers;
// `frames` counts the packets handed over; after `silentAfter` of them the
// camera goes silent. With `soundLater` the sound's parameters come only
// after the first picture went out, those of the view's converted sound (a
// converter that has not delivered yet when the view starts).
class ReplayReader : public MediaReader {
public:
    ReplayReader(MediaReaderConsumer& c, std::shared_ptr<const std::vector<flvtest::Packet>> p, MediaMeta meta,
                 bool stall, int changeAt, bool paced = false, std::shared_ptr<std::atomic<int>> frames = nullptr,
                 int silentAfter = -1, int64_t loopStepMs = 0, std::shared_ptr<std::atomic<uint64_t>> leftOut = nullptr,
                 bool changeCodec = false, bool soundLater = false)
        : consumer_(c), packets_(std::move(p)), meta_(meta), stall_(stall), changeAt_(changeAt), paced_(paced),
          frames_(std::move(frames)), silentAfter_(silentAfter), loopStepMs_(loopStepMs), leftOut_(std::move(leftOut)),
          changeCodec_(changeCodec), soundLater_(soundLater) {}
    ~ReplayReader() override {
        Cancel();
        WaitForFinished();
    }
    bool Run(int64_t, const cc_stream::ConverterInfo& info, bool single) override {
        if (info.key.stream.AsInt() != 1)  // the only camera
            return false;
        sound_ = info.audio;
        running_ = true;
        thread_ = std::thread([this, single] { Loop(single); });
        return true;
    }
    void Cancel() override {
        std::lock_guard<std::mutex> l(m_);
        cancelled_ = true;
        cv_.notify_all();
    }
    void WaitForFinished() override {
        if (thread_.joinable())
            thread_.join();
    }
    bool IsRunning() const override { return running_; }

private:
    bool Cancelled() {
        std::lock_guard<std::mutex> l(m_);
        return cancelled_;
    }
    void WaitCancelled() {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return cancelled_; });
    }
    // False when cancelled first.
    bool WaitUntil(std::chrono::steady_clock::time_point due) {
        std::unique_lock<std::mutex> l(m_);
        return !cv_.wait_until(l, due, [this] { return cancelled_; });
    }
    // The meta with the view's sound as the reader gives it: converted, or the camera's.
    MediaMeta SoundMeta() const {
        MediaMeta m = meta_;
        if (sound_) {
            m.audioCodec = sound_->codec;
            m.sampleRate = sound_->format.sampleRate;
            m.channels = sound_->format.channels;
            m.sampleFormat = int32_t(sound_->format.sampleFormat);
        }
        return m;
    }
    void Loop(bool single) {
        MediaMeta first = meta_;
        if (soundLater_) {
            first.audioCodec = -1;
            first.sampleRate = first.channels = 0;
            first.sampleFormat = 0;
        }
        bool pictureOut = false, soundSaid = !soundLater_;
        if (stall_) {
            WaitCancelled();
        } else if (consumer_.ContinueAfterParamsChanged(first)) {
            // A live camera never ends: the packets come round again, later.
            const int64_t span = packets_->back().ptsMs - packets_->front().ptsMs + 40;
            const auto t0 = std::chrono::steady_clock::now();
            int n = 0;
            int64_t shown = 0;  // the times the packets carry are `offset` on from the pace
            for (int64_t offset = 0; !Cancelled(); offset += span, shown += loopStepMs_) {
                bool stop = false;
                for (const flvtest::Packet& p : *packets_) {
                    if (paced_ && !WaitUntil(t0 + std::chrono::milliseconds(p.ptsMs + offset - packets_->front().ptsMs)))
                        break;
                    if (Cancelled())
                        break;
                    if (n == silentAfter_) {
                        WaitCancelled();
                        break;
                    }
                    if (frames_)
                        ++*frames_;
                    if (n++ == changeAt_) {
                        MediaMeta other = meta_;
                        if (changeCodec_)
                            other.videoCodec = meta_.videoCodec == 8 ? 9 : 8;
                        else
                            other.width /= 2;
                        if (!consumer_.ContinueAfterParamsChanged(other)) {
                            stop = true;
                            break;
                        }
                    }
                    MediaPacket packet{p.data.data(), uint32_t(p.data.size()), p.ptsMs + offset + shown, p.media,
                                       p.key, p.media == 0 ? meta_.width : 0, p.media == 0 ? meta_.height : 0};
                    // As a camera stream's ring hands frames on: in a block
                    // that whoever sends from it after PackFrame keeps. Its
                    // bytes are spoilt when the last holder lets go, so that
                    // a sender that kept none sends garbage.
                    const size_t bytes = p.data.size();
                    packet.block = utils::FrameBlock(new unsigned char[bytes], [bytes](const unsigned char* b) {
                        std::memset(const_cast<unsigned char*>(b), 0xEE, bytes);
                        delete[] b;
                    });
                    std::memcpy(const_cast<unsigned char*>(packet.block.get()), p.data.data(), bytes);
                    packet.data = packet.block.get();
                    // A conversion that cannot keep up: a picture left out
                    // before each one it hands over.
                    if (leftOut_ && p.media == 0) {
                        consumer_.OnPicturesLeftOut(1, "the conversion could not keep up");
                        ++*leftOut_;
                    }
                    if (p.media == 1 && !soundSaid) {
                        if (!pictureOut)
                            continue;  // a view starts at a picture
                        soundSaid = true;
                        if (!consumer_.ContinueAfterParamsChanged(SoundMeta())) {
                            stop = true;
                            break;
                        }
                    }
                    if (!consumer_.CheckFrame(meta_))
                        continue;
                    if (!consumer_.PackFrame(packet) || !consumer_.SendFrame() || single) {
                        stop = true;
                        break;
                    }
                    pictureOut = pictureOut || p.media == 0;
                }
                if (stop)
                    break;
            }
        }
        running_ = false;
    }

    MediaReaderConsumer& consumer_;
    std::shared_ptr<const std::vector<flvtest::Packet>> packets_;
    MediaMeta meta_;
    bool stall_;
    int changeAt_;
    bool paced_;
    std::shared_ptr<std::atomic<int>> frames_;
    int silentAfter_;
    int64_t loopStepMs_;
    std::shared_ptr<std::atomic<uint64_t>> leftOut_;
    bool changeCodec_;
    bool soundLater_;
    boost::optional<cc_stream::AudioOutputEncodedParams> sound_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool cancelled_ = false;
    std::atomic<bool> running_{false};
};

struct Stream {
    std::shared_ptr<std::vector<flvtest::Packet>> packets = std::make_shared<std::vector<flvtest::Packet>>();
    MediaMeta meta;
};

Stream H264Aac() {
    static Stream s = [] {
        Stream out;
        std::string ts = flvtest::Make(
            "live.ts", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100", "-t", "3", "-ac", "2", "-c:v", "libx264", "-bf", "0",
                        "-g", "25", "-c:a", "aac", "-f", "mpegts"});
        *out.packets = flvtest::Demux(ts);
        out.meta = MediaMeta{8, 320, 240, 3, 44100, 2, 8};
        return out;
    }();
    return s;
}

Stream Jpeg() {
    static Stream s = [] {
        Stream out;
        flvtest::Bytes jpg = flvtest::MakeBytes("preview.jpg", {"-f", "lavfi", "-i", "testsrc2=size=640x480",
                                                                "-frames:v", "1", "-f", "mjpeg"});
        out.packets->push_back(flvtest::Packet{0, true, 1000, jpg});
        out.meta = MediaMeta{6, 640, 480, -1, 0, 0, 0};
        return out;
    }();
    return s;
}

// The pictures the views that ended left out, by reason, summed from the
// lines that end them ("... 12 pictures left out (why: 10; other: 2)").
std::map<std::string, uint64_t> ViewsLeftOut(const kvtest::LogCapture& log) {
    std::map<std::string, uint64_t> sum;
    for (const std::string& line : log.Lines()) {
        const size_t open = line.find(" left out (");
        if (open == std::string::npos || line.back() != ')') continue;
        std::string list = line.substr(open + 11, line.size() - open - 12);
        for (size_t at = 0; at < list.size();) {
            size_t end = list.find("; ", at);
            if (end == std::string::npos) end = list.size();
            const std::string item = list.substr(at, end - at);
            const size_t colon = item.rfind(": ");
            if (colon != std::string::npos) sum[item.substr(0, colon)] += std::stoull(item.substr(colon + 2));
            at = end + 2;
        }
    }
    return sum;
}

struct Options;
Options With(Stream s);

struct Options {
    Stream stream;
    bool stall = false;
    // At this packet the picture's width halves, or with changeCodec its codec changes.
    int changeAt = -1;
    bool changeCodec = false;
    // The sound's parameters come after the first picture (see ReplayReader).
    bool soundLater = false;
    unsigned liveLimit = 0;
    int64_t firstFrameTimeoutMs = 15000;
    bool recording = true;
    std::vector<std::string> origins;
    bool paced = false;
    int silentAfter = -1;
    int64_t liveQueueMs = 3000;
    // Viewers of a source beyond which their writes are batched, and the interval.
    unsigned liveBatchViewers = 32;
    int64_t liveWriteIntervalMs = 500;
    // A camera before its first frame: its picture is unknown, and readers
    // refuse it, until the stream has been held this long (its source runs
    // while it has clients); -1: never. Not set: known from the start.
    boost::optional<int64_t> knownAfterHeldMs;
    int64_t streamWaitMs = 10000;
    // The camera's stream is made this long after the server's start (a
    // camera being added); -1: never. With streamGoneFromMs it is there
    // first and goes at that time until then (a camera made anew).
    int64_t streamAfterMs = 0;
    int64_t streamGoneFromMs = -1;
    unsigned fps = 0;  // the camera's rate, as its stream measures it
    // The stream says its sound without the channels until this long after
    // the server's start; -1: never.
    int64_t soundChannelsAfterMs = 0;
    // Pictures the reader's conversion left out (one before each video
    // frame), counted as it reports them; null: none.
    std::shared_ptr<std::atomic<uint64_t>> leftOut;
    // Each time the packets come round again their times move this far
    // besides (a camera whose clock steps).
    int64_t loopStepMs = 0;
    // Holds of the stream now, and taken in all.
    std::shared_ptr<std::atomic<int>> holds = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> holdsTaken = std::make_shared<std::atomic<int>>(0);
    // Readers made and packets they handed over.
    std::shared_ptr<std::atomic<int>> readers = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> frames = std::make_shared<std::atomic<int>>(0);
};

Options With(Stream s) {
    Options o;
    o.stream = std::move(s);
    return o;
}

// The HTTP server with the media routes, on a loopback port.
class MediaServer {
public:
    explicit MediaServer(Options o) : bus_(boost::make_shared<utils::mbus::MsgBus>("media-test")) {
        auto hooks = std::make_shared<MediaHooks>();
        const Stream stream = o.stream;
        hooks->liveLimit = [o] { return o.liveLimit; };
        auto heldSince = std::make_shared<std::atomic<int64_t>>(0);
        auto known = [o, heldSince] {
            const int64_t since = heldSince->load();
            return !o.knownAfterHeldMs || (*o.knownAfterHeldMs >= 0 && since != 0 &&
                                           utils::GetMonotonicTimeInMs() - since >= *o.knownAfterHeldMs);
        };
        const int64_t start = utils::GetMonotonicTimeInMs();
        auto made = [o, start] {
            const int64_t t = utils::GetMonotonicTimeInMs() - start;
            return (o.streamGoneFromMs >= 0 && t < o.streamGoneFromMs) || (o.streamAfterMs >= 0 && t >= o.streamAfterMs);
        };
        if (o.knownAfterHeldMs)
            hooks->holdVideoStream = [o, heldSince, made](const utils::StreamId& camera,
                                                          int quality) -> std::shared_ptr<void> {
                if (camera.AsInt() != 1 || quality != 1 || !made())
                    return nullptr;
                ++*o.holdsTaken;
                if (++*o.holds == 1)
                    heldSince->store(utils::GetMonotonicTimeInMs());
                return std::shared_ptr<void>(o.holds.get(), [o](void*) { --*o.holds; });
            };
        hooks->streamWaitMs = o.streamWaitMs;
        hooks->getVideoStream = [stream, known, o, made, start](const utils::StreamId& camera,
                                                         int quality) -> boost::optional<LiveStreamInfo> {
            if (camera.AsInt() != 1 || quality != 1 || !made())
                return boost::none;
            LiveStreamInfo info;
            info.camera = camera;
            info.fps = o.fps;
            if (known())
                info.lastSavedVideo = cc_stream::VideoParams(stream.meta.videoCodec, int32_t(stream.meta.width),
                                                             int32_t(stream.meta.height));
            const int64_t t = utils::GetMonotonicTimeInMs() - start;
            const bool channels = o.soundChannelsAfterMs >= 0 && t >= o.soundChannelsAfterMs;
            info.audio = cc_stream::AudioParams(stream.meta.audioCodec, stream.meta.sampleRate,
                                                channels ? stream.meta.channels : 0, uint32_t(stream.meta.sampleFormat));
            info.soundOnly = stream.meta.videoCodec == -1 && stream.meta.audioCodec != -1;
            info.connected = true;
            return info;
        };
        hooks->makeReader = [stream, o, known](MediaReaderConsumer& c, const std::string&) {
            if (!known())
                return std::unique_ptr<MediaReader>();
            ++*o.readers;
            return std::unique_ptr<MediaReader>(new ReplayReader(c, stream.packets, stream.meta, o.stall, o.changeAt,
                                                                 o.paced, o.frames, o.silentAfter, o.loopStepMs, o.leftOut,
                                                                 o.changeCodec, o.soundLater));
        };
        hooks->supportedVideoEncoders = [] { return std::set<int>{3, 6, 8}; };
        hooks->supportedAudioEncoders = [] { return std::set<int>{3, 4}; };
        if (o.recording) {
            hooks->eventRecord = [this](const std::string& name, const utils::StreamId& camera, uint32_t ms,
                                        const std::string& replyType, const Json::Value&) {
                std::lock_guard<std::mutex> l(m_);
                records.push_back(name + "|" + std::to_string(camera.AsInt()) + "|" + std::to_string(ms) + "|" + replyType);
            };
            hooks->eventRecordRemove = [this](const std::string& name, const utils::StreamId&) {
                std::lock_guard<std::mutex> l(m_);
                records.push_back("remove " + name);
            };
        }
        hooks->firstFrameTimeoutMs = o.firstFrameTimeoutMs;
        hooks->liveQueueMs = o.liveQueueMs;
        hooks->liveBatchViewers = o.liveBatchViewers;
        hooks->liveWriteIntervalMs = o.liveWriteIntervalMs;
        hooks->maxRecordDurationMs = 60000;
        hooks->maxConcurrentPreviews = 1;
        port_ = kvtest::FreeTcpPort();
        // "self": the page the server itself would serve (the listener
        // refuses every origin not listed before any handler runs).
        for (std::string& origin : o.origins)
            if (origin == "self")
                origin = "http://127.0.0.1:" + std::to_string(port_);
        http_backend::Settings settings;
        settings.port = uint16_t(port_);
        settings.allowedOrigins = o.origins;
        ctx_ = std::make_unique<http_backend::Context>(settings);
        auto l = ctx_->GetListener();
        l->authenticator = TokenAuth("");
        UrlRouter router(bus_);
        AddMediaRoutes(router, hooks, bus_);
        l->httpHandler = router;
        l->Start();
    }
    ~MediaServer() {
        ctx_.reset();
        bus_->Stop();
    }
    std::string Url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port_) + target; }
    int port() const { return port_; }
    std::vector<std::string> Records() {
        std::lock_guard<std::mutex> l(m_);
        return records;
    }
    boost::shared_ptr<utils::mbus::MsgBus> bus() const { return bus_; }

private:
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    int port_ = 0;
    std::unique_ptr<http_backend::Context> ctx_;
    std::mutex m_;
    std::vector<std::string> records;
};

struct Curl {
    int code = 0;
    std::string headers;
    std::string body;
    int exit = -1;  // curl's: 0 for a whole answer, 28 when its time ran out
};

Curl Fetch(const std::string& url, const std::vector<std::string>& extra = {}) {
    kvtest::TempDir dir;
    std::vector<std::string> argv = {"curl", "-s", "--max-time", "20", "-D", dir.file("h"), "-o", dir.file("b")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    std::string out;
    const int exit = kvtest::Run(argv, &out);
    Curl c;
    c.exit = exit;
    c.headers = kvtest::ReadFile(dir.file("h"));
    c.body = kvtest::ReadFile(dir.file("b"));
    if (c.headers.size() > 12)
        c.code = std::stoi(c.headers.substr(9, 3));
    return c;
}

// The video tags of an FLV body that carry a picture (not a configuration).
size_t PicturesOf(const std::string& body) {
    size_t pictures = 0;
    for (auto& t : flvtest::ParseFlv(flvtest::Bytes(body.begin(), body.end())))
        pictures += t.type == 9 && t.body[1] == 1;
    return pictures;
}

// How many sound tags an FLV body has, and how many of them have MP3 flags
// that say other than `channels`.
std::pair<size_t, size_t> Mp3TagsOf(const std::string& body, int channels) {
    size_t sound = 0, other = 0;
    for (auto& t : flvtest::ParseFlv(flvtest::Bytes(body.begin(), body.end())))
        if (t.type == 8) {
            ++sound;
            other += t.body.empty() || t.body[0] != (channels == 2 ? 0x2F : 0x2E);
        }
    return {sound, other};
}

bool HasHeader(const Curl& c, const std::string& line) {
    return c.headers.find(line + "\r\n") != std::string::npos;
}

}  // namespace

TEST(MediaRoutes, GivenALiveCamera_WhenFfmpegReadsFlvLive_ThenItDecodesH264AndAac) {
    MediaServer server(With(H264Aac()));
    std::string out;
    ASSERT_EQ(kvtest::Run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height,channels", "-of",
                           "csv=p=0", server.Url("/flv/live?camera=1&acodec=aac")},
                          &out),
              0)
        << out;
    EXPECT_NE(out.find("h264,320,240"), std::string::npos) << out;
    EXPECT_NE(out.find("aac,2"), std::string::npos) << out;
    ASSERT_EQ(kvtest::Run({"ffmpeg", "-v", "error", "-i", server.Url("/flv/live?camera=1&acodec=aac"), "-frames:v",
                           "50", "-f", "null", "-"},
                          &out),
              0);
    EXPECT_EQ(out, "") << "decode errors";
    EXPECT_TRUE(kvtest::WaitUntil([] { return LiveHandler::ActiveRequests() == 0; }));

    ASSERT_EQ(kvtest::Run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                           server.Url("/flv/live?camera=1&streams=video")},
                          &out),
              0);
    EXPECT_NE(out.find("video"), std::string::npos);
    EXPECT_EQ(out.find("audio"), std::string::npos) << out;
}

TEST(MediaRoutes, GivenBadLiveRequests_ThenStatusesFollowTheArguments) {
    Options o = With(H264Aac());
    o.streamWaitMs = 300;  // for a camera without a stream
    MediaServer server(o);
    struct {
        const char* target;
        int code;
        const char* body;
    } cases[] = {
        {"/flv/live", 400, "'camera' argument not specified."},
        {"/flv/live?camera=abc", 400, "Invalid value for argument 'camera'."},
        {"/flv/live?Camera=1", 400, "'camera' argument not specified."},
        {"/flv/live?camera=7", 404, "camera 7 not found"},
        {"/flv/live?camera=1&x1=20&x2=10", 400, "Incorrect rectangle: 20, 0, 10"},
        {"/flv/live?camera=1&x1=101", 400, "Incorrect percent value: 101, 0, 100"},
        {"/flv/live?camera=1&x1=-5", 400, "Incorrect percent value: -5, 0, 100"},
        {"/preview/live", 400, "'camera' argument not specified."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        Curl r = Fetch(server.Url(c.target));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.body, c.body);
    }
    EXPECT_EQ(Fetch(server.Url("/flv/live?camera=1"), {"-X", "POST"}).code, 405);
}

TEST(MediaRoutes, GivenAStreamThatEnds_ThenTheBodyEndsWithTheLastChunk) {
    // A change of codec ends the body cleanly; so does the duration.
    Options changing = With(H264Aac());
    changing.changeAt = 30;
    changing.changeCodec = true;
    MediaServer server(changing);
    Curl r = Fetch(server.Url("/flv/live?camera=1"));
    EXPECT_EQ(r.code, 200);
    EXPECT_TRUE(HasHeader(r, "Content-Type: video/x-flv"));
    EXPECT_TRUE(HasHeader(r, "Transfer-Encoding: chunked"));
    EXPECT_EQ(r.headers.find("Access-Control-Allow-Origin"), std::string::npos) << "no origin is allowed by default";
    // A body made as it goes claims no byte ranges (ffmpeg seeks back over
    // script tags by asking again from a byte, and would read a new start).
    EXPECT_EQ(r.headers.find("Accept-Ranges"), std::string::npos) << r.headers;
    const size_t video = PicturesOf(r.body);
    EXPECT_GT(video, 5u);
    EXPECT_LT(video, 40u);
}

TEST(MediaRoutes, GivenACameraThatChangesItsPictureSize_ThenTheLiveViewGoesOnWithoutANewReader) {
    Options changing = With(H264Aac());
    changing.changeAt = 30;
    changing.paced = true;
    MediaServer server(changing);
    Curl r = Fetch(server.Url("/flv/live?camera=1&duration=2"));
    EXPECT_EQ(r.code, 200);
    EXPECT_GT(PicturesOf(r.body), 40u) << "the view went on past the change";
    EXPECT_EQ(changing.readers->load(), 1);
}

// The converted sound's parameters reach the view's source after its first
// picture (its converter had not delivered yet): every MP3 tag still says
// the camera's channels, as the stream's metadata does; players take them
// from the tags.
TEST(MediaRoutes, GivenConvertedSoundWhoseParametersComeAfterTheFirstPicture_ThenItsTagsSayTheCamerasChannels) {
    for (uint32_t channels : {2u, 1u}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        Stream camera = H264Aac();
        camera.meta.channels = channels;
        Options o = With(camera);
        o.soundLater = true;
        o.paced = true;
        MediaServer server(o);
        Curl r = Fetch(server.Url("/flv/live?camera=1&acodec=mp3&duration=1"));
        ASSERT_EQ(r.code, 200) << r.body;
        EXPECT_EQ(flvtest::MetaNumber(flvtest::Bytes(r.body.begin(), r.body.end()), "audiochannels"), channels);
        const auto tags = Mp3TagsOf(r.body, int(channels));
        EXPECT_GT(tags.first, 10u);
        EXPECT_EQ(tags.second, 0u) << "MP3 tags whose flags say other channels";
    }
}

// A view asked for before the camera has said its sound's channels waits a
// little for them: its converted sound and metadata have the camera's
// channels; one that never says them is viewed with one.
TEST(MediaRoutes, GivenAViewBeforeTheSoundsChannelsAreKnown_ThenItsConvertedSoundHasTheCamerasChannels) {
    struct Case {
        int64_t channelsAfterMs;
        int said;
    };
    for (const Case& c : {Case{500, 2}, Case{-1, 1}}) {
        SCOPED_TRACE("channels known after " + std::to_string(c.channelsAfterMs) + " ms");
        Options o = With(H264Aac());
        o.soundChannelsAfterMs = c.channelsAfterMs;
        o.paced = true;
        MediaServer server(o);
        Curl r = Fetch(server.Url("/flv/live?camera=1&acodec=mp3&duration=1"));
        ASSERT_EQ(r.code, 200) << r.body;
        EXPECT_EQ(flvtest::MetaNumber(flvtest::Bytes(r.body.begin(), r.body.end()), "audiochannels"), c.said);
        const auto tags = Mp3TagsOf(r.body, c.said);
        EXPECT_GT(tags.first, 10u);
        EXPECT_EQ(tags.second, 0u) << "MP3 tags whose flags say other channels";
    }
}

TEST(MediaRoutes, GivenACameraThatSendsOnlySound_ThenItsLiveViewIsItsSoundWithoutAVideoTrack) {
    Stream sound;
    for (const flvtest::Packet& p : *H264Aac().packets)
        if (p.media == 1)
            sound.packets->push_back(p);
    sound.meta = MediaMeta{-1, 0, 0, 3, 44100, 2, 8};
    Options o = With(sound);
    o.paced = true;
    MediaServer server(o);
    for (const char* target : {"/flv/live?camera=1&acodec=aac&duration=1",
                               "/flv/live?camera=1&acodec=aac&streams=audio&duration=1"}) {
        SCOPED_TRACE(target);
        Curl r = Fetch(server.Url(target));
        ASSERT_EQ(r.code, 200) << r.body;
        ASSERT_GT(r.body.size(), 13u);
        EXPECT_EQ(r.body[4], 4) << "the header says sound and no video";
        size_t audio = 0, video = 0;
        for (auto& t : flvtest::ParseFlv(flvtest::Bytes(r.body.begin(), r.body.end()))) {
            audio += t.type == 8;
            video += t.type == 9;
        }
        EXPECT_GT(audio, 20u);
        EXPECT_EQ(video, 0u);
    }
}

// A camera that sends nothing, and one whose pictures come without a key
// frame (one only at its start, long gone): neither view has anything to
// start at, and the answer says which.
TEST(MediaRoutes, GivenACameraWithoutFramesOrWithoutAKeyFrame_ThenLiveAndPreviewAnswer504) {
    Stream withoutKeys = H264Aac();
    auto packets = std::make_shared<std::vector<flvtest::Packet>>();
    for (const flvtest::Packet& p : *withoutKeys.packets)
        if (!(p.media == 0 && p.key)) packets->push_back(p);
    withoutKeys.packets = packets;
    struct Case {
        Stream stream;
        bool stall;
        const char* answer;
    };
    for (const Case& c : {Case{H264Aac(), true, "No frame from the camera."},
                          Case{withoutKeys, false, "No key frame from the camera."}}) {
        SCOPED_TRACE(c.answer);
        Options o = With(c.stream);
        o.stall = c.stall;
        o.paced = true;
        o.firstFrameTimeoutMs = 1000;
        MediaServer server(o);
        Curl live = Fetch(server.Url("/flv/live?camera=1"));
        EXPECT_EQ(live.code, 504);
        EXPECT_EQ(live.body, c.answer);
        if (c.stall) {
            EXPECT_EQ(Fetch(server.Url("/preview/live?camera=1")).code, 504);
        }
    }
}

// A view asked for just after a start: the camera's stream is there but has
// delivered no frame, and its source starts only once the stream is held.
TEST(MediaRoutes, GivenACameraBeforeItsFirstFrame_ThenLiveAndPreviewWaitForIt) {
    struct {
        const char* name;
        int64_t knownAfterHeldMs;
        int64_t streamWaitMs;
        int code;
    } cases[] = {
        {"the first frame comes within the wait", 300, 10000, 200},
        {"no frame comes", -1, 300, 504},
    };
    for (auto& c : cases) {
        for (bool preview : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (preview ? ", preview" : ", live"));
            Options o = With(preview ? Jpeg() : H264Aac());
            o.knownAfterHeldMs = c.knownAfterHeldMs;
            o.streamWaitMs = c.streamWaitMs;
            MediaServer server(o);
            Curl r = Fetch(server.Url(preview ? "/preview/live?camera=1" : "/flv/live?camera=1&duration=1"));
            EXPECT_EQ(r.code, c.code);
            EXPECT_GT(o.holdsTaken->load(), 0);
            if (c.code != 200) {
                EXPECT_EQ(r.body, "No frame from the camera.");
            } else if (preview) {
                EXPECT_TRUE(HasHeader(r, "Content-Type: image/jpeg"));
                EXPECT_EQ(r.body.size(), Jpeg().packets->at(0).data.size());
            } else {
                auto tags = flvtest::ParseFlv(flvtest::Bytes(r.body.begin(), r.body.end()));
                ASSERT_FALSE(tags.empty());
                size_t keys = 0;
                for (auto& t : tags)
                    keys += t.type == 9 && t.body[0] >> 4 == 1;
                EXPECT_GT(keys, 0u);
            }
            // The holds go with the requests.
            EXPECT_TRUE(kvtest::WaitUntil([&] { return o.holds->load() == 0; }));
        }
    }
}

// A view asked for while its camera is being added, before the camera has
// a stream, or while its stream is made anew: it waits for the stream as
// for a first frame, and a camera whose stream never comes is not there.
TEST(MediaRoutes, GivenACameraWhoseStreamIsNotMadeYet_ThenTheLiveViewWaitsForIt) {
    struct {
        const char* name;
        int64_t streamGoneFromMs, streamAfterMs, knownAfterHeldMs, streamWaitMs;
        int code;
        const char* body;
    } cases[] = {
        {"the stream is made within the wait", -1, 300, 100, 3000, 200, nullptr},
        {"the stream goes while the view waits and comes back", 400, 800, 1000, 3000, 200, nullptr},
        {"the stream never comes", -1, -1, 100, 500, 404, "camera 1 not found"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options o = With(H264Aac());
        o.streamGoneFromMs = c.streamGoneFromMs;
        o.streamAfterMs = c.streamAfterMs;
        o.knownAfterHeldMs = c.knownAfterHeldMs;  // its source starts once the stream is held
        o.streamWaitMs = c.streamWaitMs;
        MediaServer server(o);
        Curl r = Fetch(server.Url("/flv/live?camera=1&duration=1"));
        EXPECT_EQ(r.code, c.code);
        if (c.body) {
            EXPECT_EQ(r.body, c.body);
            continue;
        }
        EXPECT_GT(o.holdsTaken->load(), 0);
        EXPECT_GT(PicturesOf(r.body), 0u);
    }
}

// Batched writes wait for the interval; when the camera goes silent the
// frames queued since the last write still reach the viewer.
TEST(MediaRoutes, GivenBatchedWrites_WhenTheCameraGoesSilent_ThenTheLastFramesStillGoOut) {
    Options o = With(H264Aac());
    o.paced = true;
    o.silentAfter = 40;
    o.liveBatchViewers = 0;
    o.liveWriteIntervalMs = 300;
    size_t sent = 0;
    for (int i = 0; i < o.silentAfter; ++i)
        sent += o.stream.packets->at(size_t(i)).media == 0;
    ASSERT_EQ(o.stream.packets->at(0).media, 0);
    ASSERT_TRUE(o.stream.packets->at(0).key);
    MediaServer server(o);
    Curl live = Fetch(server.Url("/flv/live?camera=1"), {"--max-time", "4"});
    EXPECT_EQ(live.code, 200);
    size_t video = 0;
    for (auto& t : flvtest::ParseFlv(flvtest::Bytes(live.body.begin(), live.body.end())))
        video += t.type == 9 && t.body[1] == 1;
    EXPECT_EQ(video, sent);
}

// A camera whose codec FLV players do not read (H.265) is converted at its
// own rate (the quality table's while it is not known), which the converted
// pictures' parameter sets then say as the stream's metadata does. Every
// picture the conversion leaves out (a machine that cannot keep up) is the
// stream's dropped frame.
TEST(MediaRoutes, GivenAConvertedCamera_ThenItsLiveViewIsMadeAtTheCamerasRate) {
    struct {
        unsigned cameraFps;
        const char* asked;
    } cases[] = {{30, "fps = 30, gop = 60"}, {0, "fps = 25, gop = 50"}, {15, "fps = 15, gop = 30"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.cameraFps);
        kvtest::LogCapture log({"ccdll.httpbackend"});
        Stream hevc = H264Aac();
        hevc.meta.videoCodec = 9;
        hevc.meta.width = 1920;
        hevc.meta.height = 1080;
        Options o = With(hevc);
        o.fps = c.cameraFps;
        MediaServer server(o);
        Fetch(server.Url("/flv/live?camera=1&duration=1"));
        EXPECT_EQ(log.Count(c.asked), 1u) << ::testing::PrintToString(log.Lines());
    }

    Stream hevc = H264Aac();
    hevc.meta.videoCodec = 9;
    Options o = With(hevc);
    o.leftOut = std::make_shared<std::atomic<uint64_t>>(0);
    kvtest::LogCapture log;
    {
        MediaServer server(o);
        EXPECT_EQ(Fetch(server.Url("/flv/live?camera=1&duration=1")).code, 200);
    }  // its reader has ended: no picture is left out after this
    EXPECT_GT(o.leftOut->load(), 0u);
    EXPECT_EQ(ViewsLeftOut(log)["the conversion could not keep up"], o.leftOut->load())
        << ::testing::PrintToString(log.Lines());
}

TEST(MediaRoutes, GivenTheLiveLimit_ThenTheNextViewerGets429) {
    Options o = With(H264Aac());
    o.stall = true;
    o.liveLimit = 1;
    MediaServer server(o);
    kvtest::Process viewer({"curl", "-s", "-o", "/dev/null", server.Url("/flv/live?camera=1")});
    ASSERT_TRUE(kvtest::WaitUntil([] { return LiveHandler::ActiveRequests() == 1; }));
    Curl second = Fetch(server.Url("/flv/live?camera=1"));
    EXPECT_EQ(second.code, 429);
    EXPECT_EQ(second.body, "Limit of active connections reached. Raise localView.liveLimit.");
    viewer.Stop();
    EXPECT_TRUE(kvtest::WaitUntil([] { return LiveHandler::ActiveRequests() == 0; }));
}

namespace {

// About 1.8 MB/s: a viewer that stops reading fills the socket buffers
// between it and the server (some 3 MB on loopback) within two seconds.
Stream H264AacLarge() {
    static Stream s = [] {
        Stream out;
        std::string ts = flvtest::Make(
            "live-large.ts", {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=44100", "-t", "4", "-ac", "2", "-c:v", "libx264",
                              "-preset", "ultrafast", "-qp", "4", "-bf", "0", "-g", "25", "-c:a", "aac", "-f", "mpegts"});
        *out.packets = flvtest::Demux(ts);
        out.meta = MediaMeta{8, 1280, 720, 3, 44100, 2, 8};
        return out;
    }();
    return s;
}

// A "/flv/live" viewer on a plain non-blocking socket, read only while
// `reading`.
struct RawViewer {
    RawViewer(int port, const std::string& target) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        connected = connected && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~RawViewer() { ::close(fd); }
    RawViewer(const RawViewer&) = delete;
    RawViewer& operator=(const RawViewer&) = delete;

    void ReadSome() {
        char buf[65536];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0)
            in.append(buf, size_t(n));
    }
    // The status line's code, and the body of the whole chunks received.
    int Status() const { return in.size() > 12 ? std::atoi(in.c_str() + 9) : 0; }
    flvtest::Bytes Body() const {
        flvtest::Bytes body;
        size_t p = in.find("\r\n\r\n");
        if (p == std::string::npos)
            return body;
        for (p += 4; p < in.size();) {
            const size_t eol = in.find("\r\n", p);
            if (eol == std::string::npos)
                break;
            const size_t size = std::stoul(in.substr(p, eol - p), nullptr, 16);
            if (size == 0 || eol + 2 + size + 2 > in.size())
                break;
            body.insert(body.end(), in.begin() + long(eol + 2), in.begin() + long(eol + 2 + size));
            p = eol + 2 + size + 2;
        }
        return body;
    }

    int fd = -1;
    bool connected = false;
    bool reading = true;
    std::string in;
};

// A raw viewer of target, kept in viewers and listed in all; false when it
// could not connect.
bool JoinViewer(int port, const std::string& target, std::vector<std::unique_ptr<RawViewer>>* viewers,
                std::vector<RawViewer*>* all) {
    viewers->emplace_back(new RawViewer(port, target));
    all->push_back(viewers->back().get());
    return viewers->back()->connected;
}

// Reads what the reading viewers get, for a while, or until done (looked
// at every 100 ms) holds; false when the time ran out first. The time
// stretches with the time scale only when there is a condition to wait for.
bool Pump(const std::vector<RawViewer*>& viewers, std::chrono::milliseconds period,
          const std::function<bool()>& done = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + (done ? kvtest::Scaled(period) : period);
    std::vector<pollfd> fds;
    std::vector<RawViewer*> which;
    for (RawViewer* v : viewers)
        if (v->reading) {
            fds.push_back(pollfd{v->fd, POLLIN, 0});
            which.push_back(v);
        }
    auto looked = start;
    while (std::chrono::steady_clock::now() < end) {
        if (done && std::chrono::steady_clock::now() - looked >= std::chrono::milliseconds(100)) {
            if (done())
                return true;
            looked = std::chrono::steady_clock::now();
        }
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents)
                which[i]->ReadSome();
    }
    return !done || done();
}

// Video tags of a viewer's body: (time, key frame, decoder configuration).
struct VideoTag {
    uint32_t time;
    bool key;
    bool config;
};
// A body still short of its FLV header (a viewer whose first bytes are on
// the way) has no tags yet.
std::vector<VideoTag> VideoTags(const flvtest::Bytes& body) {
    std::vector<VideoTag> out;
    if (body.size() < 13) return out;
    for (const flvtest::FlvTag& t : flvtest::ParseFlv(body))
        if (t.type == 9 && t.body.size() > 1)
            out.push_back(VideoTag{t.time, (t.body[0] >> 4) == 1, t.body[1] == 0});
    return out;
}

}  // namespace

TEST(MediaRoutes, GivenManyViewersOfOneCamera_ThenOneReaderFeedsThemAndEachGetsItsOwnStart) {
    Options o = With(H264Aac());
    o.paced = true;
    MediaServer server(o);
    std::vector<std::unique_ptr<RawViewer>> viewers;
    std::vector<RawViewer*> all;
    for (int i = 0; i < 200; ++i) {
        // Also "streams=video" viewers of the same source: one reader for all.
        ASSERT_TRUE(JoinViewer(server.port(), i % 10 ? "/flv/live?camera=1" : "/flv/live?camera=1&streams=video",
                               &viewers, &all));
    }
    // Until every viewer has had a second of video at least (at the
    // camera's pace, a little over a second; longer on a loaded machine).
    Pump(all, std::chrono::seconds(30), [&] {
        if (LiveHandler::ActiveRequests() != 200)
            return false;
        for (const auto& v : viewers)
            if (VideoTags(v->Body()).size() < 25)
                return false;
        return true;
    });
    EXPECT_EQ(*o.readers, 1);
    EXPECT_EQ(LiveHandler::ActiveRequests(), 200);
    for (size_t i = 0; i < viewers.size(); ++i) {
        SCOPED_TRACE(i);
        const RawViewer& v = *viewers[i];
        ASSERT_EQ(v.Status(), 200);
        const flvtest::Bytes body = v.Body();
        ASSERT_GT(body.size(), 13u);
        EXPECT_EQ(body[4], i % 10 ? 5 : 1) << "FLV header flags";
        const std::vector<VideoTag> video = VideoTags(body);
        ASSERT_GE(video.size(), 25u) << "a second of video at least";
        // Its own start: the decoder configuration and a key frame at time 0.
        EXPECT_TRUE(video[0].config);
        EXPECT_EQ(video[0].time, 0u);
        EXPECT_TRUE(video[1].key);
        EXPECT_EQ(video[1].time, 0u);
        for (size_t k = 2; k < video.size(); ++k) {
            ASSERT_GT(video[k].time, video[k - 1].time);
            ASSERT_LT(video[k].time - video[k - 1].time, 100u) << "no frame lost";
        }
    }
    viewers.clear();
    EXPECT_TRUE(kvtest::WaitUntil([] { return LiveHandler::ActiveRequests() == 0; }));
    EXPECT_TRUE(kvtest::WaitUntil([] { return LiveSource::SourceCount() == 0; }));
}

// A paced camera with sound whose viewers are batched and written to every
// 120 ms, of whatever number.
Options BatchedEvery120Ms() {
    Options o = With(H264Aac());
    o.paced = true;
    o.liveBatchViewers = 0;
    o.liveWriteIntervalMs = 120;
    return o;
}

bool EachHasPictures(const std::vector<std::unique_ptr<RawViewer>>& viewers, size_t pictures) {
    for (const auto& v : viewers)
        if (VideoTags(v->Body()).size() < pictures) return false;
    return true;
}

// The times of a body's AAC frames (not its AAC header).
std::vector<uint32_t> SoundTimes(const flvtest::Bytes& body) {
    std::vector<uint32_t> sound;
    for (const flvtest::FlvTag& t : flvtest::ParseFlv(body))
        if (t.type == 8 && t.body.size() > 1 && t.body[1] == 1) sound.push_back(t.time);
    return sound;
}

// Batched viewers get the frames that came between two writes at the next
// one; those that join meanwhile get each picture and each sound once, in
// order, like the others.
TEST(MediaRoutes, GivenBatchedViewersJoiningBetweenWrites_ThenEachGetsEveryFrameOnceInOrder) {
    Options o = BatchedEvery120Ms();
    MediaServer server(o);
    std::vector<std::unique_ptr<RawViewer>> viewers;
    std::vector<RawViewer*> all;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(JoinViewer(server.port(), "/flv/live?camera=1&acodec=aac", &viewers, &all));
        Pump(all, std::chrono::milliseconds(50));  // joins fall at all points of the interval
    }
    Pump(all, std::chrono::seconds(30), [&] { return EachHasPictures(viewers, 40); });
    EXPECT_EQ(*o.readers, 1);
    for (size_t i = 0; i < viewers.size(); ++i) {
        SCOPED_TRACE(i);
        const flvtest::Bytes body = viewers[i]->Body();
        const std::vector<VideoTag> video = VideoTags(body);
        ASSERT_GE(video.size(), 40u);
        for (size_t k = 2; k < video.size(); ++k) {
            ASSERT_GT(video[k].time, video[k - 1].time);
            ASSERT_LT(video[k].time - video[k - 1].time, 100u) << "no frame lost";
        }
        const std::vector<uint32_t> sound = SoundTimes(body);
        ASSERT_GT(sound.size(), 40u);
        for (size_t k = 1; k < sound.size(); ++k) {
            ASSERT_GT(sound[k], sound[k - 1]);
            ASSERT_LT(sound[k] - sound[k - 1], 100u) << "no sound lost";
        }
    }
}

// Batched viewers that started at different key frames have different time
// bases, and each one's tags are timed from its own start: the same frame
// carries, in every body, its camera time less that viewer's start
// (metadataPosition). Two of them join each group a little apart, between
// writes, while packets wait for the next write: those a newcomer got with
// its start it does not get again, and none is lost to the others.
TEST(MediaRoutes, GivenBatchedViewersStartedAtDifferentKeyFrames_ThenEachTimesItsFramesFromItsOwnStart) {
    Options o = BatchedEvery120Ms();
    MediaServer server(o);
    std::vector<std::unique_ptr<RawViewer>> viewers;
    std::vector<RawViewer*> all;
    auto keys = [](const RawViewer& v) {
        size_t n = 0;
        for (const VideoTag& t : VideoTags(v.Body()))
            n += t.key && !t.config;
        return n;
    };
    for (int group = 0; group < 4; ++group) {
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(JoinViewer(server.port(), "/flv/live?camera=1&acodec=aac", &viewers, &all));
            Pump(all, std::chrono::milliseconds(50));
        }
        // The next two join once a key frame more has come: a later group.
        const RawViewer& last = *all.back();
        ASSERT_TRUE(Pump(all, std::chrono::seconds(30), [&] { return keys(last) >= 2; }));
    }
    ASSERT_TRUE(Pump(all, std::chrono::seconds(30), [&] { return EachHasPictures(viewers, 40); }));
    EXPECT_EQ(*o.readers, 1);
    // The camera times of the first viewer's pictures: every other viewer's
    // come from them.
    std::set<double> cameraTimes;
    std::set<double> starts;
    for (size_t i = 0; i < viewers.size(); ++i) {
        SCOPED_TRACE(i);
        const flvtest::Bytes body = viewers[i]->Body();
        const double start = flvtest::MetaNumber(body, "metadataPosition");
        ASSERT_FALSE(std::isnan(start));
        starts.insert(start);
        const std::vector<VideoTag> video = VideoTags(body);
        ASSERT_GE(video.size(), 40u);
        EXPECT_TRUE(video[0].config);
        EXPECT_EQ(video[0].time, 0u);
        EXPECT_TRUE(video[1].key);
        EXPECT_EQ(video[1].time, 0u);
        for (size_t k = 2; k < video.size(); ++k) {
            ASSERT_GT(video[k].time, video[k - 1].time) << "each picture once, in order";
            ASSERT_LT(video[k].time - video[k - 1].time, 100u) << "no frame lost";
        }
        for (size_t k = 1; k < video.size(); ++k) {
            const double at = start + video[k].time;
            if (i == 0) {
                cameraTimes.insert(at);
            } else if (at <= *cameraTimes.rbegin()) {
                ASSERT_EQ(cameraTimes.count(at), 1u) << "picture " << k << " at " << video[k].time
                                                     << " ms is at no camera time of the first viewer's";
            }
        }
        const std::vector<uint32_t> sound = SoundTimes(body);
        ASSERT_GT(sound.size(), 40u);
        EXPECT_LT(sound[0], 100u) << "sound timed from the viewer's start";
        for (size_t k = 1; k < sound.size(); ++k) {
            ASSERT_GT(sound[k], sound[k - 1]) << "each sound once, in order";
            ASSERT_LT(sound[k] - sound[k - 1], 100u) << "no sound lost";
        }
    }
    EXPECT_GE(starts.size(), 4u) << "viewers of four groups, four time bases";
}

// Batched viewers that joined at all points of the interval write on one
// beat: the bytes of all of them arrive together, once an interval, and not
// in as many bursts as there were join times.
TEST(MediaRoutes, GivenBatchedViewersJoinedAtDifferentTimes_ThenTheirWritesGoOutTogether) {
    Options o = With(H264Aac());
    o.paced = true;
    o.liveBatchViewers = 0;
    o.liveWriteIntervalMs = 300;
    MediaServer server(o);
    std::vector<std::unique_ptr<RawViewer>> viewers;
    std::vector<RawViewer*> all;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(JoinViewer(server.port(), "/flv/live?camera=1", &viewers, &all));
        Pump(all, std::chrono::milliseconds(100));  // joins 100 ms apart: three points of the interval
    }
    ASSERT_TRUE(Pump(all, std::chrono::seconds(30), [&] {
        for (const auto& v : viewers)
            if (VideoTags(v->Body()).size() < 10)
                return false;
        return true;
    }));
    // The ms at which any viewer read bytes, for 3 s (ten intervals).
    std::vector<pollfd> fds;
    for (RawViewer* v : all)
        fds.push_back(pollfd{v->fd, POLLIN, 0});
    std::vector<int64_t> reads;
    const int64_t start = utils::GetMonotonicTimeInMs();
    while (utils::GetMonotonicTimeInMs() - start < 3000) {
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents) {
                const size_t before = all[i]->in.size();
                all[i]->ReadSome();
                if (all[i]->in.size() > before)
                    reads.push_back(utils::GetMonotonicTimeInMs());
            }
    }
    ASSERT_GT(reads.size(), 20u);
    // Where in the interval the reads fall: one write pass for all puts
    // nearly all of them in one short stretch of it; a pass for each of the
    // three join times spreads them over three.
    size_t most = 0;
    for (int64_t from = 0; from < 300; from += 10) {
        size_t in = 0;
        for (int64_t t : reads)
            in += (t - start - from + 300) % 300 < 60;
        most = std::max(most, in);
    }
    EXPECT_GE(double(most), 0.75 * double(reads.size()))
        << most << " of " << reads.size() << " reads within 60 ms of the interval: the viewers write at their own times";
}

TEST(MediaRoutes, GivenASlowViewer_ThenOnlyItLosesFramesUpToAKeyFrame) {
    kvtest::LogCapture log({"ccdll.httpbackend"});
    Options o = With(H264AacLarge());
    o.paced = true;
    o.liveQueueMs = 500;
    auto server = std::make_unique<MediaServer>(o);
    RawViewer fast(server->port(), "/flv/live?camera=1&acodec=aac");
    RawViewer slow(server->port(), "/flv/live?camera=1&acodec=aac");
    // The slow viewer does not read for a while; the camera and the other
    // viewer go on meanwhile.
    // Four seconds at least, far more than the slow viewer's queue (half a
    // second) and socket buffers hold; the reader, which makes 25 frames
    // and 43 audio packets a second, and the other viewer go on at their
    // pace meanwhile (on a loaded machine it takes them longer).
    slow.reading = false;
    Pump({&fast, &slow}, std::chrono::milliseconds(4000));
    Pump({&fast, &slow}, std::chrono::seconds(30),
         [&] { return *o.frames > 200 && VideoTags(fast.Body()).size() >= 70u; });
    EXPECT_GT(*o.frames, 200) << "the reader keeps its pace (25 frames and 43 audio packets a second)";
    EXPECT_GE(VideoTags(fast.Body()).size(), 70u) << "the other viewer keeps its pace (from its first key frame)";

    slow.reading = true;
    Pump({&fast, &slow}, std::chrono::milliseconds(2500));
    const flvtest::Bytes body = slow.Body();
    const std::vector<VideoTag> video = VideoTags(body);
    int gaps = 0;
    uint64_t missed = 0;  // pictures of 40 ms each in the gaps
    for (size_t k = 1; k < video.size(); ++k)
        if (video[k].time - video[k - 1].time > 200) {
            ++gaps;
            missed += uint64_t(std::llround(double(video[k].time - video[k - 1].time) / 40)) - 1;
            EXPECT_TRUE(video[k].key) << "resumes at a key frame, at " << video[k].time;
        }
    EXPECT_GE(gaps, 1) << "the slow viewer lost frames";
    // Its end says every picture it missed, those passed over on the way to
    // the key frame too (and any left out after its last read).
    server.reset();
    const uint64_t said = ViewsLeftOut(log)["the viewer was too slow for them, it skips to the next key frame"];
    EXPECT_GE(said, missed) << ::testing::PrintToString(log.Lines());
    // What it got decodes.
    kvtest::TempDir dir;
    flvtest::WriteAll(dir.file("slow.flv"), body);
    std::string out;
    EXPECT_EQ(kvtest::Run({"ffmpeg", "-v", "error", "-i", dir.file("slow.flv"), "-f", "null", "-"}, &out), 0);
    EXPECT_EQ(out, "") << "decode errors";
}

// Ten viewers of a camera whose times go a minute back each time its
// packets come round: one line says so, not one a viewer each time; the
// frames the live stream cannot take are the view's own count.
TEST(MediaRoutes, GivenTenViewersOfACameraWhoseTimesGoBack_ThenTheLogHasTheLimitsLines) {
    kvtest::LogCapture log({"ccdll.httpbackend"});
    Options o = With(H264Aac());
    o.paced = true;
    o.loopStepMs = -60000 - 3000;
    {
        MediaServer server(o);
        std::vector<std::unique_ptr<RawViewer>> viewers;
        std::vector<RawViewer*> all;
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(JoinViewer(server.port(), "/flv/live?camera=1", &viewers, &all));
        }
        // Two rounds at least after the viewers started: two steps back.
        Pump(all, std::chrono::seconds(30), [&] { return *o.frames > 3 * 75 + 3 * 130; });
        EXPECT_GT(*o.frames, 3 * 75 + 3 * 130);
        EXPECT_LE(log.Count(" jumped -"), 1u) << ::testing::PrintToString(log.Lines());
        EXPECT_GE(log.Count(" jumped -"), 1u);
    }  // the views have ended and said what they left out
    EXPECT_GT(ViewsLeftOut(log)["its time went back in the live stream"], 0u) << ::testing::PrintToString(log.Lines());
}

TEST(MediaRoutes, GivenPreviewRequests_ThenAJpegOrTheDefaultPicture) {
    Options o = With(Jpeg());
    o.origins = {"self"};
    MediaServer server(o);
    const std::string self = server.Url("");
    Curl jpeg = Fetch(server.Url("/preview/live?camera=1"), {"-H", "Origin: " + self});
    EXPECT_EQ(jpeg.code, 200);
    EXPECT_TRUE(HasHeader(jpeg, "Content-Type: image/jpeg"));
    EXPECT_TRUE(HasHeader(jpeg, "Access-Control-Allow-Origin: " + self));
    EXPECT_TRUE(HasHeader(jpeg, "Pragma: no-cache"));
    EXPECT_EQ(jpeg.body.size(), Jpeg().packets->at(0).data.size());
    // Answered, it holds no place among the previews at once (one here),
    // though its handler may not have ended yet: the next is served.
    EXPECT_EQ(0, cc_http_backend::LivePreviewHandler::ActivePreviews());

    Curl gif = Fetch(server.Url("/preview/live?camera=5"));
    EXPECT_EQ(gif.code, 200);
    EXPECT_TRUE(HasHeader(gif, "Content-Type: image/gif"));
    EXPECT_EQ(gif.headers.find("Access-Control-Allow-Origin"), std::string::npos);
    EXPECT_EQ(flvtest::Bytes(gif.body.begin(), gif.body.end()), kDefaultPreview);
    EXPECT_EQ(gif.body.substr(0, 6), "GIF89a");
}

TEST(MediaRoutes, GivenRecordingRequests_ThenIdsComeFromTheServerAndMessagesGoOnTheBus) {
    MediaServer server(With(H264Aac()));
    std::mutex m;
    std::vector<Json::Value> messages;
    std::vector<std::string> types;
    auto sub = server.bus()->Subscribe(
        utils::mbus::SbsParams("orv.archive.record.*", "", [&](const boost::shared_ptr<utils::mbus::Msg>& msg) {
            std::lock_guard<std::mutex> l(m);
            types.push_back(std::string(msg->GetType()));
            messages.push_back(msg->GetJsonDataCopy());
            return utils::mbus::kKeepSubscription;
        }, utils::mbus::SbsParams::kOwnContext),
        true);

    Curl start = Fetch(server.Url("/archive/record_start?camera=2&duration=30000"),
                       {"-X", "POST", "-H", "Content-Type: application/json", "--data", "{\"note\":\"door\"}"});
    ASSERT_EQ(start.code, 200);
    Json::Value reply;
    ASSERT_TRUE(Json::Reader().parse(start.body, reply));
    const std::string id = reply["record_id"].asString();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(start.body.back(), '\n');
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> l(m);
        return !messages.empty();
    }));
    {
        std::lock_guard<std::mutex> l(m);
        EXPECT_EQ(types[0], "orv.archive.record.start.s#2");
        EXPECT_EQ(messages[0]["chain_id"].asString(), id);
        EXPECT_EQ(messages[0]["event_data"]["note"].asString(), "door");
        EXPECT_EQ(messages[0]["camera"].asInt(), 2);
    }
    EXPECT_EQ(server.Records().at(0), "archive_record#" + id + "|2|30000|orv.archive.record.commit.s#2");

    struct {
        std::vector<std::string> args;
        std::string target;
        int code;
    } cases[] = {
        {{}, "/archive/record_start?camera=2", 405},
        {{"-X", "POST", "--data", "a=1"}, "/archive/record_start?camera=2", 415},
        {{"-X", "POST", "-H", "Content-Type: application/json", "--data", "{oops"}, "/archive/record_start?camera=2", 400},
        {{"-X", "POST"}, "/archive/record_start?camera=2&duration=-5", 400},
        {{"-X", "POST"}, "/archive/record_commit?camera=2&recordId=not-issued-here", 404},
        {{"-X", "POST"}, "/archive/record_meta_add?camera=3&recordId=" + id, 404},
        {{}, "/cmd/archive/record?camera=2&duration=10000", 405},
        {{"-X", "POST"}, "/cmd/archive/record?camera=2", 400},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(Fetch(server.Url(c.target), c.args).code, c.code);
    }

    Curl meta = Fetch(server.Url("/archive/record_meta_add?camera=2&recordId=" + id),
                      {"-X", "POST", "-H", "Content-Type: application/json", "--data", "{\"plate\":\"AB123\"}"});
    EXPECT_EQ(meta.code, 200);
    Curl commit = Fetch(server.Url("/archive/record_commit?camera=2&recordId=" + id), {"-X", "POST"});
    EXPECT_EQ(commit.code, 200);
    EXPECT_EQ(commit.body, "null\n");
    EXPECT_EQ(Fetch(server.Url("/archive/record_commit?camera=2&recordId=" + id), {"-X", "POST"}).code, 404)
        << "a committed id is forgotten";
    EXPECT_EQ(server.Records().back(), "remove archive_record#" + id);

    // An endless or overlong recording is capped at the configured length.
    Fetch(server.Url("/archive/record_start?camera=4"), {"-X", "POST"});
    EXPECT_NE(server.Records().back().find("|4|60000|"), std::string::npos);

    const long long before = utils::GetLocalTimeInMs();
    Curl cmd = Fetch(server.Url("/cmd/archive/record?camera=2&duration=10000"), {"-X", "POST"});
    ASSERT_EQ(cmd.code, 200);
    const long long from = std::stoll(cmd.body);
    EXPECT_GE(from, before - 4000);
    EXPECT_LE(from, utils::GetLocalTimeInMs() - 4000);
    EXPECT_EQ(server.Records().back(), "streamer_processor#start_recording|2|10000|");
    server.bus()->Unsubscribe(sub);
}

TEST(MediaRoutes, GivenNoRecordingModule_ThenRecordingRequestsAnswer503) {
    Options o = With(H264Aac());
    o.recording = false;
    MediaServer server(o);
    EXPECT_EQ(Fetch(server.Url("/archive/record_start?camera=2"), {"-X", "POST"}).code, 503);
    EXPECT_EQ(Fetch(server.Url("/cmd/archive/record?camera=2&duration=5"), {"-X", "POST"}).code, 503);
}

namespace {

// Answers on a thread of its own, as the archive's search task does.
// The media routes with the given hooks on the HTTP server, on a loopback
// port, until it goes.
class HooksServer {
public:
    HooksServer(std::shared_ptr<MediaHooks> hooks, const char* name)
        : bus_(boost::make_shared<utils::mbus::MsgBus>(name)), port_(kvtest::FreeTcpPort()) {
        http_backend::Settings settings;
        settings.port = uint16_t(port_);
        ctx_ = std::make_unique<http_backend::Context>(settings);
        UrlRouter router(bus_);
        AddMediaRoutes(router, std::move(hooks), bus_);
        ctx_->GetListener()->authenticator = TokenAuth("");
        ctx_->GetListener()->httpHandler = router;
        ctx_->GetListener()->Start();
    }
    ~HooksServer() {
        ctx_.reset();
        bus_->Stop();
    }
    std::string Url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port_) + target; }

private:
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    int port_;
    std::unique_ptr<http_backend::Context> ctx_;
};

class ThreadSearch : public ArchiveSearch {
public:
    explicit ThreadSearch(std::function<void()> answer) : thread_(std::move(answer)) {}
    ~ThreadSearch() override { Stop(); }
    void Stop() override {
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
            thread_.join();
    }

private:
    std::thread thread_;
};

}  // namespace

TEST(MediaRoutes, GivenArchiveSearches_ThenDaysAndRecordsAnswerAsJson) {
    auto hooks = std::make_shared<MediaHooks>();
    std::vector<std::string> calls;
    std::mutex m;
    hooks->findRecordDays = [&](const utils::StreamId& camera, int quality, int64_t begin, int64_t end,
                                std::function<void(const std::vector<ArchiveDay>&)> days,
                                std::function<void(int, const std::string&)> error) -> std::shared_ptr<ArchiveSearch> {
        if (camera.AsInt() == 9)
            return nullptr;
        {
            std::lock_guard<std::mutex> l(m);
            calls.push_back(std::to_string(quality) + " " + std::to_string(begin) + " " + std::to_string(end));
        }
        if (camera.AsInt() == 8)
            return std::make_shared<ThreadSearch>([error] { error(5, "disk gone"); });
        return std::make_shared<ThreadSearch>([days, begin] { days({{begin, 3}, {begin + 86400000, 1}}); });
    };
    hooks->findRecordByTime = [&](const utils::StreamId&, int quality, int64_t begin, int64_t,
                                  std::function<void(const std::vector<ArchiveRecord>&)> records,
                                  std::function<void(int, const std::string&)>) -> std::shared_ptr<ArchiveSearch> {
        {
            std::lock_guard<std::mutex> l(m);
            calls.push_back("records " + std::to_string(quality));
        }
        return std::make_shared<ThreadSearch>([records, begin] {
            records({ArchiveRecord{320, 240, begin, begin + 60000, 11, 12}});
        });
    };
    // Camera 3 records its medium and low streams; the others are not known
    // to the recording (the archive alone says).
    hooks->recordedQualities = [](const utils::StreamId& camera) { return camera.AsInt() == 3 ? 2 | 4 : 0; };
    HooksServer routes(hooks, "archive-test");
    auto url = [&routes](const std::string& t) { return routes.Url(t); };

    Curl days = Fetch(url("/archive/days?camera=1&startTime=1700000000&endTime=1700172800000&q=7"));
    EXPECT_EQ(days.code, 200);
    EXPECT_EQ(days.body, "[{\"date\":1700000000,\"recordsCount\":3},{\"date\":1700086400,\"recordsCount\":1}]\n");
    {
        std::lock_guard<std::mutex> l(m);
        EXPECT_EQ(calls.at(0), "0 1700000000000 1700172800000");
    }
    Curl jsonp = Fetch(url("/archive/days?camera=1&startTime=1700000000&endTime=1700086400&q=0&jsonp=cb"));
    EXPECT_EQ(jsonp.body.substr(0, 3), "cb(");
    {
        std::lock_guard<std::mutex> l(m);
        EXPECT_EQ(calls.at(1).substr(0, 2), "2 ");
    }
    Curl list = Fetch(url("/archive/list?camera=1&startTime=1700000000123&endTime=1700000100000&x2=5"));
    EXPECT_EQ(list.body, "[{\"duration\":60000,\"endId\":12,\"startId\":11,\"startTime\":1700000000123}]\n");

    // Each q names one recorded stream; one not recorded has no records,
    // never another stream's.
    struct {
        const char* q;
        const char* searched;  // the archive quality asked for; none
    } qualities[] = {{"2", nullptr}, {"1", "records 1"}, {"0", "records 2"}, {"7", nullptr}};
    for (auto& q : qualities) {
        SCOPED_TRACE(q.q);
        const size_t before = [&] {
            std::lock_guard<std::mutex> l(m);
            return calls.size();
        }();
        Curl r = Fetch(
            url("/archive/list?camera=3&startTime=1700000000123&endTime=1700000100000&q=" + std::string(q.q)));
        EXPECT_EQ(r.code, 200);
        std::lock_guard<std::mutex> l(m);
        if (q.searched) {
            ASSERT_EQ(before + 1, calls.size());
            EXPECT_EQ(q.searched, calls.back());
            EXPECT_NE("[]\n", r.body);
        } else {
            EXPECT_EQ(before, calls.size());
            EXPECT_EQ("[]\n", r.body);
        }
    }

    struct {
        const char* target;
        int code;
        const char* body;
    } cases[] = {
        {"/archive/days?camera=3&startTime=1&endTime=2&q=2", 200, "[]\n"},
        {"/flv/archive?camera=3&startTime=1700000000123", 404, "camera 3 records no high stream"},
        {"/flv/archive?camera=3&startTime=1700000000123&q=5", 404, "camera 3 records no high stream"},
        {"/archive/list?camera=1&startTime=1&endTime=2&x2=5&y2=5", 501, "Search by zones is not implemented."},
        {"/archive/days?camera=1&endTime=2", 400, "'startTime' argument not specified."},
        {"/archive/days?camera=9&startTime=1&endTime=2", 500, "An unexpected error occurred."},
        {"/archive/days?camera=8&startTime=1&endTime=2", 500, "Internal Server Error"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        Curl r = Fetch(url(c.target));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.body, c.body);
    }
}

namespace {

// Fields wider than 8 bytes (reserved blocks) are zero past the value.
void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(i < 8 ? uint8_t(v >> (8 * i)) : 0);
}

// Plays one record of the replayed stream, one frame ready at a time, and
// packs frames as archive replies; the record's times are shifted to start
// at its start time.
class ReplayPlayer : public ArchivePlayer {
public:
    // endText: the record ends at once with that text, as a record that
    // cannot be set up does. videoCodec -1: a record of a camera with only sound.
    ReplayPlayer(std::shared_ptr<const std::vector<flvtest::Packet>> p, std::vector<ArchiveRecord> records,
                 std::string endText = "", int32_t videoCodec = 8)
        : packets_(std::move(p)), records_(std::move(records)), endText_(std::move(endText)),
          videoCodec_(videoCodec) {}
    ~ReplayPlayer() override { Stop(); }
    bool Play(const ArchivePlayParams& params, std::function<bool()> ready) override {
        Stop();
        const ArchiveRecord* record = nullptr;
        for (const ArchiveRecord& r : records_)
            if (params.startTime >= r.startTime && params.startTime < r.endTime)
                record = &r;
        if (!record)
            return false;
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = false;
            frame_.clear();
        }
        const int64_t shift = record->startTime - packets_->front().ptsMs;
        thread_ = std::thread([this, ready, shift] {
            if (!endText_.empty()) {
                std::vector<uint8_t> end;
                PutLe(end, 0, 4);
                end.insert(end.end(), endText_.begin(), endText_.end());
                end.push_back(0);
                Offer(35, std::move(end), ready);
                return;
            }
            size_t i = 0;
            for (const flvtest::Packet& p : *packets_) {
                std::vector<uint8_t> f;
                uint32_t command = i == 0 ? 340 : 35;
                if (i++ == 0) {
                    PutLe(f, 320, 2);
                    PutLe(f, 240, 2);
                    PutLe(f, 0, 24);
                    PutLe(f, uint32_t(videoCodec_), 4);
                    PutLe(f, 3, 4);
                    PutLe(f, 44100, 4);
                    PutLe(f, 2, 4);
                }
                PutLe(f, 1, 4);
                PutLe(f, 0, 4);
                if (p.media == 0) {
                    // A picture at its decoding time, with the wait to show it.
                    PutLe(f, uint64_t(p.dtsMs + shift), 8);
                    PutLe(f, p.key ? 1 : 0, 4);
                    PutLe(f, p.data.size(), 4);
                    f.insert(f.end(), p.data.begin(), p.data.end());
                    PutLe(f, 0, 4);
                    PutLe(f, uint32_t(int32_t(p.ptsMs - p.dtsMs)), 4);
                } else {
                    PutLe(f, 0, 8);
                    PutLe(f, 0, 4);
                    PutLe(f, 0, 4);
                    PutLe(f, p.data.size(), 4);
                    f.insert(f.end(), p.data.begin(), p.data.end());
                    PutLe(f, uint64_t(p.ptsMs + shift), 8);
                }
                if (!Offer(command, std::move(f), ready))
                    return;
            }
            std::vector<uint8_t> end;
            PutLe(end, 0, 4);
            Offer(35, std::move(end), ready);
        });
        return true;
    }
    void Cancel() override {
        std::lock_guard<std::mutex> l(m_);
        stop_ = true;
        cv_.notify_all();
    }
    void Stop() override {
        Cancel();
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
            thread_.join();
        else if (thread_.joinable())
            thread_.detach();
    }
    bool PackNextFrame(uint32_t& command, std::vector<uint8_t>& payload) override {
        std::lock_guard<std::mutex> l(m_);
        if (frame_.empty())
            return false;
        command = command_;
        payload.swap(frame_);
        frame_.clear();
        cv_.notify_all();
        return true;
    }
    boost::optional<cc_stream::VideoOutputConvertedParams> GetVideoParams() const override { return boost::none; }
    boost::optional<cc_stream::AudioOutputEncodedParams> GetAudioParams() const override { return boost::none; }

private:
    bool Offer(uint32_t command, std::vector<uint8_t> f, const std::function<bool()>& ready) {
        {
            std::lock_guard<std::mutex> l(m_);
            if (stop_)
                return false;
            command_ = command;
            frame_ = std::move(f);
        }
        ready();
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return stop_ || frame_.empty(); });
        return !stop_;
    }

    std::shared_ptr<const std::vector<flvtest::Packet>> packets_;
    std::vector<ArchiveRecord> records_;
    const std::string endText_;
    const int32_t videoCodec_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    uint32_t command_ = 0;
    std::vector<uint8_t> frame_;
};

}  // namespace

TEST(MediaRoutes, GivenRecordsInTheArchive_WhenPlayedAsFlv_ThenOneContinuousStreamDecodes) {
    const Stream stream = H264Aac();
    const int64_t span = stream.packets->back().ptsMs - stream.packets->front().ptsMs + 100;
    const int64_t t0 = 1700000000000LL;
    const std::vector<ArchiveRecord> records = {{320, 240, t0, t0 + span, 1, 1},
                                                {320, 240, t0 + 3600000, t0 + 3600000 + span, 2, 2}};
    auto hooks = std::make_shared<MediaHooks>();
    hooks->findRecordByTime = [records](const utils::StreamId& camera, int, int64_t begin, int64_t end,
                                        std::function<void(const std::vector<ArchiveRecord>&)> found,
                                        std::function<void(int, const std::string&)>) -> std::shared_ptr<ArchiveSearch> {
        if (camera.AsInt() != 1)
            return nullptr;
        std::vector<ArchiveRecord> hits;
        for (const ArchiveRecord& r : records)
            if (r.endTime >= begin && r.startTime <= end)
                hits.push_back(r);
        return std::make_shared<ThreadSearch>([found, hits] { found(hits); });
    };
    hooks->makeArchivePlayer = [stream, records] {
        return std::unique_ptr<ArchivePlayer>(new ReplayPlayer(stream.packets, records));
    };
    HooksServer routes(hooks, "playback-test");
    auto url = [&routes](const std::string& t) { return routes.Url(t); };
    const std::string both = "/flv/archive?camera=1&startTime=" + std::to_string(t0) + "&endTime=" +
                             std::to_string(t0 + 3600000 + span);

    std::string out;
    ASSERT_EQ(kvtest::Run({"ffmpeg", "-v", "error", "-i", url(both), "-f", "null", "-"}, &out), 0) << out;
    EXPECT_EQ(out, "") << "decode errors";

    auto videoTimes = [](const Curl& c) {
        std::vector<uint32_t> times;
        for (const auto& t : flvtest::ParseFlv(flvtest::Bytes(c.body.begin(), c.body.end())))
            if (t.type == 9 && t.body[1] == 1)
                times.push_back(t.time);
        return times;
    };
    const size_t perRecord = size_t(std::count_if(stream.packets->begin(), stream.packets->end(),
                                                  [](const flvtest::Packet& p) { return p.media == 0; }));
    Curl two = Fetch(url(both));
    ASSERT_EQ(two.code, 200);
    EXPECT_EQ(two.headers.find("Accept-Ranges"), std::string::npos) << two.headers;
    auto times = videoTimes(two);
    ASSERT_EQ(times.size(), 2 * perRecord);
    EXPECT_EQ(times[perRecord] - times[perRecord - 1], 20u) << "the next record follows 20 ms after the last frame";
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));

    // Without an end time only the first record plays; speed 0 (which
    // divided by zero) plays at the normal rate; speed 2 halves the steps.
    Curl one = Fetch(url("/flv/archive?camera=1&startTime=" + std::to_string(t0 / 1000) + "&speed=0"));
    ASSERT_EQ(videoTimes(one).size(), perRecord);
    EXPECT_EQ(videoTimes(one)[2] - videoTimes(one)[1], 40u);
    Curl fast = Fetch(url("/flv/archive?camera=1&startTime=" + std::to_string(t0) + "&speed=2&streams=video"));
    ASSERT_EQ(videoTimes(fast).size(), perRecord);
    EXPECT_EQ(videoTimes(fast)[2] - videoTimes(fast)[1], 20u);
    // At 64 times the 40 ms steps fall below a millisecond: every picture
    // still goes out later than the one before.
    Curl fastest = Fetch(url("/flv/archive?camera=1&startTime=" + std::to_string(t0) + "&speed=64&streams=video"));
    const std::vector<uint32_t> fastestTimes = videoTimes(fastest);
    ASSERT_EQ(fastestTimes.size(), perRecord);
    for (size_t i = 1; i < fastestTimes.size(); ++i)
        EXPECT_GT(fastestTimes[i], fastestTimes[i - 1]) << "picture " << i;

    struct {
        std::string target;
        int code;
        const char* body;
    } cases[] = {
        {"/flv/archive?camera=1", 400, "'startTime' argument not specified."},
        {"/flv/archive?camera=5&startTime=1700000000", 500, "An unexpected error occurred."},
        {"/flv/archive?camera=1&startTime=1600000000", 404, "no record at 1600000000000"},
        {"/flv/archive?camera=1&startTime=1700000000&x1=50&x2=50", 400, "Incorrect rectangle: 50, 0, 50"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        Curl r = Fetch(url(c.target));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.body, c.body);
    }
}

namespace {

// A search that finds these records for any camera and time.
auto FindsEveryTime(std::vector<ArchiveRecord> records) {
    return [records](const utils::StreamId&, int, int64_t, int64_t,
                     std::function<void(const std::vector<ArchiveRecord>&)> found,
                     std::function<void(int, const std::string&)>) -> std::shared_ptr<ArchiveSearch> {
        return std::make_shared<ThreadSearch>([found, records] { found(records); });
    };
}

}  // namespace

// A record of a camera with only sound: every sound frame goes out at its
// own time from the record's start, the first two 23 ms apart as recorded
// (a first time of 0 once left the writer's base to the second frame, so
// the two shared time 0 and all later ones came early by one frame).
TEST(MediaRoutes, GivenASoundOnlyRecord_WhenPlayedAsFlv_ThenEverySoundFrameKeepsItsOwnTime) {
    auto sound = std::make_shared<std::vector<flvtest::Packet>>();
    for (const flvtest::Packet& p : *H264Aac().packets)
        if (p.media == 1)
            sound->push_back(p);
    ASSERT_GT(sound->size(), 10u);
    const int64_t t0 = 1700000000000LL;
    const int64_t span = sound->back().ptsMs - sound->front().ptsMs + 100;
    const std::vector<ArchiveRecord> records = {{0, 0, t0, t0 + span, 1, 1}};
    auto hooks = std::make_shared<MediaHooks>();
    hooks->findRecordByTime = FindsEveryTime(records);
    hooks->makeArchivePlayer = [sound, records] {
        return std::unique_ptr<ArchivePlayer>(new ReplayPlayer(sound, records, "", -1));
    };
    HooksServer routes(hooks, "sound-only-playback-test");
    Curl r = Fetch(routes.Url("/flv/archive?camera=1&startTime=" + std::to_string(t0) +
                              "&endTime=" + std::to_string(t0 + span)));
    ASSERT_EQ(r.code, 200) << r.body;
    std::vector<int64_t> times;
    for (const auto& t : flvtest::ParseFlv(flvtest::Bytes(r.body.begin(), r.body.end())))
        if (t.type == 8 && t.body[1] == 1)
            times.push_back(int64_t(t.time));
    ASSERT_EQ(times.size(), sound->size());
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i], (*sound)[i].ptsMs - sound->front().ptsMs) << "sound frame " << i;
    // Its start is said once, before the first sound (an empty one followed
    // every sound frame, and then one after the first sound).
    std::vector<size_t> scripts;
    size_t sounds = 0;
    for (const auto& t : flvtest::ParseFlv(flvtest::Bytes(r.body.begin(), r.body.end()))) {
        if (t.type == 18) scripts.push_back(sounds);
        sounds += t.type == 8;
    }
    EXPECT_EQ(scripts, (std::vector<size_t>{0})) << "the sound tags before each script tag";
}

namespace {

// The members of the onMetaData tags of an FLV body, one map per tag: name
// and AMF0 type (0 a number).
std::vector<std::map<std::string, int>> MetaTags(const std::string& body) {
    std::vector<std::map<std::string, int>> out;
    for (const auto& t : flvtest::ParseFlv(flvtest::Bytes(body.begin(), body.end()))) {
        if (t.type != 18)
            continue;
        const flvtest::Bytes& b = t.body;
        EXPECT_TRUE(b.size() >= 18 && std::string(b.begin() + 3, b.begin() + 13) == "onMetaData" && b[13] == 8);
        std::map<std::string, int> members;
        size_t at = 18;
        while (at + 3 <= b.size() && !(b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 9)) {
            const size_t n = size_t(b[at]) << 8 | b[at + 1];
            const std::string name(b.begin() + long(at + 2), b.begin() + long(at + 2 + n));
            const int type = b[at + 2 + n];
            members[name] = type;
            at += 3 + n;
            if (type == 0)
                at += 8;
            else if (type == 1)
                at += 1;
            else if (type == 2)
                at += 2 + (size_t(b[at]) << 8 | b[at + 1]);
            else
                break;  // nothing else is written
        }
        out.push_back(members);
    }
    return out;
}

}  // namespace

// A live view and a playback across two records say their stream once, in
// one onMetaData of numbers that describe only the tracks carried: players
// take every further one for a new stream (one came after each key frame),
// and an empty object for a track not carried is no value. ffprobe reads
// the tracks from what is sent.
TEST(MediaRoutes, GivenLiveViewsAndRecords_ThenEachAnswerHasOneOnMetaDataOfTheTracksItCarries) {
    Stream sound;
    for (const flvtest::Packet& p : *H264Aac().packets)
        if (p.media == 1)
            sound.packets->push_back(p);
    sound.meta = MediaMeta{-1, 0, 0, 3, 44100, 2, 8};
    struct Case {
        const char* what;
        Stream stream;
        const char* streams;
        const char* probed;  // ffprobe's streams: codec_name,codec_type[,width]
    } cases[] = {
        {"pictures and sound", H264Aac(), "both", "h264,video,320|aac,audio|"},
        {"pictures alone", H264Aac(), "video", "h264,video,320|"},
        {"sound alone", sound, "both", "aac,audio|"},
    };
    const int64_t t0 = 1700000000000LL;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool pictures = c.stream.meta.videoCodec != -1;
        const int64_t span = c.stream.packets->back().ptsMs - c.stream.packets->front().ptsMs + 100;
        const std::vector<ArchiveRecord> records = {{320, 240, t0, t0 + span, 1, 1},
                                                    {320, 240, t0 + 3600000, t0 + 3600000 + span, 2, 2}};
        auto hooks = std::make_shared<MediaHooks>();
        hooks->findRecordByTime = FindsEveryTime(records);
        const std::shared_ptr<const std::vector<flvtest::Packet>> packets = c.stream.packets;
        hooks->makeArchivePlayer = [packets, records, pictures] {
            return std::unique_ptr<ArchivePlayer>(new ReplayPlayer(packets, records, "", pictures ? 8 : -1));
        };
        HooksServer routes(hooks, "one-metadata-test");
        Options o = With(c.stream);
        o.paced = true;
        o.fps = 25;
        MediaServer live(o);
        const std::string streams = std::string("&streams=") + c.streams;
        for (const std::string& url :
             {live.Url("/flv/live?camera=1&acodec=aac&duration=3" + streams),
              routes.Url("/flv/archive?camera=1&uploadRate=1000&startTime=" + std::to_string(t0) +
                         "&endTime=" + std::to_string(t0 + 3600000 + span) + streams)}) {
            SCOPED_TRACE(url);
            Curl r = Fetch(url);
            ASSERT_EQ(r.code, 200) << r.body;
            const auto tags = MetaTags(r.body);
            ASSERT_EQ(tags.size(), 1u) << "onMetaData tags";
            for (const auto& member : tags[0])
                EXPECT_EQ(member.second, 0) << member.first << " is not a number";
            const bool saysPictures = std::string(c.streams) != "audio" && pictures;
            for (const char* key : {"width", "height", "framerate", "videocodecid"})
                EXPECT_EQ(tags[0].count(key), saysPictures ? 1u : 0u) << key;
            EXPECT_EQ(tags[0].count("audiocodecid"), std::string(c.streams) != "video" ? 1u : 0u);
            EXPECT_EQ(tags[0].count("keyframeIndex"), 0u);
            EXPECT_EQ(tags[0].count("metadataPosition"), 1u) << "the time base a server that views this one takes";
            kvtest::TempDir dir;
            flvtest::WriteAll(dir.file("body.flv"), flvtest::Bytes(r.body.begin(), r.body.end()));
            std::string probed;
            ASSERT_EQ(flvtest::RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name,width",
                                        "-of", "csv=p=0", dir.file("body.flv")},
                                       &probed),
                      0)
                << probed;
            std::replace(probed.begin(), probed.end(), '\n', '|');
            EXPECT_EQ(probed, c.probed) << "no data stream of script tags, every track found";
        }
    }
}

// A record's rate is measured from its first pictures, in any order (B-frames
// come in decoding order) and with millisecond times, not taken from the
// camera as it sends now (a camera sending in bursts made a 25 fps record say
// 59).
TEST(MediaRoutes, GivenPictureTimes_ThenTheRecordsRateIsTheirs) {
    auto steps = [](double fps, int n) {
        std::vector<int64_t> t;
        for (int i = 0; i < n; ++i) t.push_back(int64_t(1700000000000.0 + std::floor(i * 1000.0 / fps)));
        return t;
    };
    std::vector<int64_t> bframes;  // I P B B P B B ... as decoded: the last Bs not among them yet
    for (int i = 0; i < 24; i += 3) {
        bframes.push_back(1000 + 40 * (i + 3));
        bframes.push_back(1000 + 40 * (i + 1));
        bframes.push_back(1000 + 40 * (i + 2));
    }
    bframes.insert(bframes.begin(), 1000);
    bframes.push_back(1000 + 40 * 27);  // a P whose Bs come after it
    std::vector<int64_t> lost = steps(25, 25);
    lost.erase(lost.begin() + 10, lost.begin() + 12);
    struct {
        const char* what;
        std::vector<int64_t> times;
        double fps;
    } cases[] = {
        {"25", steps(25, 25), 25},       {"15", steps(15, 16), 15},          {"29.97", steps(29.97, 25), 30},
        {"12.5", steps(12.5, 13), 12.5}, {"B-frames", bframes, 25},          {"two lost", lost, 25},
        {"one in 5 s", {0, 5000}, 0.2},  {"one picture", {1000}, 0},          {"one time twice", {1000, 1000}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(RecordPictureRate(c.times), c.fps) << c.what;
}

// The rate a played record says is its own, whatever the camera sends now;
// all of its pictures still come, in order.
TEST(MediaRoutes, GivenARecordedCameraNowSendingAtAnotherRate_WhenItsRecordPlays_ThenItSaysTheRecordsRate) {
    const Stream stream = H264Aac();
    const int64_t t0 = 1700000000000LL;
    const int64_t span = stream.packets->back().ptsMs - stream.packets->front().ptsMs + 100;
    const std::vector<ArchiveRecord> records = {{320, 240, t0, t0 + span, 1, 1}};
    auto hooks = std::make_shared<MediaHooks>();
    hooks->findRecordByTime = FindsEveryTime(records);
    hooks->makeArchivePlayer = [stream, records] {
        return std::unique_ptr<ArchivePlayer>(new ReplayPlayer(stream.packets, records));
    };
    hooks->getVideoStream = [](const utils::StreamId& camera, int) -> boost::optional<LiveStreamInfo> {
        LiveStreamInfo info;
        info.camera = camera;
        info.fps = 59;
        return info;
    };
    HooksServer routes(hooks, "record-rate-test");
    Curl r = Fetch(routes.Url("/flv/archive?camera=1&startTime=" + std::to_string(t0)));
    ASSERT_EQ(r.code, 200) << r.body;
    EXPECT_EQ(flvtest::MetaNumber(flvtest::Bytes(r.body.begin(), r.body.end()), "framerate"), 25);
    std::vector<uint32_t> times;
    for (const auto& t : flvtest::ParseFlv(flvtest::Bytes(r.body.begin(), r.body.end())))
        if (t.type == 9 && t.body[1] == 1) times.push_back(t.time);
    const size_t pictures = size_t(std::count_if(stream.packets->begin(), stream.packets->end(),
                                                 [](const flvtest::Packet& p) { return p.media == 0; }));
    EXPECT_EQ(times.size(), pictures);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    // Twice as fast, it says twice the rate.
    Curl fast = Fetch(routes.Url("/flv/archive?camera=1&speed=2&startTime=" + std::to_string(t0)));
    EXPECT_EQ(flvtest::MetaNumber(flvtest::Bytes(fast.body.begin(), fast.body.end()), "framerate"), 50);
}

// A record with B-frames says the rate of its pictures as shown, at every
// speed: their decoding times step unevenly (0, 40, 80, 163 ms at 12 a
// second), and measured from those it said 13, 26 and 52.
TEST(MediaRoutes, GivenARecordWithBFrames_WhenPlayed_ThenItSaysTheRateOfItsPicturesAsShown) {
    static const std::shared_ptr<std::vector<flvtest::Packet>> packets = [] {
        auto out = std::make_shared<std::vector<flvtest::Packet>>();
        *out = flvtest::Demux(flvtest::Make("bframes12.ts", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=12",
                                                            "-t", "4", "-c:v", "libx264", "-bf", "2", "-g", "24",
                                                            "-f", "mpegts"}));
        // As a camera's first decoding times come: 40 ms apart, then at the rate.
        int n = 0;
        const int64_t first = out->front().dtsMs;
        for (flvtest::Packet& p : *out)
            if (p.media == 0 && n < 3)
                p.dtsMs = first + 40 * n++;
        return out;
    }();
    ASSERT_TRUE(std::any_of(packets->begin(), packets->end(),
                            [](const flvtest::Packet& p) { return p.ptsMs != p.dtsMs; }))
        << "pictures decoded before they are shown";
    const int64_t t0 = 1700000000000LL;
    const int64_t span = packets->back().ptsMs - packets->front().ptsMs + 1000;
    const std::vector<ArchiveRecord> records = {{320, 240, t0, t0 + span, 1, 1}};
    auto hooks = std::make_shared<MediaHooks>();
    hooks->findRecordByTime = FindsEveryTime(records);
    hooks->makeArchivePlayer = [records] {
        return std::unique_ptr<ArchivePlayer>(new ReplayPlayer(packets, records));
    };
    HooksServer routes(hooks, "bframe-rate-test");
    for (int speed : {1, 2, 4}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        Curl r = Fetch(routes.Url("/flv/archive?camera=1&uploadRate=1000&speed=" + std::to_string(speed) +
                                  "&startTime=" + std::to_string(t0)));
        ASSERT_EQ(r.code, 200) << r.body;
        EXPECT_EQ(flvtest::MetaNumber(flvtest::Bytes(r.body.begin(), r.body.end()), "framerate"), 12 * speed);
    }
}

// A record whose playback ends before its first frame with an archive
// error (its outputs cannot be made, it cannot be read) answers an error
// that names the cause, never an empty success.
TEST(MediaRoutes, GivenARecordThePlayerCannotSetUp_WhenPlayedAsFlv_ThenTheAnswerNamesTheCause) {
    const Stream stream = H264Aac();
    const int64_t t0 = 1700000000000LL;
    const std::vector<ArchiveRecord> records = {{320, 240, t0, t0 + 60000, 1, 1}};
    struct {
        const char* end;
        int code;
        std::string body;
    } cases[] = {
        {"{\"reason\":\"codecInfo applying for video failed\",\"result\":\"record_info_err\"}\n", 500,
         "record at 1700000000000 cannot be played: codecInfo applying for video failed"},
        {"{\"reason\":\"\",\"result\":\"record_err\"}\n", 500, "record at 1700000000000 cannot be played: record_err"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.end);
        auto hooks = std::make_shared<MediaHooks>();
        hooks->findRecordByTime = [records](const utils::StreamId&, int, int64_t, int64_t,
                                            std::function<void(const std::vector<ArchiveRecord>&)> found,
                                            std::function<void(int, const std::string&)>) {
            return std::shared_ptr<ArchiveSearch>(std::make_shared<ThreadSearch>([found, records] { found(records); }));
        };
        const std::string end = c.end;
        hooks->makeArchivePlayer = [stream, records, end] {
            return std::unique_ptr<ArchivePlayer>(new ReplayPlayer(stream.packets, records, end));
        };
        HooksServer routes(hooks, "playback-failure-test");
        Curl r = Fetch(routes.Url("/flv/archive?camera=1&startTime=" + std::to_string(t0)));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.body, c.body);
    }
}

namespace {

// The stream with its key frames made large (4K and 8K cameras send
// megabytes): a filler unit, which decoders pass over, brings the n-th key
// frame to keySizes[n % size] bytes.
Stream WithLargeKeyFrames(Stream s, const std::vector<size_t>& keySizes) {
    auto packets = std::make_shared<std::vector<flvtest::Packet>>(*s.packets);
    size_t keys = 0;
    for (flvtest::Packet& p : *packets) {
        if (p.media != 0 || !p.key)
            continue;
        const size_t want = keySizes[keys++ % keySizes.size()];
        if (p.data.size() + 6 >= want)
            continue;
        const uint8_t head[] = {0, 0, 0, 1, 0x0c};
        p.data.insert(p.data.end(), head, head + 5);
        p.data.resize(want - 1, 0xff);
        p.data.push_back(0x80);
    }
    s.packets = packets;
    return s;
}

// Steps between the pictures of an FLV body that are not one frame (40 ms).
std::vector<uint32_t> PictureGaps(const Curl& c, size_t* pictures, size_t* keys) {
    std::vector<uint32_t> gaps;
    *pictures = *keys = 0;
    bool first = true;
    uint32_t last = 0;
    for (const auto& t : flvtest::ParseFlv(flvtest::Bytes(c.body.begin(), c.body.end()))) {
        if (t.type != 9 || t.body.size() < 2 || t.body[1] != 1)
            continue;
        ++*pictures;
        *keys += (t.body[0] >> 4) == 1;
        if (!first && t.time - last != 40)
            gaps.push_back(t.time - last);
        first = false;
        last = t.time;
    }
    return gaps;
}

}  // namespace

// Key frames of megabytes are carried whole, live and played back; one that
// no FLV tag can carry is left out with its pictures up to the next key
// frame, counted, and the stream goes on.
namespace {

// An archive whose records close while playbacks run: a search finds those
// closed so far, and the stream is recorded until `removed` (nothing says
// how, as for a camera removed before the core's start) or `removedAt`
// (the camera removed, its records ending at that frame time).
struct ClosingArchive {
    std::mutex m;
    std::vector<ArchiveRecord> closed;
    std::vector<int64_t> searchedFrom;  // each search's begin
    std::atomic<bool> removed{false};
    std::atomic<int64_t> removedAt{-1};
    std::atomic<bool> recording{true};  // frames of it are being written
    std::atomic<int64_t> lastWriteMs{0};
    std::shared_ptr<std::atomic<int>> players = std::make_shared<std::atomic<int>>(0);  // alive
    // Called with each search's number (from 1) once it has its answer.
    std::function<void(size_t)> onSearch;

    void Close(const ArchiveRecord& r) {
        std::lock_guard<std::mutex> l(m);
        closed.push_back(r);
    }
    size_t SearchesFrom(int64_t begin) {
        std::lock_guard<std::mutex> l(m);
        return size_t(std::count(searchedFrom.begin(), searchedFrom.end(), begin));
    }
};

// A replay player that counts itself while it lives.
class CountedPlayer : public ReplayPlayer {
public:
    CountedPlayer(std::shared_ptr<std::atomic<int>> alive, std::shared_ptr<const std::vector<flvtest::Packet>> p,
                  std::vector<ArchiveRecord> records)
        : ReplayPlayer(std::move(p), std::move(records)), alive_(std::move(alive)) {
        ++*alive_;
    }
    ~CountedPlayer() override { --*alive_; }

private:
    std::shared_ptr<std::atomic<int>> alive_;
};

// Hooks over the archive; the player knows every record of `all`.
std::shared_ptr<MediaHooks> ClosingArchiveHooks(std::shared_ptr<ClosingArchive> a, const Stream& stream,
                                                std::vector<ArchiveRecord> all) {
    auto hooks = std::make_shared<MediaHooks>();
    hooks->findRecordByTime = [a](const utils::StreamId&, int, int64_t begin, int64_t end,
                                  std::function<void(const std::vector<ArchiveRecord>&)> found,
                                  std::function<void(int, const std::string&)>) -> std::shared_ptr<ArchiveSearch> {
        std::vector<ArchiveRecord> hits;
        size_t n = 0;
        {
            std::lock_guard<std::mutex> l(a->m);
            a->searchedFrom.push_back(begin);
            n = a->searchedFrom.size();
            for (const ArchiveRecord& r : a->closed)
                if (r.endTime >= begin && r.startTime <= end)
                    hits.push_back(r);
        }
        if (a->onSearch)
            a->onSearch(n);
        return std::make_shared<ThreadSearch>([found, hits] { found(hits); });
    };
    hooks->archiveWriting = [a](const utils::StreamId&, int quality) -> boost::optional<ArchiveWriting> {
        if (a->removed || quality != 1)
            return boost::none;
        ArchiveWriting w;
        w.recording = a->recording;
        w.lastWriteMs = a->lastWriteMs;
        w.longestRecordMs = 10000;
        if (a->removedAt >= 0) {
            w.recording = false;
            w.removed = true;
            w.lastRecordedFrame = a->removedAt;
        }
        return w;
    };
    hooks->makeArchivePlayer = [a, stream, all] {
        return std::unique_ptr<ArchivePlayer>(new CountedPlayer(a->players, stream.packets, all));
    };
    return hooks;
}

// Records one after another, each of the stream's length, the last ending now.
std::vector<ArchiveRecord> RecordsUntilNow(const Stream& stream, int count) {
    const int64_t span = stream.packets->back().ptsMs - stream.packets->front().ptsMs + 100;
    const int64_t t0 = utils::GetLocalTimeInMs() - count * (span + 40);
    std::vector<ArchiveRecord> all;
    for (int i = 0; i < count; ++i)
        all.push_back({320, 240, t0 + i * (span + 40), t0 + i * (span + 40) + span, i + 1, i + 1});
    return all;
}

size_t ThreadsOfThisProcess() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)e;
        ++n;
    }
    return n;
}

}  // namespace

// A playback asked up to two minutes ahead waits at the last record closed,
// and goes on with each record that closes after it: every picture once, in
// order, on one timeline; when the camera goes (nothing more will be
// recorded) its body ends.
TEST(MediaRoutes, GivenAnEndTimeAhead_WhenRecordsCloseDuringThePlayback_ThenEachPlaysOnceInOrderUntilTheCameraGoes) {
    const Stream stream = H264Aac();
    const std::vector<ArchiveRecord> all = RecordsUntilNow(stream, 3);
    auto archive = std::make_shared<ClosingArchive>();
    archive->Close(all[0]);
    HooksServer routes(ClosingArchiveHooks(archive, stream, all), "follow-test");
    const std::string url = routes.Url("/flv/archive?camera=1&startTime=" + std::to_string(all[0].startTime) +
                                       "&endTime=" + std::to_string(utils::GetLocalTimeInMs() + 120000));
    std::future<Curl> played = std::async(std::launch::async, [url] { return Fetch(url); });
    // Each closes once the playback has looked for it and found none.
    for (size_t i = 1; i < all.size(); ++i) {
        ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->SearchesFrom(all[i - 1].endTime) >= 2; },
                                      std::chrono::seconds(15)))
            << "record " << i;
        archive->Close(all[i]);
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->SearchesFrom(all.back().endTime) >= 1; },
                                  std::chrono::seconds(15)));
    archive->removed = true;
    const Curl c = played.get();
    ASSERT_EQ(c.code, 200) << c.headers;
    EXPECT_EQ(c.exit, 0) << "the body did not end when the camera went";
    std::vector<uint32_t> times;
    for (const auto& t : flvtest::ParseFlv(flvtest::Bytes(c.body.begin(), c.body.end())))
        if (t.type == 9 && t.body[1] == 1)
            times.push_back(t.time);
    const size_t perRecord = size_t(std::count_if(stream.packets->begin(), stream.packets->end(),
                                                  [](const flvtest::Packet& p) { return p.media == 0; }));
    ASSERT_EQ(times.size(), all.size() * perRecord);
    for (size_t i = 1; i < times.size(); ++i)
        ASSERT_GT(times[i], times[i - 1]) << "picture " << i;
    for (size_t r = 1; r < all.size(); ++r)
        EXPECT_EQ(times[r * perRecord] - times[r * perRecord - 1], 20u) << "record " << r;
}

// A playback asked up to two minutes ahead whose camera is removed: the
// removal closes the camera's last record, which the archive commits once
// its fragment is on disk, after the removal. The playback plays it too,
// every picture of the camera's records once, and then its body ends:
// removed while a record plays (the playback had not yet looked for the
// one the removal closed), removed while the playback waits and the last
// record committed only after its next two searches, and removed with every
// record listed (nothing to wait for: the body ends at once). Before, a
// playback that came to the end of its records after the removal, or
// looked before the commit, ended without the last record.
TEST(MediaRoutes, GivenAPlaybackAheadWhenItsCameraIsRemoved_ThenItPlaysTheRecordTheRemovalClosedToo) {
    const Stream stream = H264Aac();
    const size_t perRecord = size_t(std::count_if(stream.packets->begin(), stream.packets->end(),
                                                  [](const flvtest::Packet& p) { return p.media == 0; }));
    enum class When { kWhilePlaying, kWhileWaitingCommittedLate, kEveryRecordListed };
    struct {
        const char* name;
        When when;
    } cases[] = {{"removed while a record plays", When::kWhilePlaying},
                 {"removed while the playback waits, the last record committed late",
                  When::kWhileWaitingCommittedLate},
                 {"removed with every record listed", When::kEveryRecordListed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ArchiveRecord> all = RecordsUntilNow(stream, 2);
        auto archive = std::make_shared<ClosingArchive>();
        archive->Close(all[0]);
        if (c.when == When::kWhilePlaying)
            // Right after the request's own search has found the first
            // record: the removal closes the second, listed at once.
            archive->onSearch = [a = archive.get(), all](size_t n) {
                if (n != 1)
                    return;
                a->removedAt = all[1].endTime;
                a->Close(all[1]);
            };
        HooksServer routes(ClosingArchiveHooks(archive, stream, all), "follow-removed-test");
        const std::string url = routes.Url("/flv/archive?camera=1&startTime=" + std::to_string(all[0].startTime) +
                                           "&endTime=" + std::to_string(utils::GetLocalTimeInMs() + 120000));
        std::future<Curl> played = std::async(std::launch::async, [url] { return Fetch(url); });
        int64_t removed = 0;
        if (c.when != When::kWhilePlaying) {
            ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->SearchesFrom(all[0].endTime) >= 2; },
                                          std::chrono::seconds(15)));
            removed = utils::GetLocalTimeInMs();
            archive->removedAt = c.when == When::kEveryRecordListed ? all[0].endTime : all[1].endTime;
        }
        if (c.when == When::kWhileWaitingCommittedLate) {
            const size_t before = archive->SearchesFrom(all[0].endTime);
            ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->SearchesFrom(all[0].endTime) >= before + 2; },
                                          std::chrono::seconds(15)))
                << "the playback ended before the last record was committed";
            archive->Close(all[1]);
        }
        ASSERT_EQ(played.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the body did not end";
        const Curl r = played.get();
        ASSERT_EQ(r.code, 200) << r.headers;
        EXPECT_EQ(r.exit, 0);
        const size_t records = c.when == When::kEveryRecordListed ? 1 : 2;
        EXPECT_EQ(PicturesOf(r.body), records * perRecord) << "every picture of the camera's records once";
        if (c.when == When::kEveryRecordListed) {
            EXPECT_LT(utils::GetLocalTimeInMs() - removed, 5000) << "the body ended long after the removal";
        }
    }
}

// A range whose end has passed while a record of it may still be open ends
// once it is known whole, well before every record could have closed (the
// longest a record lasts and 30 s): at a record that begins after it, or
// once the stream, which stopped recording, has written nothing for 30 s.
TEST(MediaRoutes, GivenARangeJustOver_WhenARecordBeginsAfterItOrTheStreamStopped_ThenThePlaybackEnds) {
    const Stream stream = H264Aac();
    const std::vector<ArchiveRecord> all = RecordsUntilNow(stream, 2);
    const int64_t now = utils::GetLocalTimeInMs();
    struct {
        const char* name;
        bool recording;
        int64_t lastWriteMs;
        bool nextCloses;  // the record after the range is listed
        int64_t notBeforeMs;  // the body cannot end sooner
    } cases[] = {{"a record after the range", true, now, true, 0},
                 {"the stream stopped long ago", false, now - 60000, false, 0},
                 {"the stream stopped 26 s ago", false, now - 26000, false, 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto archive = std::make_shared<ClosingArchive>();
        archive->Close(all[0]);
        if (c.nextCloses)
            archive->Close(all[1]);
        archive->recording = c.recording;
        archive->lastWriteMs = c.lastWriteMs;
        HooksServer routes(ClosingArchiveHooks(archive, stream, all), "follow-end-test");
        // The range ends between the two records.
        const Curl r = Fetch(routes.Url("/flv/archive?camera=1&startTime=" + std::to_string(all[0].startTime) +
                                        "&endTime=" + std::to_string(all[0].endTime + 20)));
        ASSERT_EQ(r.code, 200);
        EXPECT_EQ(r.exit, 0) << "the playback did not end in time";
        EXPECT_GE(utils::GetLocalTimeInMs() - now, c.notBeforeMs) << "the playback ended before its last record closed";
        EXPECT_EQ(PicturesOf(r.body), size_t(std::count_if(stream.packets->begin(), stream.packets->end(),
                                                           [](const flvtest::Packet& p) { return p.media == 0; })));
        EXPECT_GE(archive->SearchesFrom(all[0].endTime), 1u);
    }
}

// A client that leaves while its playback waits for the next record takes
// it all along: the handler, its player and its timer's thread.
TEST(MediaRoutes, GivenAPlaybackWaitingForTheNextRecord_WhenItsClientLeaves_ThenNothingOfItStays) {
    const Stream stream = H264Aac();
    const std::vector<ArchiveRecord> all = RecordsUntilNow(stream, 1);
    auto archive = std::make_shared<ClosingArchive>();
    archive->Close(all[0]);
    HooksServer routes(ClosingArchiveHooks(archive, stream, all), "follow-leave-test");
    const std::string range = "/flv/archive?camera=1&startTime=" + std::to_string(all[0].startTime) + "&endTime=";
    // A whole playback first: what the server starts for its first one stays.
    ASSERT_EQ(Fetch(routes.Url(range + std::to_string(all[0].endTime))).code, 200);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->players->load() == 0; }));
    const size_t threads = ThreadsOfThisProcess();

    kvtest::TempDir dir;
    kvtest::Process client({"curl", "-s", "-N", "-o", dir.file("body"),
                            routes.Url(range + std::to_string(utils::GetLocalTimeInMs() + 120000))});
    ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->SearchesFrom(all[0].endTime) >= 2; }, std::chrono::seconds(15)));
    EXPECT_EQ(archive->players->load(), 1);
    client.Stop(SIGKILL);
    size_t now = 0;
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return archive->players->load() == 0 && (now = ThreadsOfThisProcess()) <= threads; },
        std::chrono::seconds(20)))
        << archive->players->load() << " players, " << now << " threads, " << threads << " before";
}

TEST(MediaRoutes, GivenLargeKeyFrames_ThenLiveAndArchiveCarryThemAndLeaveOutOnlyWhatFlvCannotCarry) {
    const char kTooLarge[] = "larger than an FLV tag carries";
    struct {
        const char* name;
        std::vector<size_t> keySizes;
        size_t tooLarge;  // key frames of a loop that FLV cannot carry
    } cases[] = {
        {"3 MB key frames", {3000000}, 0},
        {"one key frame of 17 MB", {1500000, 17000000, 6000000}, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Stream stream = WithLargeKeyFrames(H264Aac(), c.keySizes);
        const size_t pictures = size_t(std::count_if(stream.packets->begin(), stream.packets->end(),
                                                     [](const flvtest::Packet& p) { return p.media == 0; }));
        const size_t group = 25;  // -g 25
        const uint32_t skipped = uint32_t(group + 1) * 40;

        Options o = With(stream);
        o.paced = true;
        std::vector<uint32_t> liveGaps;
        {
            kvtest::LogCapture log;
            {
                MediaServer server(o);
                Curl live = Fetch(server.Url("/flv/live?camera=1"), {"--max-time", "5"});
                EXPECT_EQ(live.code, 200);
                size_t shown = 0, keys = 0;
                liveGaps = PictureGaps(live, &shown, &keys);
                EXPECT_GT(shown, 50u);
                EXPECT_GE(keys, 2u);
            }  // the view has ended and said what it left out
            const std::vector<uint32_t>& gaps = liveGaps;
            for (uint32_t gap : gaps)
                EXPECT_EQ(gap, skipped) << "only the group of the key frame too large is missing";
            EXPECT_EQ(gaps.empty(), c.tooLarge == 0);
            // The reader may have left out one more group than the body
            // shows: at its end, or after the viewer went.
            std::map<std::string, uint64_t> leftOut = ViewsLeftOut(log);
            const uint64_t large = leftOut.count(kTooLarge) ? leftOut[kTooLarge] : 0;
            EXPECT_GE(large, gaps.size());
            EXPECT_LE(large, gaps.size() + c.tooLarge);
            for (const auto& d : leftOut)
                if (d.first != kTooLarge) {
                    EXPECT_LE(d.second, large * (group - 1)) << d.first;
                    EXPECT_GE(d.second, gaps.size() * (group - 1)) << d.first;
                }
        }

        const int64_t t0 = 1700000000000LL;
        const int64_t span = stream.packets->back().ptsMs - stream.packets->front().ptsMs + 100;
        const std::vector<ArchiveRecord> records = {{320, 240, t0, t0 + span, 1, 1}};
        kvtest::LogCapture log;
        auto hooks = std::make_shared<MediaHooks>();
        hooks->findRecordByTime = FindsEveryTime(records);
        hooks->makeArchivePlayer = [stream, records] {
            return std::unique_ptr<ArchivePlayer>(new ReplayPlayer(stream.packets, records));
        };
        HooksServer routes(hooks, "large-frames-test");
        const std::string url = routes.Url("/flv/archive?camera=1&startTime=" + std::to_string(t0));
        Curl played = Fetch(url);
        EXPECT_EQ(played.code, 200);
        size_t shown = 0, keys = 0;
        const std::vector<uint32_t> gaps = PictureGaps(played, &shown, &keys);
        EXPECT_EQ(shown, pictures - c.tooLarge * group);
        EXPECT_EQ(gaps, std::vector<uint32_t>(c.tooLarge, skipped));
        // The playback says what it left out as it ends, once its client went.
        EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Contains("the playback of camera 1 ends, "); }));
        std::map<std::string, uint64_t> leftOut = ViewsLeftOut(log);
        EXPECT_EQ(leftOut.count(kTooLarge) ? leftOut[kTooLarge] : 0, c.tooLarge) << ::testing::PrintToString(log.Lines());
        if (!c.tooLarge) {
            std::string out;
            EXPECT_EQ(kvtest::Run({"ffmpeg", "-v", "error", "-i", url, "-f", "null", "-"}, &out), 0) << out;
            EXPECT_EQ(out, "") << "decode errors";
        }
    }
}

TEST(MediaRoutes, GivenAnArchivePreviewRequest_ThenTheRecordHoldingTheTimeGivesTheJpeg) {
    const Stream jpeg = Jpeg();
    const int64_t t0 = 1700000000000LL;
    const std::vector<ArchiveRecord> records = {{640, 480, t0, t0 + 60000, 1, 1}};
    auto hooks = std::make_shared<MediaHooks>();
    hooks->findRecordByTime = [records](const utils::StreamId&, int quality, int64_t begin, int64_t end,
                                        std::function<void(const std::vector<ArchiveRecord>&)> found,
                                        std::function<void(int, const std::string&)>) -> std::shared_ptr<ArchiveSearch> {
        EXPECT_EQ(quality, 0);
        EXPECT_EQ(end - begin, 60000);
        return std::make_shared<ThreadSearch>([found, records] { found(records); });
    };
    std::mutex m;
    std::vector<ArchivePlayParams> played;
    struct Recording : ReplayPlayer {
        Recording(std::shared_ptr<const std::vector<flvtest::Packet>> p, std::vector<ArchiveRecord> r,
                  std::mutex& m, std::vector<ArchivePlayParams>& out)
            : ReplayPlayer(std::move(p), std::move(r)), m_(m), out_(out) {}
        bool Play(const ArchivePlayParams& params, std::function<bool()> ready) override {
            {
                std::lock_guard<std::mutex> l(m_);
                out_.push_back(params);
            }
            return ReplayPlayer::Play(params, std::move(ready));
        }
        std::mutex& m_;
        std::vector<ArchivePlayParams>& out_;
    };
    hooks->makeArchivePlayer = [&] {
        return std::unique_ptr<ArchivePlayer>(new Recording(jpeg.packets, records, m, played));
    };
    HooksServer routes(hooks, "preview-test");
    auto url = [&routes](const std::string& t) { return routes.Url(t); };

    Curl inside = Fetch(url("/preview/archive?camera=1&time=" + std::to_string(t0 + 5000)));
    ASSERT_EQ(inside.code, 200);
    EXPECT_TRUE(HasHeader(inside, "Content-Type: image/jpeg"));
    EXPECT_EQ(inside.body.size(), jpeg.packets->at(0).data.size());
    {
        std::lock_guard<std::mutex> l(m);
        ASSERT_EQ(played.size(), 1u);
        ASSERT_EQ(played[0].video.size(), 1u);
        EXPECT_EQ(played[0].video[0].codec, 7) << "mjpeg";
        EXPECT_EQ(played[0].video[0].width, 0) << "the record's own size";
        ASSERT_EQ(played[0].audio.size(), 1u);
        EXPECT_EQ(played[0].audio[0].codec, -1) << "no audio";
        EXPECT_EQ(played[0].startTime, t0 + 5000);
    }
    Curl before = Fetch(url("/preview/archive?camera=1&time=" + std::to_string(t0 - 10000)));
    EXPECT_EQ(before.code, 404);
    EXPECT_EQ(before.body, "no record at " + std::to_string(t0 - 10000));
    Curl near = Fetch(url("/preview/archive?camera=1&match=near&time=" + std::to_string((t0 - 10000) / 1000)));
    EXPECT_EQ(near.code, 200);
    {
        std::lock_guard<std::mutex> l(m);
        EXPECT_EQ(played.back().startTime, t0 + 1000);
    }
    EXPECT_EQ(Fetch(url("/preview/archive?camera=1")).code, 400);
}

namespace {

// A reader that hands nothing over by itself: the test calls its consumer.
class IdleReader : public MediaReader {
public:
    bool Run(int64_t, const cc_stream::ConverterInfo&, bool) override { return running_ = true; }
    void Cancel() override { running_ = false; }
    void WaitForFinished() override {}
    bool IsRunning() const override { return running_; }
    void SetOnStopped(std::function<void()> onStopped) override { onStopped_ = std::move(onStopped); }
    void ReportStopped() { onStopped_(); }

private:
    std::atomic<bool> running_{false};
    std::function<void()> onStopped_;
};

// A live request (shared by its viewers) read by an IdleReader, whose
// consumer, the source, goes to `consumer` (and the reader to `made`).
LiveSourceRequest IdleSourceRequest(const std::string& name, std::atomic<MediaReaderConsumer*>& consumer,
                                    std::atomic<IdleReader*>* made = nullptr) {
    auto hooks = std::make_shared<MediaHooks>();
    hooks->makeReader = [&consumer, made](MediaReaderConsumer& c, const std::string&) {
        consumer = &c;
        auto reader = std::make_unique<IdleReader>();
        if (made) *made = reader.get();
        return std::unique_ptr<MediaReader>(std::move(reader));
    };
    LiveSourceRequest request;
    request.hooks = hooks;
    request.request.frameTime = -1;
    request.name = name;
    return request;
}

// A viewer before its first frame: when its source ends it asks to rejoin,
// and rejoining takes a while.
struct WaitingViewer : LiveViewer {
    std::atomic<bool> inRejoin{false}, rejoined{false};
    std::atomic<int> rejoins{0};
    bool OnPacket(const FanoutPacketPtr&, const FanoutState&) override { return true; }
    bool OnTick(int64_t, int64_t) override { return true; }
    bool OnSourceEnded(End, const MediaMeta&) override { return true; }
    void Rejoin() override {
        ++rejoins;
        inRejoin = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        rejoined = true;
    }
};

}  // namespace

TEST(LiveSource, GivenViewersLeavingWhileTheirEndedSourceAsksThemToRejoin_ThenNoneIsCalledAfterItsLeave) {
    std::atomic<MediaReaderConsumer*> consumer{nullptr};
    const LiveSourceRequest request = IdleSourceRequest("rejoin-test", consumer);
    WaitingViewer first, second;
    std::shared_ptr<LiveSource> source = LiveSource::Join(request, &first);
    ASSERT_TRUE(source);
    ASSERT_EQ(LiveSource::Join(request, &second), source);
    ASSERT_TRUE(consumer.load());
    const MediaMeta meta{8, 320, 240, -1, 0, 0, 0};
    ASSERT_TRUE(consumer.load()->ContinueAfterParamsChanged(meta));
    // The codec changes: the source ends and asks its viewers, one after
    // the other, to rejoin.
    MediaMeta other = meta;
    other.videoCodec = 9;
    std::thread reader([&] { consumer.load()->ContinueAfterParamsChanged(other); });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return first.inRejoin || second.inRejoin; }));
    WaitingViewer& called = first.inRejoin ? first : second;
    WaitingViewer& waiting = first.inRejoin ? second : first;
    // Both go away meanwhile, as a viewer whose client hangs up does.
    source->Leave(&waiting);
    source->Leave(&called);
    EXPECT_TRUE(called.rejoined) << "Leave returned while the source was still calling the viewer";
    reader.join();
    EXPECT_EQ(waiting.rejoins, 0) << "a viewer was asked to rejoin after it had left";
    EXPECT_EQ(called.rejoins, 1);
}

namespace {

// A started viewer that names when it wants its next tick.
struct TimedViewer : LiveViewer {
    std::atomic<int> ticks{0};
    std::atomic<int64_t> lastTick{0};
    std::atomic<int64_t> due{std::numeric_limits<int64_t>::max()};
    std::atomic<bool> readerEnded{false};
    // When a packet leaves something queued, due `queuedFor` ms later.
    std::atomic<int64_t> queuedFor{-1};
    bool OnPacket(const FanoutPacketPtr&, const FanoutState& state) override {
        if (queuedFor >= 0 && state.flushDue)
            *state.flushDue = std::min(*state.flushDue, state.now + queuedFor);
        return true;
    }
    bool OnTick(int64_t now, int64_t) override {
        lastTick = now;
        ++ticks;
        return true;
    }
    int64_t NextTick(int64_t, int64_t) override { return due; }
    bool OnSourceEnded(End why, const MediaMeta&) override {
        readerEnded = why == End::ReaderEnded;
        return false;
    }
    void Rejoin() override {}
};

// The viewer leaves, and the test goes on once the source is gone: its timer
// may hold it last, and a source still going when the test's process ends
// is destroyed after what it logs with.
void LeaveUntilGone(std::shared_ptr<LiveSource>& source, LiveViewer* viewer) {
    const std::weak_ptr<LiveSource> gone = source;
    source->Leave(viewer);
    source.reset();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return gone.expired(); })) << "the source outlived its last viewer";
}

}  // namespace

// The source's timer sleeps while no viewer has anything due (it used to
// tick every 50 ms), wakes for a viewer that joins and at the time it names,
// and ends the viewers when the reader reports that it stopped.
TEST(LiveSource, GivenViewersWithNothingDue_ThenTheTimerSleepsUntilAJoinADueTimeOrTheReaderStops) {
    std::atomic<MediaReaderConsumer*> consumer{nullptr};
    std::atomic<IdleReader*> reader{nullptr};
    const LiveSourceRequest request = IdleSourceRequest("timer-test", consumer, &reader);
    TimedViewer first, second;
    std::shared_ptr<LiveSource> source = LiveSource::Join(request, &first);
    ASSERT_TRUE(source);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return first.ticks == 1; }));  // the first tick says nothing is due
    const int64_t start = utils::GetMonotonicTimeInMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // At most the rare look of a timer with nothing due (1 s).
    EXPECT_LE(first.ticks - 1, 1 + (utils::GetMonotonicTimeInMs() - start) / 1000) << "the timer ticked regardless";

    const int64_t due = utils::GetMonotonicTimeInMs() + 300;
    second.due = due;
    ASSERT_EQ(LiveSource::Join(request, &second), source);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return second.lastTick >= due; }));

    second.due = std::numeric_limits<int64_t>::max();
    ASSERT_TRUE(reader.load());
    reader.load()->ReportStopped();  // the idle reader still says it runs
    EXPECT_TRUE(kvtest::WaitUntil([&] { return first.readerEnded && second.readerEnded; }));
}

// A batched viewer that queues a frame just after its last tick, which found
// nothing waiting, is looked at when that frame is due, not at the timer's
// next regular look.
TEST(LiveSource, GivenAFrameQueuedAfterTheLastTick_ThenTheTimerLooksWhenItIsDue) {
    const Options o = With(H264Aac());
    const flvtest::Packet& key = o.stream.packets->at(0);
    ASSERT_TRUE(key.media == 0 && key.key);
    std::atomic<MediaReaderConsumer*> consumer{nullptr};
    const LiveSourceRequest request = IdleSourceRequest("flush-test", consumer);
    TimedViewer viewer;
    std::shared_ptr<LiveSource> source = LiveSource::Join(request, &viewer);
    ASSERT_TRUE(source);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return viewer.ticks == 1; }, std::chrono::seconds(5),
                                  std::chrono::milliseconds(2)));  // nothing due: the next look in 1 s
    ASSERT_TRUE(consumer.load());
    ASSERT_TRUE(consumer.load()->ContinueAfterParamsChanged(o.stream.meta));
    const MediaPacket packet{key.data.data(), uint32_t(key.data.size()), key.ptsMs, 0, true,
                             o.stream.meta.width, o.stream.meta.height};
    viewer.queuedFor = 100;
    viewer.due = utils::GetMonotonicTimeInMs() + 100;  // what its queue says once asked
    const int64_t sent = utils::GetMonotonicTimeInMs();
    ASSERT_TRUE(consumer.load()->PackFrame(packet));
    ASSERT_TRUE(consumer.load()->SendFrame());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return viewer.lastTick >= viewer.due; }, std::chrono::seconds(5),
                                  std::chrono::milliseconds(5)));
    EXPECT_LT(viewer.lastTick - sent, 900) << "the timer waited for its regular look";
    LeaveUntilGone(source, &viewer);
}

// A picture left in the camera stream's block gives its packet only the
// tags' headers: each packet a source keeps (the group a joining viewer
// starts from, and those pooled) held 16 KiB of room for about a hundred
// bytes.
TEST(LiveSource, GivenAPictureInItsStreamsBlock_ThenItsPacketHoldsNoMoreThanTheTagsHeaders) {
    const Options o = With(H264Aac());
    const flvtest::Packet& key = o.stream.packets->at(0);
    ASSERT_TRUE(key.media == 0 && key.key);
    struct Viewer : TimedViewer {
        std::mutex lock;
        std::vector<FanoutPacketPtr> got;
        bool OnPacket(const FanoutPacketPtr& p, const FanoutState& state) override {
            std::lock_guard<std::mutex> l(lock);
            got.push_back(p);
            return TimedViewer::OnPacket(p, state);
        }
    } viewer;
    std::atomic<MediaReaderConsumer*> consumer{nullptr};
    const LiveSourceRequest request = IdleSourceRequest("block-test", consumer);
    std::shared_ptr<LiveSource> source = LiveSource::Join(request, &viewer);
    ASSERT_TRUE(source);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return consumer.load() != nullptr; }));
    ASSERT_TRUE(consumer.load()->ContinueAfterParamsChanged(o.stream.meta));
    const boost::shared_ptr<utils::FrameBlockPool> pool = utils::FrameBlockPool::Create();
    boost::shared_ptr<unsigned char[]> block = pool->Take(key.data.size());
    ASSERT_TRUE(block);
    std::memcpy(block.get(), key.data.data(), key.data.size());
    MediaPacket packet{block.get(), uint32_t(key.data.size()), key.ptsMs, 0, true,
                       o.stream.meta.width, o.stream.meta.height};
    packet.block = block;
    ASSERT_TRUE(consumer.load()->PackFrame(packet));
    ASSERT_TRUE(consumer.load()->SendFrame());
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> l(viewer.lock);
        return !viewer.got.empty();
    }));
    {
        std::lock_guard<std::mutex> l(viewer.lock);
        const FanoutPacket& p = *viewer.got.front();
        ASSERT_FALSE(p.slices.empty()) << "the picture was copied out of its block";
        EXPECT_LT(p.bytes.size(), 1024u);
        EXPECT_EQ(p.bytes.size(), p.bytes.capacity());
    }
    LeaveUntilGone(source, &viewer);
}

namespace {

// A reader whose thread, once let go, hands the source one key frame and
// ends. It counts the waits for its thread made on that thread itself: the
// source it reads for went there.
class OneFrameReader : public MediaReader {
public:
    OneFrameReader(MediaReaderConsumer& c, MediaMeta meta, const flvtest::Packet& key,
                   std::shared_ptr<std::atomic<bool>> go, std::shared_ptr<std::atomic<int>> onItsThread)
        : consumer_(c), meta_(meta), key_(key), go_(std::move(go)), onItsThread_(std::move(onItsThread)) {}
    ~OneFrameReader() override { WaitForFinished(); }
    bool Run(int64_t, const cc_stream::ConverterInfo&, bool) override {
        thread_ = std::thread([this] {
            while (!go_->load()) {
            }
            MediaPacket packet{key_.data.data(), uint32_t(key_.data.size()), key_.ptsMs, 0, true, meta_.width,
                               meta_.height};
            if (consumer_.ContinueAfterParamsChanged(meta_) && consumer_.PackFrame(packet))
                consumer_.SendFrame();
            // Nothing of this reader is touched from here on.
        });
        return true;
    }
    void Cancel() override {}
    void WaitForFinished() override {
        if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id())
            ++*onItsThread_;
        utils::JoinThread(thread_);
    }
    bool IsRunning() const override { return true; }

private:
    MediaReaderConsumer& consumer_;
    MediaMeta meta_;
    const flvtest::Packet& key_;
    std::shared_ptr<std::atomic<bool>> go_;
    std::shared_ptr<std::atomic<int>> onItsThread_;
    std::thread thread_;
};

// Leaves at its first packet, as a viewer whose time is up does.
struct LeavingViewer : LiveViewer {
    std::atomic<bool> left{false};
    bool OnPacket(const FanoutPacketPtr&, const FanoutState&) override {
        left = true;
        return false;
    }
    bool OnTick(int64_t, int64_t) override { return true; }
    bool OnSourceEnded(End, const MediaMeta&) override { return false; }
    void Rejoin() override {}
};

}  // namespace

// The reader's frame finds no viewer left and the source leaves the registry
// on the reader's thread, while its owner lets go of it: the source goes on
// the owner's thread (or its timer's), never on the reader's own, where its
// destructor would wait for the thread it runs on, inside the reader's call.
// Many rounds beside busy threads, the owner letting go a little later each.
TEST(LiveSource, GivenItsOwnerLettingGoAsItsReaderFindsNoViewerLeft_ThenItNeverGoesOnTheReadersThread) {
    const Options o = With(H264Aac());
    const flvtest::Packet& key = o.stream.packets->at(0);
    ASSERT_TRUE(key.media == 0 && key.key);
    auto onItsThread = std::make_shared<std::atomic<int>>(0);
    auto go = std::make_shared<std::atomic<bool>>(false);
    auto hooks = std::make_shared<MediaHooks>();
    hooks->makeReader = [&](MediaReaderConsumer& c, const std::string&) {
        return std::unique_ptr<MediaReader>(new OneFrameReader(c, o.stream.meta, key, go, onItsThread));
    };
    LiveSourceRequest request;
    request.hooks = hooks;
    request.request.frameTime = -1;
    request.name = "last-reference-test";

    kvtest::BusyThreads load(2);
    const int kRounds = 1500;
    for (int round = 0; round < kRounds && *onItsThread == 0; ++round) {
        LeavingViewer viewer;
        *go = false;
        std::shared_ptr<LiveSource> source = LiveSource::Join(request, &viewer);
        ASSERT_TRUE(source);
        const std::weak_ptr<LiveSource> gone = source;
        *go = true;
        while (!viewer.left) {
        }
        for (volatile int spin = 0; spin < round % 300;) spin = spin + 1;
        source.reset();
        ASSERT_TRUE(kvtest::WaitUntil([&] { return gone.expired(); }, std::chrono::seconds(10),
                                      std::chrono::milliseconds(1)))
            << "round " << round << ": the source outlived its owner and viewer";
    }
    EXPECT_EQ(*onItsThread, 0) << "the source went on its reader's thread";
    EXPECT_TRUE(kvtest::WaitUntil([] { return utils::ThreadsLeftToJoin() == 0; }));
}
