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

#include "CamCore/main_app.h"
#include "CamCore/module_places.h"
#include "utils/mbus/msgbus.h"

namespace {

using CamCore::Place;

class Messages {
public:
    explicit Messages(const boost::shared_ptr<utils::mbus::MsgBus>& bus) {
        bus->CreateContext("streams_place_test", boost::none, utils::mbus::GroupParams::kRefuse);
        id_ = bus->Subscribe(utils::mbus::SbsParams("orv.stream.conn.*", "streams_place_test",
                                                    boost::bind(&Messages::On, this, boost::placeholders::_1), 0),
                             true);
    }
    bool Seen(const std::string& type) {
        std::lock_guard<std::mutex> l(m_);
        for (auto& t : types_)
            if (t == type) return true;
        return false;
    }

private:
    utils::mbus::HandlerResult On(const boost::shared_ptr<utils::mbus::Msg>& msg) {
        std::lock_guard<std::mutex> l(m_);
        types_.emplace_back(msg->GetType().data(), msg->GetType().size());
        return utils::mbus::kKeepSubscription;
    }
    std::mutex m_;
    std::vector<std::string> types_;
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

#endif
