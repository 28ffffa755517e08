// The "uniview"/"lapi" archive kind against the LAPI simulator (Digest,
// pages of 100, error replies) and the RTSP replay peer.
#include <gtest/gtest.h>

#include <json/json.h>

#include <kvtest/http_devices.h>
#include <kvtest/kvtest.h>
#include <kvtest/rtsp_server.h>

#include "edge_archive/uniview_lapi.h"
#include "edge_archive_test_util.h"

namespace {

using namespace edgetest;

class UniviewArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kvtest::MakeReplayClip(clipDir.file("clip.mp4"), 40));
        now = utils::GetLocalTimeInMs() / 1000;
        clipStart = now - 600;
        kvtest::RtspServerOptions o;
        o.replayClip = clipDir.file("clip.mp4");
        o.replayClipStart = Compact(clipStart);
        rtsp.reset(new kvtest::RtspServer(o));
        description["users"]["admin"] = "unv-pw";
        description["rtspPort"] = rtsp->port();
        description["recordings"] = Json::Value(Json::arrayValue);
    }
    // count more recordings of 4 minutes every 5 from first, then the clip's.
    void StartDevice(int count, int64_t first, bool withClip = true) {
        for (int i = 0; i < count; ++i) AddRecord(first + i * 300, first + i * 300 + 240);
        if (withClip) AddRecord(clipStart, clipStart + 20);
        device.reset(new kvtest::HttpDevice(kvtest::HttpDevice::kUniview, Json::FastWriter().write(description)));
    }
    void AddRecord(int64_t b, int64_t e) {
        Json::Value r(Json::arrayValue);
        r.append(Json::Int64(b));
        r.append(Json::Int64(e));
        description["recordings"].append(r);
    }
    boost::shared_ptr<video_arch2::AbstractRecStore> Store(const char* kind = "uniview") {
        int err = -1;
        auto store = video_arch2::CreateRecStoreInstance(
            kind, EdgeSettings("lapi://admin:unv-pw@127.0.0.1:" + std::to_string(device->port()) + "/"), &err);
        EXPECT_EQ(0, err);
        return store;
    }
    std::vector<int64_t> Offsets() const {
        std::vector<int64_t> out;
        for (const std::string& line : device->LinesWith("\"offset\"")) {
            Json::Value v;
            Json::Reader().parse(line, v);
            out.push_back(v["offset"].asInt64());
            EXPECT_EQ(100, v["limit"].asInt()) << line;
        }
        return out;
    }

    kvtest::TempDir clipDir;
    std::unique_ptr<kvtest::RtspServer> rtsp;
    std::unique_ptr<kvtest::HttpDevice> device;
    Json::Value description;
    int64_t now = 0, clipStart = 0;
};

TEST_F(UniviewArchiveTest, GivenRecordsOverPages_WhenSearched_ThenEveryPageIsReadAndAFullLastPageStillAnswers) {
    struct Case {
        int count;
        const char* pastEnd;
        std::vector<int64_t> offsets;
    } cases[] = {
        {250, "empty", {0, 100, 200}},
        {199, "empty", {0, 100, 200}},    // with the clip's record: 200, two full pages
        {199, "missing", {0, 100, 200}},  // a page past the end without "RecordInfos"
        {199, "null", {0, 100, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " " + c.pastEnd);
        description["recordings"] = Json::Value(Json::arrayValue);
        const int64_t first = now - 86400;
        StartDevice(c.count, first);
        device->SetMode(std::string("{\"pastEnd\": \"") + c.pastEnd + "\"}");
        auto store = Store(c.count == 250 ? "uniview" : "lapi");
        int code = -1;
        // A begin of 1999 ms past a second is sent truncated.
        const auto records = Find(*store, 3, first * 1000 + 1999, (now + 60) * 1000, &code);
        EXPECT_EQ(0, code);
        ASSERT_EQ(size_t(c.count + 1), records.size());
        EXPECT_EQ(first * 1000, records.front()->beginTime);
        EXPECT_EQ((first + 240) * 1000, records.front()->endTime);
        EXPECT_EQ(clipStart * 1000, records.back()->beginTime);
        EXPECT_EQ(c.offsets, Offsets());
        const auto lines = device->LinesWith("\"offset\"");
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(std::string::npos, lines.front().find("\"begin\": " + std::to_string(first + 1))) << lines.front();
        EXPECT_NE(std::string::npos, lines.front().find("/Channel/0/Media/Video/Streams/0/Records")) << lines.front();
    }
}

TEST_F(UniviewArchiveTest, GivenAWideSearch_ThenRecordStartsAreThinnedToOneAnHour) {
    const int64_t t = now - 5 * 86400;
    for (int64_t d : {0, 1800, 3600, 3601, 7300}) AddRecord(t + d, t + d + 60);
    StartDevice(0, 0, false);
    auto store = Store();
    int code = -1;
    const int64_t begin = (t - 86400) * 1000;
    EXPECT_EQ(5u, Find(*store, 0, begin, begin + 604800000, &code).size());
    const auto thin = Find(*store, 0, begin, begin + 604800001, &code);
    ASSERT_EQ(3u, thin.size());
    EXPECT_EQ((t + 3601) * 1000, thin[1]->beginTime);
    EXPECT_EQ((t + 7300) * 1000, thin[2]->beginTime);
}

TEST_F(UniviewArchiveTest, GivenBadReplies_WhenSearched_ThenTheSearchStopsWithItsCode) {
    StartDevice(3, now - 3600);
    auto store = Store();
    struct Case {
        const char* mode;
        int code;
    } cases[] = {
        {"{\"garbage\": \"<html>no</html>\"}", 14},
        {"{\"garbage\": null, \"listStatus\": 60001}", 14},
        {"{\"listStatus\": 0, \"httpStatus\": 500}", 14},
        {"{\"httpStatus\": 0}", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        device->SetMode(c.mode);
        int code = -1;
        Find(*store, 0, (now - 7200) * 1000, now * 1000, &code);
        EXPECT_EQ(c.code, code);
    }
    int code = -1;
    EXPECT_TRUE(Find(*store, 0, (now - 86400) * 1000, (now - 80000) * 1000, &code).empty());
    EXPECT_EQ(6, code);
    // A negative end asks for the first record from the begin on.
    const auto first = Find(*store, 0, (now - 1000) * 1000, -1, &code);
    EXPECT_EQ(0, code);
    ASSERT_EQ(1u, first.size());
    EXPECT_EQ(clipStart * 1000, first[0]->beginTime);
}

TEST_F(UniviewArchiveTest, GivenARecord_WhenPlayed_ThenTheClockRangeIsSentAndANewerPlaybackTakesOver) {
    StartDevice(2, now - 3600);
    auto store = Store();
    const int64_t asked = (clipStart + 5) * 1000;
    PlayResult a;
    auto ta = store->GetReader()->Play(0, 0, asked, 4, &a);
    ASSERT_TRUE(a.WaitFor([&] { return a.times.size() >= 5 || !a.stops.empty(); }, 20s)) << rtsp->Log();
    {
        std::lock_guard<std::mutex> l(a.m);
        ASSERT_GE(a.times.size(), 5u);
        EXPECT_EQ(asked, a.times.front());
        EXPECT_TRUE(a.firstKey);
    }
    std::string log = rtsp->RequestLog();
    EXPECT_NE(std::string::npos,
              log.find("\"Range\": \"clock=" + Compact(clipStart + 5) + "-" + Compact(clipStart + 20) + "\""))
        << log;
    EXPECT_NE(std::string::npos, log.find("\"Scale\": \"4")) << log;
    EXPECT_NE(std::string::npos, log.find("/c1/s0/replay/")) << log;
    EXPECT_EQ(std::string::npos, log.find("Require")) << log;

    PlayResult b;
    auto tb = store->GetReader()->Play(0, 0, (clipStart + 1) * 1000, 1, &b);
    ASSERT_TRUE(b.WaitFor([&] { return !b.times.empty() || !b.stops.empty(); }, 30s)) << rtsp->Log();
    ASSERT_TRUE(a.WaitFor([&] { return !a.stops.empty(); }, 10s));
    {
        std::lock_guard<std::mutex> l(a.m);
        EXPECT_EQ(std::vector<int>{3}, a.stops);
    }
    {
        std::lock_guard<std::mutex> l(b.m);
        EXPECT_TRUE(b.stops.empty()) << b.stops.front();
        ASSERT_FALSE(b.times.empty());
        EXPECT_EQ((clipStart + 1) * 1000, b.times.front());
    }
    tb->Stop();
    ta->Stop();
}

TEST_F(UniviewArchiveTest, GivenFailuresBeforeTheSession_WhenPlayed_ThenOneStopWithTheirCode) {
    description["playbackHost"] = "localhost";  // not the archive's host: the address is not used
    StartDevice(2, now - 3600);
    auto store = Store();
    struct Case {
        const char* mode;
        int64_t at;
        int code;
    } cases[] = {
        {"{}", clipStart + 1, 14},                        // another host
        {"{}", now + 600, 6},                             // nothing from then on
        {"{\"httpStatus\": 401}", clipStart + 1, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        device->SetMode(c.mode);
        PlayResult cb;
        auto task = store->GetReader()->Play(0, 0, c.at * 1000, 1, &cb);
        ASSERT_TRUE(cb.WaitFor([&] { return !cb.stops.empty(); }, 20s));
        task->Stop();
        std::lock_guard<std::mutex> l(cb.m);
        EXPECT_EQ(std::vector<int>{c.code}, cb.stops);
        EXPECT_TRUE(cb.times.empty());
    }
    EXPECT_EQ(std::string::npos, rtsp->RequestLog().find("replay")) << rtsp->RequestLog();
}

TEST(UniviewRecordPage, GivenRepliesOfAllShapes_ThenEntriesAreReadOrTheCodeSaysWhy) {
    struct Case {
        const char* body;
        int code;
        size_t entries, records;
    } cases[] = {
        {"{\"Response\":{\"StatusCode\":0,\"Data\":{\"RecordInfos\":[{\"Begin\":5,\"End\":9}]}}}", 0, 1, 1},
        {"{\"Response\":{\"StatusCode\":0,\"Data\":{\"RecordInfos\":[{\"Begin\":9,\"End\":5},{\"Begin\":-1,\"End\":5},"
         "{\"Begin\":1,\"End\":4294967296},{\"Begin\":\"1\",\"End\":2},7]}}}",
         0, 5, 0},
        {"{\"Response\":{\"StatusCode\":0,\"Data\":{\"RecordInfos\":[]}}}", 6, 0, 0},
        {"{\"Response\":{\"StatusCode\":0,\"Data\":{\"RecordInfos\":{}}}}", 6, 0, 0},
        {"{\"Response\":{\"StatusCode\":0,\"Data\":null}}", 6, 0, 0},
        {"{\"Response\":{\"StatusCode\":1,\"Data\":{\"RecordInfos\":[{\"Begin\":5,\"End\":9}]}}}", 14, 0, 0},
        {"{\"Response\":{\"StatusCode\":\"0\"}}", 14, 0, 0},
        {"[1,2]", 14, 0, 0},
        {"", 14, 0, 0},
        {"{\"Response\":", 14, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto page = uniview::details::ReadRecordPage(c.body);
        EXPECT_EQ(c.code, page.code);
        EXPECT_EQ(c.entries, page.entries);
        EXPECT_EQ(c.records, page.records.size());
    }
    EXPECT_EQ(5000, uniview::details::ReadRecordPage(cases[0].body).records[0].first * 1000);
    EXPECT_EQ("rtsp://h/x", uniview::details::ReadRecordUrl(
                                "{\"Response\":{\"StatusCode\":0,\"Data\":{\"URL\":\"rtsp://h/x\"}}}"));
    EXPECT_EQ("", uniview::details::ReadRecordUrl("{\"Response\":{\"StatusCode\":0,\"Data\":{\"URL\":5}}}"));
    EXPECT_EQ("", uniview::details::ReadRecordUrl("{\"Response\":{\"StatusCode\":2,\"Data\":{\"URL\":\"x\"}}}"));
}

}  // namespace
