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
#include <kvtest/rtsp_server.h>

#include <cc_streams/viewport.h>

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
