// The "kdsp" archive kinds: the playback's acknowledgements and message
// checks against a scripted request, and searches and playback against the
// device simulator over TCP and a Unix socket.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include <boost/make_shared.hpp>
#include <json/json.h>
#include <msgpack.hpp>

#include <kdsp/endpoint.h>
#include <kdsp/request.h>
#include <kdsp/service.h>
#include <kvtest/kdsp_peer.h>
#include <kvtest/kvtest.h>
#include <utils/mbus/msgbus.h>

#include "edge_archive/kdsp_video_archive.h"
#include "edge_archive_test_util.h"

namespace {

using namespace std::chrono_literals;
using namespace edgetest;

// A request whose responses the test queues: (code, msgpack bytes).
class ScriptedRequest : public kdsp::Request {
public:
    kdsp::Error Send(Data&&, int) override { return kdsp::Ok; }
    kdsp::Error SendAck() override {
        std::lock_guard<std::mutex> l(m);
        acks.push_back(taken);
        return kdsp::Ok;
    }
    kdsp::Error Recv(kdsp::Response& out, bool, int) override {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return !queue.empty() || cancelled; });
        if (cancelled) return kdsp::Cancelled;
        auto item = queue.front();
        queue.pop_front();
        if (item.first != kdsp::Ok) return static_cast<kdsp::Error>(item.first);
        ++taken;
        held = item.second;
        msgpack::object_handle h = msgpack::unpack(held.data(), held.size());
        out = kdsp::Response(h, reinterpret_cast<const unsigned char*>(held.data()), held.size(), 0);
        return kdsp::Ok;
    }
    void Cancel() override {
        std::lock_guard<std::mutex> l(m);
        cancelled = true;
        cv.notify_all();
    }
    uint64_t GetId() const override { return 1; }
    boost::string_view GetMethod() const override { return "archive.get"; }
    const std::string& GetLogTag() const override { return tag; }

    void Push(int code, const std::string& bytes = std::string()) {
        std::lock_guard<std::mutex> l(m);
        queue.emplace_back(code, bytes);
        cv.notify_all();
    }

    std::mutex m;
    std::condition_variable cv;
    std::deque<std::pair<int, std::string>> queue;
    std::vector<int> acks;  // messages taken when each ack went out
    int taken = 0;
    bool cancelled = false;
    std::string held, tag = "archive.get[1]";
};

class ScriptedEndpoint : public kdsp::Endpoint {
public:
    bool Post(const boost::function<void()>&) override { return false; }
    boost::shared_ptr<kdsp::Request> CreateRequest(kdsp::Request::Data&& data,
                                                   const boost::function<void(kdsp::Request&)>&, kdsp::Priority p,
                                                   unsigned int, kdsp::Window window) override {
        sent = std::string(data.GetBuffer().begin(), data.GetBuffer().end());
        priority = p;
        windowSize = window.Get();
        return request;
    }
    void AnnounceCaps() override {}
    const std::string& GetId() const override { return id; }
    bool IsIoThread() const override { return false; }
    void Start() override {}
    void ResumeSending() override {}
    void Cancel() override {}

    boost::shared_ptr<ScriptedRequest> request = boost::make_shared<ScriptedRequest>();
    std::string sent, id = "scripted";
    kdsp::Priority priority = kdsp::System;
    uint64_t windowSize = 0;
};

std::string Pack(const std::function<void(msgpack::packer<msgpack::sbuffer>&)>& fill) {
    msgpack::sbuffer b;
    msgpack::packer<msgpack::sbuffer> pk(b);
    fill(pk);
    return std::string(b.data(), b.size());
}

std::string InfoMessage(bool withAudio = false) {
    return Pack([&](msgpack::packer<msgpack::sbuffer>& pk) {
        pk.pack_map(2);
        pk.pack(std::string("type"));
        pk.pack(std::string("info"));
        pk.pack(std::string("data"));
        pk.pack_map(withAudio ? 3 : 2);
        pk.pack(std::string("v_info"));
        pk.pack_map(3);
        pk.pack(std::string("codec")), pk.pack(std::string("h264"));
        pk.pack(std::string("width")), pk.pack(320);
        pk.pack(std::string("height")), pk.pack(240);
        if (withAudio) {
            pk.pack(std::string("a_info"));
            pk.pack_map(3);
            pk.pack(std::string("codec")), pk.pack(std::string("aac"));
            pk.pack(std::string("channels")), pk.pack(1);
            pk.pack(std::string("sample_rate")), pk.pack(16000);
        }
        pk.pack(std::string("d_info"));
        pk.pack_map(2);
        pk.pack(std::string("begin")), pk.pack(1000000);
        pk.pack(std::string("duration")), pk.pack(60000);
    });
}

std::string FrameMessage(const char* type, size_t size, int64_t ts) {
    return Pack([&](msgpack::packer<msgpack::sbuffer>& pk) {
        pk.pack_map(2);
        pk.pack(std::string("type"));
        pk.pack(std::string(type));
        pk.pack(std::string("data"));
        pk.pack_map(std::string(type) == "video" ? 3 : 2);
        pk.pack(std::string("payload"));
        pk.pack_bin(static_cast<uint32_t>(size));
        pk.pack_bin_body(std::string(size, 'x').data(), static_cast<uint32_t>(size));
        pk.pack(std::string("ts")), pk.pack(ts);
        if (std::string(type) == "video") pk.pack(std::string("key")), pk.pack(true);
    });
}

boost::shared_ptr<video_arch2::AbstractRecStore> ScriptedStore(const boost::shared_ptr<ScriptedEndpoint>& ep,
                                                               const std::string& query, int* err) {
    return kdsp_arch::MakeRecStore(EdgeSettings("kdsp://127.0.0.1:9/?" + query), ep, err);
}

struct KdspPlayWatch : PlayResult {
    bool OnRecordInfo(const video_arch2::ArchiveRecordInfo& info) override {
        std::lock_guard<std::mutex> l(m);
        infos.push_back(info.beginTime);
        framesAtInfo = times.size() + audio;
        return true;
    }
    bool OnFrame(const video_arch2::ArchiveFrame& f) override {
        if (f.id == video_arch2::kAudioFrameId) {
            std::lock_guard<std::mutex> l(m);
            ++audio;
            return true;
        }
        return PlayResult::OnFrame(f);
    }
    std::vector<int64_t> infos;
    size_t framesAtInfo = 99, audio = 0;
};

TEST(KdspArchivePlay, GivenTheDefaultWindow_ThenAcksGoOutAfter40PercentAndWhenTheQueueDrains) {
    auto ep = boost::make_shared<ScriptedEndpoint>();
    int err = -1;
    auto store = ScriptedStore(ep, "stream_map=1=camA", &err);
    ASSERT_TRUE(store);
    KdspPlayWatch cb;
    auto& r = *ep->request;
    r.Push(0, FrameMessage("video", 1000, 5));  // before "info": dropped
    r.Push(0, InfoMessage());
    r.Push(0, FrameMessage("audio", 500, 6));    // no a_info: dropped
    for (int i = 0; i < 12; ++i) r.Push(0, FrameMessage("video", 100000, 1000000 + i * 40));
    r.Push(kdsp::NoData);
    auto task = store->GetReader()->Play(1, 0, 1000000, 1, &cb);
    ASSERT_TRUE(task);
    EXPECT_EQ(kdsp::High, ep->priority);
    EXPECT_EQ(1048576u, ep->windowSize);
    ASSERT_TRUE(cb.WaitFor([&] { return cb.times.size() == 12; }, 10s));
    // 419430 bytes: after the 5th and 10th frame, then the drain.
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> l(r.m);
        return r.acks.size() == 3;
    }, 5s));
    r.Push(kdsp::Closed);
    ASSERT_TRUE(cb.WaitFor([&] { return !cb.stops.empty(); }, 10s));
    task->Stop();
    std::lock_guard<std::mutex> l(cb.m);
    EXPECT_EQ(2, cb.stops.front());
    EXPECT_EQ(1u, cb.stops.size());
    ASSERT_EQ(1u, cb.infos.size());
    EXPECT_EQ(1000000, cb.infos.front());
    EXPECT_EQ(0u, cb.framesAtInfo);
    EXPECT_EQ(0u, cb.audio);
    std::lock_guard<std::mutex> l2(r.m);
    EXPECT_EQ((std::vector<int>{8, 13, 15}), r.acks);  // messages taken: info and drops included
    // The request: target, begin, speed_factor, mode.
    msgpack::object_handle h = msgpack::unpack(ep->sent.data(), ep->sent.size());
    std::ostringstream text;
    text << h.get();
    EXPECT_NE(std::string::npos, text.str().find("\"speed_factor\":\"1\"")) << text.str();
    EXPECT_NE(std::string::npos, text.str().find("\"mode\":\"single\"")) << text.str();
    EXPECT_NE(std::string::npos, text.str().find("\"target\":\"camA\"")) << text.str();
}

TEST(KdspArchivePlay, GivenASmallWindow_ThenTheThresholdFollowsIt) {
    auto ep = boost::make_shared<ScriptedEndpoint>();
    int err = -1;
    auto store = ScriptedStore(ep, "stream_map=1=camA&playWindow=65536", &err);
    ASSERT_TRUE(store);
    KdspPlayWatch cb;
    auto& r = *ep->request;
    r.Push(0, InfoMessage(true));
    for (int i = 0; i < 3; ++i) r.Push(0, FrameMessage("video", 10000, i));
    r.Push(0, FrameMessage("audio", 100, 3));
    r.Push(kdsp::Cancelled);
    auto task = store->GetReader()->Play(1, 0, 0, 1, &cb);
    ASSERT_TRUE(cb.WaitFor([&] { return !cb.stops.empty(); }, 10s));
    task->Stop();
    EXPECT_EQ(65536u, ep->windowSize);
    EXPECT_EQ(14, cb.stops.front());
    EXPECT_EQ(1u, cb.audio);
    std::lock_guard<std::mutex> l(r.m);
    EXPECT_EQ((std::vector<int>{4}), r.acks);  // 30000 >= 26214 after the third frame
}

TEST(KdspArchivePlay, GivenMalformedMessages_ThenThePlaybackStopsWith14) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not a map", Pack([](msgpack::packer<msgpack::sbuffer>& pk) { pk.pack(7); })},
        {"no data", Pack([](msgpack::packer<msgpack::sbuffer>& pk) {
             pk.pack_map(1), pk.pack(std::string("type")), pk.pack(std::string("video"));
         })},
        {"type of the wrong kind", Pack([](msgpack::packer<msgpack::sbuffer>& pk) {
             pk.pack_map(2), pk.pack(std::string("type")), pk.pack(3), pk.pack(std::string("data")), pk.pack_map(0);
         })},
        {"frame without key", Pack([](msgpack::packer<msgpack::sbuffer>& pk) {
             pk.pack_map(2), pk.pack(std::string("type")), pk.pack(std::string("video")), pk.pack(std::string("data"));
             pk.pack_map(2), pk.pack(std::string("payload")), pk.pack_bin(0), pk.pack(std::string("ts")), pk.pack(1);
         })},
        {"ts as text", Pack([](msgpack::packer<msgpack::sbuffer>& pk) {
             pk.pack_map(2), pk.pack(std::string("type")), pk.pack(std::string("video")), pk.pack(std::string("data"));
             pk.pack_map(3), pk.pack(std::string("payload")), pk.pack_bin(0);
             pk.pack(std::string("ts")), pk.pack(std::string("1")), pk.pack(std::string("key")), pk.pack(true);
         })},
        {"negative duration", Pack([](msgpack::packer<msgpack::sbuffer>& pk) {
             pk.pack_map(2), pk.pack(std::string("type")), pk.pack(std::string("info")), pk.pack(std::string("data"));
             pk.pack_map(2), pk.pack(std::string("v_info")), pk.pack_map(3);
             pk.pack(std::string("codec")), pk.pack(std::string("h264")), pk.pack(std::string("width")), pk.pack(2);
             pk.pack(std::string("height")), pk.pack(2);
             pk.pack(std::string("d_info")), pk.pack_map(2), pk.pack(std::string("begin")), pk.pack(5);
             pk.pack(std::string("duration")), pk.pack(-5);
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto ep = boost::make_shared<ScriptedEndpoint>();
        int err = -1;
        auto store = ScriptedStore(ep, "stream_map=1=camA", &err);
        ASSERT_TRUE(store);
        KdspPlayWatch cb;
        if (std::string(c.first) != "negative duration") ep->request->Push(0, InfoMessage());
        ep->request->Push(0, c.second);
        auto task = store->GetReader()->Play(1, 0, 0, 1, &cb);
        ASSERT_TRUE(cb.WaitFor([&] { return !cb.stops.empty(); }, 10s));
        task->Stop();
        EXPECT_EQ(14, cb.stops.front());
    }
}

TEST(KdspArchiveKind, GivenSettingsAndSpeeds_ThenOnlyUsableOnesMakeAnArchiveOrAPlayback) {
    struct Case {
        const char* query;
        int err;
    };
    for (const Case& c : std::vector<Case>{{"stream_map=1=camA;x=camB;1=camC", 0},
                                           {"stream_map=", 14},
                                           {"other=1", 14},
                                           {"stream_map=x=1;%20=2", 14}}) {
        SCOPED_TRACE(c.query);
        auto ep = boost::make_shared<ScriptedEndpoint>();
        int err = -1;
        auto store = ScriptedStore(ep, c.query, &err);
        EXPECT_EQ(c.err, err);
        EXPECT_EQ(c.err == 0, bool(store));
    }
    int err = -1;
    EXPECT_FALSE(video_arch2::CreateRecStoreInstance("kdsp", EdgeSettings("kdsp://127.0.0.1:9/?stream_map=1=a"), &err));
    EXPECT_EQ(14, err);  // no client service in the settings
    RecStoreSettings wrong = EdgeSettings("kdsp://127.0.0.1:9/?stream_map=1=a");
    wrong.properties.SetValue("kdspService", std::string("not a service"));
    EXPECT_FALSE(video_arch2::CreateRecStoreInstance("kdsp-local", wrong, &err));
    EXPECT_EQ(14, err);

    auto ep = boost::make_shared<ScriptedEndpoint>();
    auto store = ScriptedStore(ep, "stream_map=1=camA;x=camB;1=camC", &err);
    ASSERT_TRUE(store);
    video_arch2::ArchiveCaps caps;
    store->GetCaps(&caps);
    EXPECT_FALSE(caps.writable);
    EXPECT_TRUE(caps.internalSpeedPlay);
    EXPECT_FALSE(store->GetWriter());
    for (unsigned speed : {1u, 64u, 4294967295u /* -1 */, unsigned(-64)}) {
        KdspPlayWatch cb;
        auto task = store->GetReader()->Play(1, 0, 0, speed, &cb);
        EXPECT_TRUE(task) << speed;
        if (task) task->Stop();
    }
    for (unsigned speed : {3u, 128u, 0u}) {
        KdspPlayWatch cb;
        EXPECT_FALSE(store->GetReader()->Play(1, 0, 0, speed, &cb)) << speed;
    }
    KdspPlayWatch cb;
    EXPECT_FALSE(store->GetReader()->Play(2, 0, 0, 1, &cb));  // no such stream
    auto find = boost::make_shared<FindResult>();
    EXPECT_FALSE(store->GetReader()->FindRecordsByTime(2, 0, 0, 1, 0, find, 0));
    EXPECT_TRUE(store->GetReader()->FindRecordsByTime(1, 0, 0, 1, 0, find, 0));
    EXPECT_NE(std::string::npos, ep->sent.find("camC"));
}

// The device over TCP and over its Unix socket.
class KdspArchiveDevice : public ::testing::TestWithParam<bool> {
protected:
    static std::string Script() {
        Json::Value s;
        Json::Value& list = s["replies"]["archive.list"];
        for (int i = 9; i >= 0; --i) {  // newest first
            Json::Value r(Json::arrayValue);
            r.append(Json::Int64(kBase + i * 60000));
            r.append(30000);
            list["archive"].append(r);
        }
        list["order"] = "desc";
        s["replies"]["archive.days"] = list;
        Json::Value& get = s["replies"]["archive.get"]["archive_stream"];
        get["record"].append(Json::Int64(kBase));
        get["record"].append(60000);
        get["frames_before_info"] = 2;
        get["fps"] = 25;
        get["frames"] = 120;
        s["methods"]["archive.get"]["window"] = 65536;
        return Json::FastWriter().write(s);
    }

    boost::shared_ptr<video_arch2::AbstractRecStore> Store(const std::string& query = "stream_map=1=cam1") {
        RecStoreSettings s = EdgeSettings(peer.url() + (GetParam() ? "" : "/") + "?" + query);
        s.properties.SetValue("kdspService", service);
        int err = -1;
        auto store = video_arch2::CreateRecStoreInstance(GetParam() ? "kdsp-local" : "kdsp", s, &err);
        EXPECT_EQ(0, err);
        return store;
    }

    std::vector<std::string> In(const std::string& method) const {
        std::vector<std::string> out;
        for (const std::string& l : peer.LogLines())
            if (l.find("\"dir\": \"in\"") != std::string::npos && l.find("\"method\": \"" + method + "\"") != std::string::npos)
                out.push_back(l);
        return out;
    }

    static constexpr int64_t kBase = 1700000000000LL;
    kvtest::KdspPeer peer{Script(), GetParam()};
    boost::shared_ptr<utils::mbus::MsgBus> bus = boost::make_shared<utils::mbus::MsgBus>("kdsp_archive_test");
    boost::shared_ptr<kdsp::Service> service = kdsp::Service::Create(bus);
};

TEST_P(KdspArchiveDevice, GivenRecordsInThreeDescendingSlices_ThenTheSearchDeliversThemSortedOnce) {
    auto store = Store();
    ASSERT_TRUE(store);
    int code = -1;
    auto records = Find(*store, 1, kBase, kBase + 3600000, &code);
    EXPECT_EQ(0, code);
    ASSERT_EQ(10u, records.size()) << kvtest::ReadFile(peer.dir() + "/device.log");
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(kBase + int64_t(i) * 60000, records[i]->beginTime);
        EXPECT_EQ(kBase + int64_t(i) * 60000 + 30000, records[i]->endTime);
    }
    // One record: "end" is begin + 1000 and the answer stops at the first.
    auto cb = boost::make_shared<FindResult>();
    auto task = store->GetReader()->FindRecordsByTime(1, 0, kBase + 120000, -1, 0, cb, 0);
    ASSERT_TRUE(cb->Wait());
    EXPECT_EQ(0, cb->code);
    EXPECT_EQ(1u, cb->records.size());
    const auto lines = In("archive.list");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::string::npos, lines.back().find("\"end\": " + std::to_string(kBase + 121000))) << lines.back();
    // Days: the same records, asked with "archive.days".
    auto days = boost::make_shared<FindResult>();
    auto dtask = store->GetReader()->FindRecordsDays(1, 0, kBase, kBase + 3600000, 0, days, 0);
    ASSERT_TRUE(days->Wait());
    EXPECT_EQ(10u, days->records.size());
    EXPECT_FALSE(In("archive.days").empty());
}

TEST_P(KdspArchiveDevice, GivenAPlayback_ThenTheDeviceWaitsForAcksAndTheEndOfDataIsReported) {
    auto store = Store();
    ASSERT_TRUE(store);
    KdspPlayWatch cb;
    auto task = store->GetReader()->Play(1, 0, kBase, 32, &cb);
    ASSERT_TRUE(task);
    ASSERT_TRUE(cb.WaitFor([&] { return !cb.stops.empty(); }, 30s));
    task->Stop();
    {
        std::lock_guard<std::mutex> l(cb.m);
        EXPECT_EQ(2, cb.stops.front());
        EXPECT_EQ(120u, cb.times.size());  // the two before "info" were dropped
        EXPECT_EQ(kBase, cb.times.front());
        ASSERT_EQ(1u, cb.infos.size());
    }
    int acks = 0;
    for (const std::string& l : peer.LogLines())
        if (l.find("\"ack\":") != std::string::npos && l.find("\"dir\": \"in\"") != std::string::npos) ++acks;
    EXPECT_GT(acks, 0);
    for (const std::string& l : peer.LogLines()) EXPECT_EQ(std::string::npos, l.find("violation")) << l;
}

TEST_P(KdspArchiveDevice, GivenAPlaybackStoppedEarly_ThenTheCancelReachesTheDevice) {
    auto store = Store();
    ASSERT_TRUE(store);
    KdspPlayWatch cb;
    auto task = store->GetReader()->Play(1, 0, kBase, 1, &cb);
    ASSERT_TRUE(task);
    ASSERT_TRUE(cb.WaitFor([&] { return !cb.times.empty(); }, 20s));
    task->Stop();
    ASSERT_TRUE(cb.WaitFor([&] { return !cb.stops.empty(); }, 10s));
    EXPECT_EQ(14, cb.stops.front());
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            // The reset flag (0x20) on the playback's request.
            for (const std::string& l : peer.LogLines()) {
                Json::Value v;
                if (Json::Reader().parse(l, v) && v["dir"] == "in" && (v["flags"].asInt() & 0x20)) return true;
            }
            return false;
        },
        10s))
        << kvtest::ReadFile(peer.dir() + "/device.log");
}

INSTANTIATE_TEST_SUITE_P(Transports, KdspArchiveDevice, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Unix" : "Tcp"; });

}  // namespace
