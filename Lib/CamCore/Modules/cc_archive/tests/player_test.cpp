#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include <kvtest/log_capture.h>

#include "h264_clip.h"
#include "play_support.h"

using namespace cc_archive;

namespace {

const int64_t kT0 = archive_test::RecordedArchive::kT0;
using Client = archive_test::PlayClient;

// The scheduling state of a thread of this process: 'R' running, 'S' asleep
// in a wait, ...; '?' when it cannot be read.
char ThreadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t name = text.rfind(')');
    return name != std::string::npos && name + 2 < text.size() ? text[name + 2] : '?';
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<archive_test::RecordFrame> frames;
        for (size_t i = 0; i < clip.frames.size(); ++i)
            frames.push_back({clip.frames[i], video_arch2::kVideoFrameId, kT0 + 40 * int64_t(i), clip.keys[i]});
        ASSERT_NO_FATAL_FAILURE(archive.Write(video_arch2::CodecInfo(320, 240, 25, 8, -1, 0, 0, 1), frames));
    }
    ArchivePlayParams Params(int speedType, int64_t diff = 0) { return archive.Params(speedType, diff); }

    const archive_test::H264Clip& clip = archive_test::H264Clip::Get();
    archive_test::RecordedArchive archive;
    ArchiveManager& manager = archive.manager;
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
    EXPECT_TRUE(WaitForStoppingTasks(std::chrono::seconds(20)));  // the stop thread is done with the archive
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
    other.streamKey.stream = utils::CameraStreamId(utils::EntityId(9));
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

// A viewer that leaves while the playback waits for its upload pace (a frame
// a second here): the cancel ends the wait, and the playback ends as
// cancelled, which is no error (it was logged as "Upload ctl: error 1").
TEST_F(PlayerTest, GivenAPacedPlayback_WhenCancelledWhileItWaitsForItsPace_ThenItEndsAsCancelledWithoutAnError) {
    SetDefaultUploadFps(0);
    std::vector<boost::shared_ptr<CamCore::AbstractAsyncTask>> abandoned;
    SetTaskFinalizer([&](const boost::shared_ptr<CamCore::AbstractAsyncTask>& t) { abandoned.push_back(t); });
    kvtest::LogCapture log;
    ArchivePlayer player(&manager);
    std::mutex m;
    std::condition_variable cv;
    int requests = 0;
    std::atomic<pid_t> taskThread{0};
    ArchivePlayParams params = Params(0);
    params.control.uploadFps = 1;
    ASSERT_TRUE(player.Play(params, [&] {
        taskThread = static_cast<pid_t>(::syscall(SYS_gettid));
        std::lock_guard<std::mutex> l(m);
        ++requests;
        cv.notify_all();
        return true;
    }));
    {
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return requests > 0; }));
    }
    ArchivePacket p;
    bool eos = true;
    ASSERT_TRUE(player.PackNextFrame(&p, &eos));
    EXPECT_FALSE(eos);
    EXPECT_EQ(p.command, 340u);
    // Handed over, the task thread runs until its next sleep, the wait for
    // the pace of the next frame.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ThreadState(taskThread) == 'S'; }, std::chrono::seconds(20),
                                  std::chrono::milliseconds(1)));
    player.Cancel();
    ASSERT_EQ(abandoned.size(), 1u);
    abandoned.front()->Stop();
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(log.Contains("Play cancelled while pacing the upload")) << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(log.Lines(orvlog::Error | orvlog::Fatal), std::vector<std::string>());
    SetTaskFinalizer(nullptr);
}
