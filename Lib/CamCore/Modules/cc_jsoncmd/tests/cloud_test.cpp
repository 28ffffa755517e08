// Cloud forwarding and the cloud command sender, with a recording sender in
// place of the relay connection.
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <map>

#include "cc_jsoncmd/cc_info_service.h"
#include "cc_jsoncmd/cloud_forward.h"
#include "cc_jsoncmd/cloud_processor.h"
#include "jsoncmd_test_util.h"
#include "kvtest/log_capture.h"
#include "utils/mbus/msg.h"
#include "utils/property_map.h"

using namespace cc_msg;
using jctest::ParseJson;
using jctest::RecordingSender;
using jctest::RecordingSource;

namespace {

class CloudTest : public jctest::BusFixture {
protected:
    CloudTest() {
        bus->CreateContext("CloudSenderCtx", boost::none, utils::mbus::GroupParams::kRefuse);
        service.reset(new CcInfoService(bus));
    }
    ~CloudTest() override {
        SetCloudClockOffsetGetter(nullptr);
        service.reset();
    }
    void Post(const std::string& type, const std::string& json) {
        ASSERT_TRUE(bus->Post(type, ParseJson(json), utils::mbus::MsgParams()));
    }
    void Settle() {
        Drain(kCcisCtxName);
        Drain("CloudSenderCtx");
    }
    void MainConnOn(const boost::shared_ptr<cc_nk_utils::NkConnDataSource>& src) {
        utils::PropertyMap map;
        map.SetValue("connDataSrc", src);
        ASSERT_TRUE(bus->Post("orv.conn.main.on", std::move(map), utils::mbus::MsgParams()));
    }
    std::unique_ptr<CcInfoService> service;
};

}  // namespace

TEST_F(CloudTest, StreamInfoGoesOutAfterTheFullStateOneStreamPerEvent) {
    auto sender = boost::make_shared<RecordingSender>();
    Post("orv.stream.info.s#1.q#h", R"({"id": "s#1_a", "data": {"name": "one"}})");
    Post("orv.stream.info.s#2.q#h", R"({"id": "s#2_a", "data": {"name": "two"}})");
    Settle();
    utils::mbus::SbsId id = CloudSubscribeStreamInfo(bus, "CloudSenderCtx", sender);
    ASSERT_TRUE(id.IsValid());
    Settle();
    Post("orv.stream.info.s#1.q#h", R"({"id": "s#1_a", "data": {"name": "uno"}})");
    Settle();
    ASSERT_TRUE(RequestCurrCloudStreamInfo(bus, 200));  // a second full state is ignored
    Settle();
    std::vector<Json::Value> sent = sender->Json1001();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(ParseJson(R"({"cmd": "stream_info_changed", "type": "event", "args": {"name": "one"}})"), sent[0]);
    EXPECT_EQ("two", sent[1]["args"]["name"].asString());
    EXPECT_EQ("uno", sent[2]["args"]["name"].asString());
}

TEST_F(CloudTest, ConnectionStateOfTheHighStreamGoesOutAsCommand53) {
    auto sender = boost::make_shared<RecordingSender>();
    utils::mbus::SbsId id = CloudSubscribeStreamConnState(bus, "CloudSenderCtx", sender);
    Settle();
    for (const char* t : {"orv.stream.conn.s#7.q#m.on", "orv.stream.conn.s#7.q#l.off", "orv.stream.conn.s#7.q#h.on",
                          "orv.stream.conn.s#7.q#h.off"})
        Post(t, "null");
    Settle();
    std::vector<std::vector<std::uint8_t>> packets = sender->Packets();
    ASSERT_EQ(2u, packets.size());
    EXPECT_EQ((std::vector<std::uint8_t>{53, 0, 0, 0, 5, 0, 0, 0, 7, 0, 0, 0, 1}), packets[0]);
    EXPECT_EQ(0, packets[1][12]);
}

TEST_F(CloudTest, DetectorTriggersCarryTheCorrectedTimeDetectorAndCamera) {
    SetCloudClockOffsetGetter([] { return std::int64_t(500); });
    auto sender = boost::make_shared<RecordingSender>();
    kvtest::LogCapture log({"ccdll.cloudmsg"});
    utils::mbus::SbsId id = CloudSubscribeStreamDetector(bus, "CloudSenderCtx", sender, 3);
    Post("orv.stream.detect.s#3.motion", R"({"time": 1000, "camera": 9})");
    Post("orv.stream.detect.s#3.sound", R"({"time": "1000"})");
    Post("orv.stream.detect.s#3.alert", R"({})");
    Post("orv.stream.detect.s#4.motion", R"({"time": 1})");
    Settle();
    std::vector<Json::Value> sent = sender->Json1001();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(ParseJson(R"({"cmd": "detector_triggered", "args": {"time": 1500, "camera": 3, "detector": "motion"}})"),
              sent[0]);
    EXPECT_TRUE(log.Contains("<stream_detector> Sending to the cloud:\\n{\"camera\":3"));
}

TEST_F(CloudTest, ADetachedSenderEndsItsSubscriptionsAndOnceEndsAfterOneMessage) {
    auto sender = boost::make_shared<RecordingSender>(0);  // full: every post fails
    kvtest::LogCapture log({"ccdll.cloudmsg"});
    utils::mbus::SbsId once = CloudSubscribeCcInfo(bus, "CloudSenderCtx", sender, true);
    Settle();
    EXPECT_TRUE(log.Has("the cloud link: the server's information was not sent to the relay: its queue stayed full "
                        "for 200 ms (the relay or the network is too slow)"));
    EXPECT_FALSE(once.IsValid());

    auto live = boost::make_shared<RecordingSender>();
    utils::mbus::SbsId det = CloudSubscribeStreamDetector(bus, "CloudSenderCtx", live, 3);
    live->Detach();
    Post("orv.stream.detect.s#3.motion", R"({"time": 1})");
    Settle();
    EXPECT_FALSE(det.IsValid());
}

namespace {

class ProcessorTest : public jctest::BusFixture {
protected:
    void PostOn(const std::string& type, const std::string& json) {
        ASSERT_TRUE(bus->Post(type, ParseJson(json), utils::mbus::MsgParams()));
    }
    void Settle() {
        Drain("jsoncmd_cloud_sender_ctx");
        Drain("jsoncmd_events_cloud_sender_ctx");
        Drain("jsoncmd_aux_cloud_sender_ctx");
    }
    void MainConnOn(const boost::shared_ptr<cc_nk_utils::NkConnDataSource>& src) {
        utils::PropertyMap map;
        map.SetValue("connDataSrc", src);
        ASSERT_TRUE(bus->Post("orv.conn.main.on", std::move(map), utils::mbus::MsgParams()));
    }
};

}  // namespace

TEST_F(ProcessorTest, RepliesWaitForTheConnectionThenGoOutOnTheirChannels) {
    kvtest::LogCapture log({"ccdll.jsoncmd"});
    cc_jsoncmd::CloudProcessor proc(bus, {256, 256});
    PostOn("orv.conn.send.jsoncmd", R"({"cmd": "early.reply", "uid": "1"})");
    Settle();
    EXPECT_TRUE(log.Has("GetSender: <cloudsend> jsoncmd: connDataSrc isn't set for"));

    auto source = boost::make_shared<RecordingSource>();
    utils::PropertyMap wrong;
    wrong.SetValue("connDataSrc", std::string("not a source"));
    bus->Post("orv.conn.main.on", std::move(wrong), utils::mbus::MsgParams());
    MainConnOn(source);
    Settle();
    PostOn("orv.conn.send.jsoncmd", R"({"cmd": "a.reply", "uid": "2", "args": {"password": "pw"}})");
    PostOn("orv.jsoncmd.events.msgaccounter", R"({"cmd": "event", "args": {}})");
    PostOn("orv.jsoncmd.events", R"({"cmd": "nodot"})");
    PostOn("orv.conn.send.aux.jsoncmd", R"({"cmd": "file.reply", "has_more": true, "chunk_num": 0})");
    PostOn("orv.conn.send.jsoncmd", R"([1, 2])");
    Settle();
    // One sender per channel, each attached when its channel first sends.
    std::map<std::string, std::vector<Json::Value>> byFirstCmd;
    for (const auto& s : source->Senders()) {
        std::vector<Json::Value> sent = s->Json1001();
        ASSERT_FALSE(sent.empty());
        byFirstCmd[sent[0]["cmd"].asString()] = sent;
    }
    ASSERT_EQ(3u, byFirstCmd.size());
    ASSERT_EQ(1u, byFirstCmd["a.reply"].size());
    EXPECT_EQ("pw", byFirstCmd["a.reply"][0]["args"]["password"].asString());  // the cloud gets it unchanged
    EXPECT_EQ(1u, byFirstCmd["event"].size());
    EXPECT_EQ(1u, byFirstCmd["file.reply"].size());
    EXPECT_TRUE(log.Has("DoHandleJsonCmd: <cloudsend> no json data"));
    EXPECT_FALSE(log.Contains("\"pw\""));
}

TEST_F(ProcessorTest, FullQueuesAndOversizedRepliesAreAnsweredNotWrittenWhole) {
    kvtest::LogCapture log({"ccdll.jsoncmd"});
    cc_jsoncmd::CloudProcessor proc(bus, {256, 256});
    auto source = boost::make_shared<RecordingSource>();
    MainConnOn(source);
    Settle();
    // The sender's queue holds 256 packets; none leaves here.
    for (int i = 0; i < 257; ++i)
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            return static_cast<bool>(bus->Post("orv.jsoncmd.events.x", ParseJson(R"({"cmd": "event"})"),
                                               utils::mbus::MsgParams().SetAddr("jsoncmd_events_cloud_sender_ctx", "")));
        }));
    Json::Value big(Json::objectValue);
    big["cmd"] = "device.fs.ls.reply";
    big["uid"] = "u9";
    big["args"]["result"] = std::string(5 * 1024 * 1024, 'x');
    ASSERT_TRUE(bus->Post("orv.conn.send.jsoncmd", big, utils::mbus::MsgParams()));
    Settle();
    auto senders = source->Senders();
    ASSERT_EQ(2u, senders.size());
    if (senders[0]->Count() > 1) std::swap(senders[0], senders[1]);  // attached in the order they were used
    EXPECT_EQ(256u, senders[1]->Count());
    EXPECT_TRUE(log.Has("SendCmd: <cloudsend> event: failed to send cmd:event"));
    std::vector<Json::Value> main = senders[0]->Json1001();
    ASSERT_EQ(1u, main.size());
    EXPECT_EQ(413, main[0]["args"]["status"].asInt());
    EXPECT_EQ("u9", main[0]["uid"].asString());
    EXPECT_LT(senders[0]->Packets()[0].size(), 1024u);
}

TEST_F(ProcessorTest, LimitsFollowTheStreamCountAndARestartTakesOverTheContexts) {
    EXPECT_EQ(256u, cc_jsoncmd::CloudProcessor::LimitForStreams(0));
    EXPECT_EQ(256u, cc_jsoncmd::CloudProcessor::LimitForStreams(2));
    EXPECT_EQ(384u, cc_jsoncmd::CloudProcessor::LimitForStreams(3));
    EXPECT_EQ(1280u, cc_jsoncmd::CloudProcessor::LimitForStreams(10));
    { cc_jsoncmd::CloudProcessor first(bus, {256, 256}); }
    auto source = boost::make_shared<RecordingSource>();
    cc_jsoncmd::CloudProcessor second(bus, {256, 256});
    MainConnOn(source);
    Settle();
    PostOn("orv.conn.send.jsoncmd", R"({"cmd": "b.reply"})");
    Settle();
    ASSERT_EQ(1u, source->Senders().size());
    EXPECT_EQ(1u, source->Senders()[0]->Count());
}
