// The live streams in the facade: a camera added through the facade streams
// from a real RTSP server while the stream-only mode runs, and stops with it.
#ifdef KV_HAVE_LIVE_STREAMS

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/memory.h>
#include <kvtest/rtsp_server.h>

#include <cc_streams/preview_stream.h>
#include <cc_streams/viewport.h>
#include <mediacodec/audio_codec.h>

#include "CamCore/main_app.h"
#include "CamCore/module_places.h"
#include "utils/mbus/msgbus.h"

namespace {

using CamCore::Place;

class Messages {
public:
    explicit Messages(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const std::string& pattern = "orv.stream.conn.*") {
        bus->CreateContext("streams_place_test", boost::none, utils::mbus::GroupParams::kRefuse);
        id_ = bus->Subscribe(utils::mbus::SbsParams(pattern, "streams_place_test",
                                                    boost::bind(&Messages::On, this, boost::placeholders::_1), 0),
                             true);
    }
    bool Seen(const std::string& type) {
        std::lock_guard<std::mutex> l(m_);
        for (auto& t : types_)
            if (t == type) return true;
        return false;
    }
    // A message of that type whose payload's "data" has the member with that value.
    bool SeenWith(const std::string& type, const std::string& member, int value) {
        std::lock_guard<std::mutex> l(m_);
        for (size_t i = 0; i < types_.size(); ++i)
            if (types_[i] == type && payloads_[i]["data"][member] == value) return true;
        return false;
    }

private:
    utils::mbus::HandlerResult On(const boost::shared_ptr<utils::mbus::Msg>& msg) {
        std::lock_guard<std::mutex> l(m_);
        types_.emplace_back(msg->GetType().data(), msg->GetType().size());
        const Json::Value* v = msg->GetDataTypeInfo() == typeid(Json::Value) ? msg->GetData<Json::Value>() : nullptr;
        payloads_.push_back(v ? *v : Json::Value());
        return utils::mbus::kKeepSubscription;
    }
    std::mutex m_;
    std::vector<std::string> types_;
    std::vector<Json::Value> payloads_;
    utils::mbus::SbsId id_;
};

}  // namespace

TEST(StreamPlaces, GivenRtspCamera_WhenStreamOnlyModeRuns_ThenTheSourceStreamsAndStopsWithIt) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer server;
    // Only the three stream places, with their built-in modules.
    const CamCore::ModuleFactory streams = CamCore::GetModuleFactory(Place::kMediaStreams);
    const CamCore::ModuleFactory sources = CamCore::GetModuleFactory(Place::kSourceManager);
    const CamCore::ModuleFactory watch = CamCore::GetModuleFactory(Place::kStreamWatch);
    ASSERT_TRUE(streams && sources && watch);
    CamCore::ClearModules(true);
    CamCore::RegisterModule(Place::kMediaStreams, streams);
    CamCore::RegisterModule(Place::kSourceManager, sources);
    CamCore::RegisterModule(Place::kStreamWatch, watch);
    CamCore::SetCodecLibrary({[](const std::string&) {}, [] { return true; },
                              [] { return std::map<int, std::vector<std::string>>(); }, [] {}});
    kvtest::TempDir dir;
    CamCore::Settings settings;
    settings.configPath = dir.file("camcored.config");
    {
        auto app = boost::make_shared<CMainApp>();
        CamCore::SetMainApp(app);
        app->Configure(settings, nullptr);
        Messages messages(app->GetMsgBus());
        ASSERT_TRUE(app->InitOnlyStreams());
        CamCore::MediaStreamSettings stream;
        stream.stream = utils::StreamId(utils::EntityId(Json::Value(7)));
        stream.name = "door";
        CamCore::MediaSourceSettings source;
        source.primary.url = server.Url("/video");
        ASSERT_TRUE(app->AddVideoInputDevice(stream, source));
        EXPECT_FALSE(app->AddVideoInputDevice(stream, source));  // the same stream twice
        ASSERT_TRUE(app->StartOnlyStreams());  // the watch holds the main stream: its source starts
        EXPECT_TRUE(kvtest::WaitUntil([&] { return messages.Seen("orv.stream.conn.s#458752.q#h.on"); },
                                      std::chrono::seconds(15)))
            << server.Log();
        app->StopOnlyStreams();
        EXPECT_TRUE(kvtest::WaitUntil([&] { return messages.Seen("orv.stream.conn.s#458752.q#h.off"); },
                                      std::chrono::seconds(30)));
        CamCore::SetMainApp(nullptr);
    }
    CamCore::ClearModules();
    CamCore::SetCodecLibrary({});
}

// The stream places in stream-only mode, for the tests below.
struct StreamOnlyCore {
    StreamOnlyCore() {
        const CamCore::ModuleFactory streams = CamCore::GetModuleFactory(Place::kMediaStreams);
        const CamCore::ModuleFactory sources = CamCore::GetModuleFactory(Place::kSourceManager);
        const CamCore::ModuleFactory watch = CamCore::GetModuleFactory(Place::kStreamWatch);
        CamCore::ClearModules(true);
        CamCore::RegisterModule(Place::kMediaStreams, streams);
        CamCore::RegisterModule(Place::kSourceManager, sources);
        CamCore::RegisterModule(Place::kStreamWatch, watch);
        CamCore::SetCodecLibrary({[](const std::string&) {}, [] { return true; },
                                  [] { return std::map<int, std::vector<std::string>>(); }, [] {}});
        settings.configPath = dir.file("camcored.config");
        app = boost::make_shared<CMainApp>();
        CamCore::SetMainApp(app);
        app->Configure(settings, nullptr);
    }
    ~StreamOnlyCore() {
        app->StopOnlyStreams();
        CamCore::SetMainApp(nullptr);
        app.reset();
        CamCore::ClearModules();
        CamCore::SetCodecLibrary({});
    }
    kvtest::TempDir dir;
    CamCore::Settings settings;
    boost::shared_ptr<CMainApp> app;
};

// Every preview and every start of the desktop program makes a core: the
// stream set of each one that ended goes with it, not the heap it took.
TEST(StreamPlaces, CoresMadeOneAfterAnotherLeaveNoStreamSetBehind) {
    const auto runCores = [](int n) {
        for (int i = 0; i < n; ++i) {
            StreamOnlyCore core;
            ASSERT_TRUE(core.app->InitOnlyStreams());
        }
    };
    runCores(4);  // what lives as long as the process is made by then
    const long before = kvtest::HeapInUseKb();
    const int kCores = 100;
    runCores(kCores);
    // A set is more than 10 KiB: a hundred of them left behind pass this
    // bound twice over.
    EXPECT_LT(kvtest::HeapInUseKb() - before, 512) << kCores << " cores";
}

// What a preview's consumer sees, counted under a lock.
struct PreviewConsumer : CPreviewStreamCallback {
    void OnPreviewVideoStreamInfo(const cc_stream::VideoRawParams& raw, const cc_stream::VideoParams& video,
                                  const cc_stream::AudioParams&) override {
        std::lock_guard<std::mutex> l(m);
        width = raw.width;
        height = raw.height;
        codec = video.codec;
    }
    void OnPreviewAudioStreamInfo(const AUDIO_FORMAT& f) override {
        std::lock_guard<std::mutex> l(m);
        format = f;
    }
    void OnPreviewStreamVideoFrame(const unsigned char* picture, const unsigned char*, unsigned, unsigned) override {
        std::lock_guard<std::mutex> l(m);
        ++pictures;
        corner = picture[0];
    }
    void OnPreviewStreamAudioFrame(const unsigned char*, unsigned long size) override {
        std::lock_guard<std::mutex> l(m);
        pcmBytes += size;
    }
    void OnPreviewAudioDetection(double l, double t) override {
        std::lock_guard<std::mutex> g(m);
        level = std::max(level, l);
        threshold = t;
        ++passes;
    }
    template <class F>
    bool Wait(F f) {
        return kvtest::WaitUntil([&] {
            std::lock_guard<std::mutex> l(m);
            return f();
        }, std::chrono::seconds(30));
    }
    std::mutex m;
    int width = 0, height = 0, codec = -1, pictures = 0, passes = 0;
    unsigned corner = 0;
    AUDIO_FORMAT format{0, 0, 0};
    size_t pcmBytes = 0;
    double level = 0, threshold = 0;
};

// The stream-only core previews a camera with sound: pictures in RGB24 at
// the stream's size, its A-law sound as 8000 Hz mono 16-bit PCM, and the
// sound detector's level of each pass handed to the same consumer; a core
// that is not created, or a stream it does not have, gives no preview.
TEST(StreamPlaces, GivenCameraWithSound_WhenPreviewed_ThenPicturesPcmAndSoundLevelReachTheConsumer) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer server;
    std::vector<std::pair<Place, CamCore::ModuleFactory>> places;
    for (Place p : {Place::kMediaStreams, Place::kSourceManager, Place::kStreamWatch, Place::kStreamPools,
                    Place::kSoundDetector, Place::kInfoService})
        places.emplace_back(p, CamCore::GetModuleFactory(p));
    CamCore::ClearModules(true);
    for (const auto& p : places) {
        ASSERT_TRUE(p.second) << CamCore::PlaceName(p.first);
        CamCore::RegisterModule(p.first, p.second);
    }
    kvtest::TempDir dir;
    CamCore::Settings settings;
    settings.configPath = dir.file("camcored.config");
    {
        auto app = boost::make_shared<CMainApp>();
        CamCore::SetMainApp(app);
        app->Configure(settings, nullptr);
        const utils::StreamId camera(utils::EntityId(Json::Value(3)));
        const AUDIO_FORMAT pcm{8000, 1, 2};
        auto consumer = std::make_shared<PreviewConsumer>();
        EXPECT_EQ(nullptr, app->StartPreview(camera, STREAM_QUALITY_HIGH, false, 16, &pcm, consumer.get()));

        ASSERT_TRUE(app->InitOnlyStreams());
        CamCore::MediaStreamSettings stream;
        stream.stream = camera;
        stream.name = "porch";
        CamCore::MediaSourceSettings source;
        source.primary.url = server.Url("/live");
        ASSERT_TRUE(app->AddVideoInputDevice(stream, source));
        ASSERT_TRUE(app->StartOnlyStreams());
        EXPECT_EQ(nullptr, app->StartPreview(utils::StreamId(utils::EntityId(Json::Value(4))), STREAM_QUALITY_HIGH,
                                             false, 16, &pcm, consumer.get()));
        EXPECT_EQ(nullptr, app->StartPreview(camera, STREAM_QUALITY_LOW, false, 16, &pcm, consumer.get()));

        std::unique_ptr<cc_stream::PreviewStream> preview(
            app->StartPreview(camera, STREAM_QUALITY_HIGH, false, 16, &pcm, consumer.get()));
        ASSERT_TRUE(preview);
        ASSERT_TRUE(app->SetupSoundDetector(camera, 10, consumer));
        ASSERT_TRUE(app->StartSoundDetector(camera));
        EXPECT_TRUE(consumer->Wait([&] { return consumer->pictures >= 10; })) << server.Log();
        EXPECT_TRUE(consumer->Wait([&] { return consumer->pcmBytes >= 8000; }));
        EXPECT_TRUE(consumer->Wait([&] { return consumer->passes >= 2 && consumer->level > 0.1; }));
        preview->Stop();
        std::lock_guard<std::mutex> l(consumer->m);
        EXPECT_EQ(320, consumer->width);
        EXPECT_EQ(240, consumer->height);
        EXPECT_EQ(8, consumer->codec);
        EXPECT_EQ(8000u, consumer->format.sampleRate);
        EXPECT_EQ(1u, consumer->format.channels);
        EXPECT_EQ(2u, consumer->format.sampleFormat);
        EXPECT_DOUBLE_EQ(0.1, consumer->threshold);
        app->StopOnlyStreams();
        CamCore::SetMainApp(nullptr);
    }
    CamCore::ClearModules();
}

// A "viewport" camera is fed from inside the process: a producer takes its
// out frame stream (one at a time) and its pictures reach the stream.
TEST(StreamPlaces, ViewportCameraTakesPicturesFromInsideTheProcess) {
    StreamOnlyCore core;
    Messages info(core.app->GetMsgBus(), "orv.stream.info.*");
    ASSERT_TRUE(core.app->InitOnlyStreams());
    CamCore::MediaStreamSettings stream;
    stream.stream = utils::StreamId(utils::EntityId(Json::Value(8)));
    stream.name = "analytics out";
    CamCore::MediaSourceSettings source;
    source.primary.url = "viewport://frames?type=raw";
    ASSERT_TRUE(core.app->AddVideoInputDevice(stream, source));
    ASSERT_TRUE(core.app->StartOnlyStreams());  // the watch holds the main stream: its source starts

    std::shared_ptr<OutFrameStream> out = core.app->AcquireOutFrameStream(stream.stream, 1);
    ASSERT_TRUE(out);
    EXPECT_FALSE(core.app->AcquireOutFrameStream(stream.stream, 1));  // one producer at a time
    EXPECT_FALSE(core.app->AcquireOutFrameStream(stream.stream, 2));  // no such stream
    cc_stream::VideoOutputConvertedParams p;
    p.codec = 32000;
    p.width = 64;
    p.height = 48;
    p.csp = 2;
    std::vector<uint8_t> picture(64 * 48 * 3 / 2, 128);
    cc_stream::Frame frame;
    frame.data = picture.data();
    frame.size = picture.size();
    frame.params = p;
    // Once the source runs, the stream learns the picture size from the first picture.
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        frame.time += 40;
        EXPECT_EQ(OutFrameStream::Ok, out->Put(frame));
        return info.SeenWith("orv.stream.info.s#524288.q#h", "width", 64);
    }));
}

// Display models are checked by the streams module's parser.
TEST(StreamPlaces, DisplayModelsAreChecked) {
    StreamOnlyCore core;
    ASSERT_TRUE(core.app->InitOnlyStreams());
    Json::Value model;
    Json::Value good;
    good["encoder"]["frameRate"] = 10;
    good["items"][0]["id"] = 1;
    good["items"][0]["type"] = "mask";
    for (int i = 0; i < 3; ++i) {
        Json::Value point;
        point.append(i * 10);
        point.append(i == 1 ? 0 : 10);
        good["items"][0]["path"].append(point);
    }
    EXPECT_TRUE(core.app->ParseOsdModelSettings(good, model));
    EXPECT_EQ(good, model);
    Json::Value bad = good;
    bad["items"][1] = good["items"][0];  // the same id twice
    Json::Value kept = model;
    try {
        core.app->ParseOsdModelSettings(bad, model);
        ADD_FAILURE() << "a duplicate item was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string("duplicate osd item index: 1, type: mask"), e.what());
    }
    EXPECT_EQ(kept, model);
}

#endif
