#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <kvtest/kvtest.h>

#include "cc_archive/archive_manager.h"
#include "cc_archive/play_processor.h"
#include "cc_archive/record_search.h"
#include "h264_clip.h"

using namespace cc_archive;

namespace {

const int64_t kT0 = 1700000000000LL;
const utils::StreamId kCam = cc_archive::CameraStream(utils::EntityId(1));

// A client with its own thread: the request callback only posts, the client
// thread packs. Collects every packet until the end of stream.
class Client {
public:
    std::function<bool()> Callback() {
        return [this] {
            std::lock_guard<std::mutex> l(m_);
            ++pending_;
            cv_.notify_all();
            return true;
        };
    }
    void Run(ArchivePlayer& player) {
        thread_ = std::thread([this, &player] {
            for (;;) {
                {
                    std::unique_lock<std::mutex> l(m_);
                    if (!cv_.wait_for(l, std::chrono::seconds(20), [this] { return pending_ > 0; })) return;
                    --pending_;
                }
                ArchivePacket p;
                bool eos = false;
                if (!player.PackNextFrame(&p, &eos)) return;
                if (p.command) packets.push_back(p);
                if (eos) return;
            }
        });
    }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    ~Client() { Join(); }
    std::vector<ArchivePacket> packets;

private:
    std::mutex m_;
    std::condition_variable cv_;
    int pending_ = 0;
    std::thread thread_;
};

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(dir.file("arc").c_str(), 0755), 0);
        CamCore::ArchiveSettings s;
        s.id = utils::EntityId(1);
        s.path = dir.file("arc");
        s.cameras.push_back(CamCore::ArchiveSettings::CameraSettings{utils::EntityId(1), 1});
        ASSERT_TRUE(manager.Create(s));
        auto out = manager.GetRecStore(kCam)->GetWriter()->CreateFragment(kCam.AsInt(), 0,
                                                                          video_arch2::CodecInfo(320, 240, 25, 8, -1, 0, 0, 1));
        ASSERT_TRUE(out);
        for (size_t i = 0; i < clip.frames.size(); ++i)
            ASSERT_EQ(out->Write(video_arch2::ArchiveFrame(reinterpret_cast<const unsigned char*>(clip.frames[i].data()),
                                                           static_cast<uint32_t>(clip.frames[i].size()),
                                                           video_arch2::kVideoFrameId, kT0 + 40 * int64_t(i),
                                                           clip.keys[i])),
                      0);
        out.reset();
        // The record is searchable once the database task has applied it.
        for (int i = 0; i < 500 && !Recorded(); ++i) usleep(10000);
        ASSERT_TRUE(Recorded());
    }
    bool Recorded() {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        int64_t end = 0;
        std::shared_ptr<ArchiveManager> main(&manager, [](ArchiveManager*) {});
        SetMainArchiveManager(main);
        auto t = FindRecordByTime(
            kCam, 0, kT0 - 1000, kT0 + 100000,
            [&](const std::vector<SERVER_RECSTORE_RECORD>& r) {
                std::lock_guard<std::mutex> l(m);
                if (!r.empty()) end = r.back().endTime;
                done = true;
                cv.notify_all();
            },
            [&](const video_arch2::Error&) {
                std::lock_guard<std::mutex> l(m);
                done = true;
                cv.notify_all();
            },
            cc_utils::CloudTimeConv());
        if (!t) return false;
        std::unique_lock<std::mutex> l(m);
        cv.wait_for(l, std::chrono::seconds(20), [&] { return done; });
        SetMainArchiveManager(nullptr);
        return end >= kT0 + 40 * int64_t(clip.frames.size() - 1);
    }
    ArchivePlayParams Params(int speedType, int64_t diff = 0) {
        ArchivePlayParams p;
        p.streamKey = cc_stream::StreamKey(kCam, StreamQuality(1));
        p.control.cloudTime = kT0 + diff;
        p.control.startTime = kT0;
        p.control.speedType = speedType;
        p.cloudTimeDiffMs = diff;
        return p;
    }

    kvtest::TempDir dir;
    const archive_test::H264Clip& clip = archive_test::H264Clip::Get();
    ArchiveManager manager{nullptr};
};

}  // namespace

TEST_F(PlayerTest, NormalSpeedPlaysBackExactlyWhatWasWritten) {
    SetDefaultUploadFps(0);
    ArchivePlayer player(&manager);
    Client client;
    const int64_t diff = 7000;
    ASSERT_TRUE(player.Play(Params(0, diff), client.Callback()));
    client.Run(player);
    client.Join();
    ASSERT_EQ(client.packets.size(), clip.frames.size() + 1);
    const ArchivePacket& first = client.packets.front();
    EXPECT_EQ(first.command, 340u);
    ASSERT_TRUE(first.hasRecordInfo);
    EXPECT_EQ(first.info.videoCodec, 8);
    EXPECT_EQ(first.info.width, 320);
    EXPECT_EQ(first.info.audioCodec, -1);
    EXPECT_EQ(first.info.beginTime, kT0 + diff);
    for (size_t i = 0; i < clip.frames.size(); ++i) {
        const ArchivePacket& p = client.packets[i];
        if (i) {
            EXPECT_EQ(p.command, 35u);
        }
        EXPECT_TRUE(p.video);
        EXPECT_EQ(p.key, clip.keys[i]) << i;
        EXPECT_EQ(p.time, kT0 + diff + 40 * int64_t(i));
        ASSERT_EQ(std::string(p.data.begin(), p.data.end()), clip.frames[i]) << "frame " << i;
    }
    const ArchivePacket& eos = client.packets.back();
    EXPECT_EQ(eos.command, 35u);
    EXPECT_NE(eos.eosText.find("\"result\":\"eos\""), std::string::npos) << eos.eosText;
    player.Stop();
}

TEST_F(PlayerTest, FastSpeedSendsOnlyKeyFramesASecondApart) {
    SetDefaultUploadFps(0);
    ArchivePlayer player(&manager);
    Client client;
    ASSERT_TRUE(player.Play(Params(3), client.Callback()));  // x8
    ASSERT_TRUE(player.GetAudioParams());
    EXPECT_EQ(player.GetAudioParams()->codec, -1);
    client.Run(player);
    client.Join();
    ASSERT_GE(client.packets.size(), 3u);
    EXPECT_NE(client.packets.back().eosText.find("\"result\":\"eos\""), std::string::npos)
        << client.packets.back().eosText;
    std::vector<int64_t> keys;
    size_t frames = 0;
    for (const ArchivePacket& p : client.packets) {
        if (p.eosText.size()) continue;
        ++frames;
        const size_t i = static_cast<size_t>((p.time - kT0) / 40);
        ASSERT_LT(i, clip.frames.size());
        EXPECT_EQ(std::string(p.data.begin(), p.data.end()), clip.frames[i]);
        if (p.key) keys.push_back(p.time);
    }
    // The clip has a key frame every second; each is sent (with the frame
    // after it, which moves the play on), nothing else.
    EXPECT_LT(frames, clip.frames.size() / 5);
    ASSERT_GE(keys.size(), 2u);
    for (size_t k = 1; k < keys.size(); ++k) EXPECT_GE(keys[k] - keys[k - 1], 1000);
    player.Stop();
}

TEST_F(PlayerTest, RefusalsAndAbandonedPlaybacks) {
    std::vector<boost::shared_ptr<CamCore::AbstractAsyncTask>> abandoned;
    SetTaskFinalizer([&](const boost::shared_ptr<CamCore::AbstractAsyncTask>& t) { abandoned.push_back(t); });
    ArchivePlayer player(&manager);
    ArchivePacket p;
    bool eos = true;
    EXPECT_FALSE(player.PackNextFrame(&p, &eos));  // nothing plays
    EXPECT_TRUE(eos);                              // untouched
    ArchivePlayParams zero = Params(0);
    zero.control.cloudTime = 0;
    EXPECT_FALSE(player.Play(zero, [] { return true; }));
    ArchivePlayParams other = Params(0);
    other.streamKey.stream = cc_archive::CameraStream(utils::EntityId(9));
    EXPECT_FALSE(player.Play(other, [] { return true; }));
    EXPECT_FALSE(ArchivePlayer(nullptr).Play(Params(0), [] { return true; }));

    // A client that never packs: the play task waits in the hand-over until
    // the player abandons it, which must not block; the finalizer's Stop
    // then returns because the cancel released the task.
    std::mutex m;
    std::condition_variable cv;
    int requests = 0;
    ASSERT_TRUE(player.Play(Params(0), [&] {
        std::lock_guard<std::mutex> l(m);
        ++requests;
        cv.notify_all();
        return true;
    }));
    {
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return requests > 0; }));
    }
    const size_t before = abandoned.size();
    player.Stop();
    player.Stop();  // the second does nothing
    ASSERT_EQ(abandoned.size(), before + 1);
    EXPECT_FALSE(player.PackNextFrame(&p, &eos));
    for (auto& t : abandoned) t->Stop();
    EXPECT_EQ(requests, 1);  // no end-of-stream hand-over after a cancel
    SetTaskFinalizer(nullptr);
}
