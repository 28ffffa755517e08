// The server and stream information documents: what they take from the
// core's modules (benchmark, analytics, PTZ, scheduler, recording state).
#include <memory>

#include <gtest/gtest.h>
#include <CamCore/settings.h>
#include <cc_streams/media_stream_encoded.h>
#include <cc_streams/media_stream_manager.h>
#include <cc_streams/stream_allocator.h>
#include <utils/mbus/msgbus.h>

#include "cloud_session/cc_info.h"

namespace {

TEST(CloudInfo, DocumentsCarryTheBenchmarkAnalyticsPtzAndScheduleOfTheCore) {
    boost::shared_ptr<utils::mbus::MsgBus> bus(new utils::mbus::MsgBus("core"));
    cc_stream::StreamAllocator allocator;
    auto streams = std::make_shared<cc_stream::MediaStreamManager>();
    for (int id : {1, 2, 3}) {
        cc_stream::MediaStream::InitParams p;
        p.key = cc_stream::StreamKey(utils::StreamId(id), STREAM_QUALITY_HIGH);
        auto s = std::make_shared<cc_stream::MediaStreamEncoded>(
            p, allocator.GetDispatcherBus(), utils::MediaCircularBuffer::Limits{1 << 20, 10}, false, nullptr, bus);
        s->SetVideoStreamParams(8);
        ASSERT_TRUE(streams->AddStream(s));
    }
    CamCore::Settings settings;
    cloud_session::SessionEnv env;
    env.settings = &settings;
    env.streams = streams;
    env.encodeFpsPerPixel = [](bool flv) -> uint64_t { return flv ? 7 : 9000000000ULL; };
    env.analyticsInfo = [](const utils::StreamId& id) {
        return id.IsValid() ? Json::Value(id.AsInt()) : Json::Value("server");
    };
    // Camera 1 has a PTZ device, camera 2 one whose description is no JSON,
    // camera 3 none; camera 1 records on a schedule, 2 on detection.
    env.ptzInfo = [](const utils::StreamId& id) -> boost::optional<std::string> {
        if (id.AsInt() == 1) return std::string(R"({"pan": true,"tilt": true,"rzoom": true,"home": false,"center": false})");
        if (id.AsInt() == 2) return std::string("{pan");
        return boost::none;
    };
    env.scheduleExists = [](const utils::StreamId& id) { return id.AsInt() == 1; };
    env.recordState = [](const utils::StreamId& id) { return id.AsInt() == 2 ? 1 : 2; };

    CCamCoreInfo info(env);
    const Json::Value server = info.GetCamCoreInfo(false);
    EXPECT_EQ(9000000000LL, server["performance"]["fpsH264"].asInt64());
    EXPECT_EQ(7, server["performance"]["fpsFLV"].asInt64());
    EXPECT_EQ("server", server["analytics_info"].asString());

    const Json::Value doc = info.GetStreamsInfo();
    const Json::Value& one = doc["1"];
    EXPECT_TRUE(one["features"]["ptz"]["pan"].asBool()) << doc.toStyledString();
    EXPECT_FALSE(one["features"]["ptz"]["home"].asBool());
    EXPECT_EQ(1, one["features"]["analytics_info"].asInt());
    EXPECT_EQ("scheduled", one["record"]["type"].asString());
    EXPECT_TRUE(doc["2"]["features"].isMember("ptz"));
    EXPECT_TRUE(doc["2"]["features"]["ptz"].isNull());
    EXPECT_EQ("detection", doc["2"]["record"]["type"].asString());
    EXPECT_FALSE(doc["3"]["features"].isMember("ptz"));
    EXPECT_EQ("continuous", doc["3"]["record"]["type"].asString());
}

}  // namespace
