// Message type names, stream metadata, the command envelope, cloud-format
// events and credential masking in log text.
#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>
#include <json/writer.h>

#include "cc_jsoncmd/CcMessages.h"
#include "cc_jsoncmd/json_cmd.h"
#include "cc_jsoncmd/log_json.h"
#include "jsoncmd_test_util.h"
#include "utils/mbus/msg.h"
#include "utils/time.h"

using namespace cc_msg;
using cc_jsoncmd::JsonCmdConstRef;
using cc_jsoncmd::JsonCmdRef;
using jctest::ParseJson;

namespace {
const StreamQuality H = STREAM_QUALITY_HIGH, M = STREAM_QUALITY_MEDIUM, L = STREAM_QUALITY_LOW;
const OptQuality None;
}  // namespace

TEST(StreamNames, MakersWriteTheAgreedTexts) {
    utils::StreamId s5(5), none;
    struct Case {
        std::string got, want;
    } cases[] = {
        {StreamMeta(s5, None, false).ToString(), "s#5"},
        {StreamMeta(s5, H, true).ToString(), "s#5.q#hp"},
        {StreamMeta(s5, static_cast<StreamQuality>(3), false).ToString(), "s#5.q#"},
        {StreamMeta(none, H, false).ToString(), ""},
        {MakeTypeWithStream("orv.x", StreamMeta(none, H, false)), "orv.x"},
        {MakeTypeWithStream("orv.x", StreamMeta(s5, H, false)), "orv.x.s#5.q#h"},
        {MakeTypeWithStreamId("orv.x", utils::StreamId(-7)), "orv.x.s#-7"},
        {MakeTypeWithStreamLegacy("orv.archive.record", "commit", StreamMeta(s5, None, false)),
         "orv.archive.record.commit.s#5"},
        {MakeStreamInfoMsgType(s5, M, true), "orv.stream.info.s#5.q#mp"},
        {MakeStreamInfoSbs(none, H, false), "orv.stream.info.s#*"},
        {MakeStreamInfoSbs(s5, H, false), "orv.stream.info.s#5.q#h"},
        {MakeStreamInfoSbs(s5, None, false), "orv.stream.info.s#5.q#*"},
        {MakeStreamConnSbs(s5, L), "orv.stream.conn.s#5.q#l.*"},
        {MakeStreamDetectSbs(s5, ""), "orv.stream.detect.s#5.*"},
        {MakeStreamDetectSbs(s5, "motion"), "orv.stream.detect.s#5.motion"},
        {MakeStreamDetectSbs(none, "motion"), "orv.stream.detect.s#*"},
        {MakeCcisStreamInfoStatMsgType(none, H), "orv.ccis.stream.info.all.stat"},
        {MakeCcisStreamInfoStatMsgType(s5, None), "orv.ccis.stream.info.s#5.q#_.stat"},
        {MakeCcisStreamInfoUpdMsgType(s5, H, true), "orv.ccis.stream.info.s#5.q#hp.upd"},
        {MakeCcisConnInfoStatMsgType(s5, M), "orv.ccis.stream.conn.s#5.q#m.stat"},
        {MakeCcisConnOnUpdMsgType(s5, H), "orv.ccis.stream.conn.s#5.q#h.upd.on"},
        {MakeCcisConnOffUpdMsgType(s5, L), "orv.ccis.stream.conn.s#5.q#l.upd.off"},
        {MakeCcisCloudStreamInfoUpdMsgType(s5), "orv.ccis.cloud.stream.info.s#5.upd"},
        {MakeCcisDeviceInfoStatMsgType(none), "orv.ccis.device.info.all.stat"},
        {MakeCcisDeviceInfoUpdMsgType(s5), "orv.ccis.device.info.s#5.upd"},
        {MakeCcisStreamInfoSbs(s5, H), "orv.ccis.stream.info.s#5.q#h*"},
        {MakeCcisStreamConnSbs(s5, None), "orv.ccis.stream.conn.s#5.q#*"},
        {MakeCcisDeviceInfoSbs(s5), "orv.ccis.device.info.s#5.*"},
        {MakeStreamConnOffMsgType(s5, H), "orv.stream.conn.s#5.q#h.off"},
        {MakeRunJsonCmdMsgType("device.fs.*"), "orv.jsoncmd.run.device.fs.*"},
        {event_source::GetSbs("onvif", none), "orv.ctrl.event_src.onvif.s#*"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, c.got);
}

TEST(StreamNames, MetadataIsReadBackAndStripped) {
    struct Case {
        std::string type;
        int id;
        OptQuality q;
        bool preview;
        std::string stripped;
    } cases[] = {
        {"orv.ccis.stream.info.s#12.q#_.stat", 12, None, false, "orv.ccis.stream.info.stat"},
        {"orv.stream.info.s#7.q#mp", 7, M, true, "orv.stream.info"},
        {"orv.stream.detect.s#7.motion", 7, None, false, "orv.stream.detect.motion"},
        {"orv.stream.info.s#7.q#", 7, None, false, "orv.stream.info"},
        {"orv.x.s# 3.y", 3, None, false, "orv.x.y"},
        {"orv.x.s#-3", -3, None, false, "orv.x"},
        {"orv.stream.info.s#x.q#h", -1, None, false, "orv.stream.info"},
        {"orv.a.s#5.x.q#h.y", 5, H, false, "orv.a.y"},
        {"s#5.motion", 5, None, false, "motion"},
        {"s#5.q#h", 5, H, false, ""},
        {"abcs#5.x", 5, None, false, "abcs#5.x"},
        {"orv.no.stream", -1, None, false, "orv.no.stream"},
        {"orv.x.s#99999999999", -1, None, false, "orv.x"},
    };
    for (const Case& c : cases) {
        StreamMeta m = GetStreamMeta(c.type);
        EXPECT_EQ(c.id, m.id.AsInt()) << c.type;
        EXPECT_EQ(c.q, m.quality) << c.type;
        EXPECT_EQ(c.preview, m.preview) << c.type;
        EXPECT_EQ(c.stripped, RemoveStreamMeta(c.type)) << c.type;
    }
    for (int id : {0, 5, 51, -3, 65536 * 7})
        for (StreamQuality q : {H, M, L})
            for (bool p : {false, true})
                EXPECT_EQ(StreamMeta(id, q, p), GetStreamMeta(MakeStreamInfoMsgType(id, q, p)));
}

TEST(StreamNames, MetaComparisonAndStrictTextId) {
    EXPECT_NE(StreamMeta(5, H, false), StreamMeta(5, H, true));
    EXPECT_NE(StreamMeta(5, None, false), StreamMeta(5, H, false));
    EXPECT_FALSE(StreamMeta(5, H, true).IsHighQuality());
    EXPECT_TRUE(StreamMeta(5, H, false).IsHighQuality());
    EXPECT_EQ(12, StreamMeta(std::string("12"), None, false).id.AsInt());
    EXPECT_FALSE(StreamMeta(std::string("12a"), H, false).IsValid());
    EXPECT_FALSE(StreamMeta(std::string(" 12"), H, false).IsValid());
    EXPECT_EQ(H, StreamMeta(std::string("x"), H, false).quality);
}

TEST(CommandEnvelope, ViewsReadAndWriteTheKeys) {
    Json::Value env = ParseJson(R"({"cmd": 5, "has_more": 1, "chunk_num": 0})");
    JsonCmdConstRef c(env);
    EXPECT_EQ("5", c.GetCmd());
    EXPECT_EQ("", c.GetUid());
    EXPECT_FALSE(c.GetHasMore());
    ASSERT_TRUE(c.GetChunkNum());
    EXPECT_EQ(0u, *c.GetChunkNum());
    EXPECT_FALSE(JsonCmdConstRef(ParseJson("{}")).GetChunkNum());
    EXPECT_TRUE(JsonCmdConstRef(ParseJson(R"({"has_more": true})")).GetHasMore());
    EXPECT_THROW(JsonCmdConstRef(ParseJson(R"({"chunk_num": -1})")).GetChunkNum(), Json::Exception);
    EXPECT_THROW(JsonCmdConstRef(ParseJson(R"([1])")).GetCmd(), Json::Exception);

    Json::Value reply;
    JsonCmdRef(reply).SetCmd("a.reply").SetUid("u1").SetArgsStatusReason(200, "OK");
    EXPECT_EQ(ParseJson(R"({"cmd": "a.reply", "uid": "u1", "args": {"status": 200, "reason": "OK"}})"), reply);
    Json::Value r2;
    JsonCmdRef(r2).GetArgsResult();
    EXPECT_TRUE(r2["args"].isObject());
    EXPECT_TRUE(r2["args"].isMember("result"));
}

TEST(CommandEnvelope, RunMessageTakesTheCommand) {
    Json::Value cmd = ParseJson(R"({"cmd": "device.channel.get", "uid": "7", "args": {}})");
    Json::Value original = cmd;
    boost::shared_ptr<utils::mbus::Msg> m = MakeRunJsonCmdMsg("orv.reply.here", cmd);
    EXPECT_TRUE(cmd.isNull());
    EXPECT_EQ("orv.jsoncmd.run.device.channel.get", m->GetType());
    EXPECT_EQ("orv.reply.here", m->GetResponseType());
    EXPECT_EQ(original, m->GetJsonData());

    const Json::Value constCmd = original;
    EXPECT_EQ(original, MakeRunJsonCmdMsg("r", constCmd)->GetJsonData());
    for (const char* bad : {R"({"uid": "1"})", R"({"cmd": 5})", R"([1, 2])"}) {
        Json::Value v = ParseJson(bad);
        EXPECT_THROW(MakeRunJsonCmdMsg("r", v), Json::Exception) << bad;
    }
}

TEST(CloudFormat, EventsAreMadeRecognisedAndCompleted) {
    Json::Value minimal = MakeCloudFmtMsgData("motion", "", StreamMeta(), 0LL, "", Json::Value());
    EXPECT_EQ(ParseJson(R"({"cloud_fmt": true, "type": "motion", "ts": 0})"), minimal);

    boost::shared_ptr<utils::mbus::Msg> m = MakeCloudFmtMsgLegacy("orv.archive.record", "commit",
                                                                  StreamMeta(5, None, false), 10LL, "c1",
                                                                  ParseJson(R"({"a": 1})"));
    EXPECT_EQ("orv.archive.record.commit.s#5", m->GetType());
    EXPECT_EQ(ParseJson(R"({"cloud_fmt": true, "type": "orv.archive.record", "subtype": "commit", "ts": 10,
                            "camera": 5, "chain_id": "c1", "event_data": {"a": 1}})"),
              m->GetJsonData());

    struct Case {
        const char* json;
        bool cloud;
    } cases[] = {
        {R"({"type": "motion"})", false},          {R"({"type": "motion", "camera": 3})", true},
        {R"({"cloud_fmt": true})", true},           {R"({"cloud_fmt": false, "type": "m", "chain_id": "x"})", true},
        {R"([1])", false},                          {R"({"type": 3, "camera": 3})", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.cloud, IsCloudFmtMsg(ParseJson(c.json))) << c.json;

    long long before = utils::GetLocalTimeInMs();
    Json::Value e = ParseJson("{}");
    AddTsIfNotExists(e, 0);
    EXPECT_GE(e["ts"].asInt64(), before);
    Json::Value zero = ParseJson(R"({"ts": 0})");
    AddTsIfNotExists(zero, 5);
    EXPECT_EQ(0, zero["ts"].asInt());
    Json::Value arr = ParseJson("[]");
    AddTsIfNotExists(arr, 5);
    AddCameraIfNotExists(arr, 3);
    EXPECT_EQ(ParseJson("[]"), arr);
    Json::Value cam = ParseJson("{}");
    AddCameraIfNotExists(cam, utils::StreamId());
    EXPECT_FALSE(cam.isMember("camera"));
    AddCameraIfNotExists(cam, 3);
    EXPECT_EQ(3, cam["camera"].asInt());
}

TEST(LogText, CredentialsAreMaskedAtAnyDepth) {
    Json::Value v = ParseJson(R"({"cmd": "device.channel.put", "args": {"cameras": [
        {"password": "p1", "url": "rtsp://admin:secret@10.0.0.1/live", "keyframe": 1,
         "nested": {"authToken": "t", "sessionId": "s", "client_secret": "c", "api_key": "k", "name": "ok"}}]}})");
    std::string text = cc_jsoncmd::LogJsonText(v);
    for (const char* hidden : {"p1", "admin", "secret@", "\"t\"", "\"s\"", "\"c\"", "\"k\""})
        EXPECT_EQ(std::string::npos, text.find(hidden)) << hidden << " in " << text;
    for (const char* kept : {"rtsp://***@10.0.0.1/live", "\"keyframe\":1", "\"name\":\"ok\""})
        EXPECT_NE(std::string::npos, text.find(kept)) << kept << " in " << text;
    std::string longText(1000, 'a');
    EXPECT_LT(cc_jsoncmd::LogJsonText(Json::Value(longText)).size(), 300u);
}
