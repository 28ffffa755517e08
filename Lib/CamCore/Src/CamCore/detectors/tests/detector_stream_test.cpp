// The software motion detectors on decoded pictures of ffmpeg clips, read
// through a raw camera's reader: where motion is found, the exclusion zone,
// the analysis rate, scaling to 720 x 576, a size change, background layers
// absorbing a blinking box, and the shadow that only the motion-history
// detector clears.
#include <atomic>

#include <gtest/gtest.h>

#include <NetworkKernel/DataPacket.h>

#include "detectors/motion_detectors_yuv.h"
#include "md_stream_fixture.h"

namespace {

using mdtest::RawCamera;

boost::shared_ptr<CMotionDetectorBase> MakeDetector(int kind) {
    if (kind == 0) return boost::shared_ptr<CMotionDetectorBase>(new CMotionDetectorPlanarYUV_CV);
    return boost::shared_ptr<CMotionDetectorBase>(new CMotionDetectorPlanarYUV);
}

struct DetectorRun {
    RawCamera camera;
    CMotionZoneManager zones;
    boost::shared_ptr<CMotionDetectorBase> detector;
    std::atomic<int> callbacks{0};
    std::atomic<int64_t> layerNow{0};

    explicit DetectorRun(int kind, bool record = true, bool frameClock = false) {
        RawCamera::Init();
        detector = MakeDetector(kind);
        if (frameClock) detector->SetLayerClock([this] { return layerNow.load(); });
        cc_sw_eventsrc::MdSessionParams p;
        p.streamId = utils::StreamId(65536);
        p.settings.type = kind;
        p.settings.recordEnabled = record;
        p.reader = camera.reader;
        p.zoneManager = &zones;
        p.callback = [this] { ++callbacks; };
        EXPECT_TRUE(detector->CreateAndRun(p));
    }
    ~DetectorRun() { detector->Destroy(); }

    void Play(int w, int h, const std::vector<std::vector<uint8_t>>& pictures) {
        std::vector<std::vector<uint8_t>> all = pictures;
        // One more picture: once it is taken, the one before was analysed.
        if (!all.empty()) all.push_back(all.back());
        camera.stream->SetVideoStreamParams(unsigned(w), unsigned(h), RAW_CSP_I420);
        for (const auto& p : all) {
            layerNow = camera.frameTime;
            ASSERT_TRUE(camera.stream->WriteVideoFrame(p.data(), p.size(), camera.frameTime));
            camera.frameTime += 40;
            ASSERT_TRUE(camera.reader->WaitTaken(++camera.written)) << "picture " << camera.written;
        }
    }
    std::vector<uint8_t> Sums() {
        cc_stream::CMotionStore& store = camera.stream->GetMotionStore();
        utils::LockGuard<utils::ThreadMutex> lock(store.mutex);
        return store.sumMotion;
    }
};

const char* const kGrey = "color=c=0x808080:s=720x576:r=25";

// A 64 x 64 white box over grey: still for 1 s, then moving right at 100
// pixels a second from x 100 for 3 s, at y 250.
std::string MovingBox(int seconds = 4) {
    return std::string(kGrey) + ":d=" + std::to_string(seconds) + "[g];color=c=white:s=64x64:r=25:d=" +
           std::to_string(seconds) + "[b];[g][b]overlay=x='if(gte(t,1),100+(t-1)*100,-100)':y=250";
}

}  // namespace

TEST(MotionDetectorOnStream, GivenAMovingBox_ThenOnlyTheBlocksItCrossedMoveAndAZoneOverItHidesIt) {
    kvtest::TempDir dir;
    const auto pictures = mdtest::DecodeClip(dir, MovingBox(), 720, 576, 100);
    ASSERT_EQ(100u, pictures.size());
    struct Case {
        int kind;
        bool zone;
    } cases[] = {{0, false}, {1, false}, {0, true}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.zone ? " with a zone" : ""));
        DetectorRun run(c.kind);
        // (0, 30) to (80, 70) percent: x 0..576, y 172..403 covers the path.
        if (c.zone) run.zones.AddExcludeZoneRect(utils::StreamId(65536), ZONE_POINT{0, 30}, ZONE_POINT{80, 70});
        run.Play(720, 576, pictures);
        const std::vector<uint8_t> sums = run.Sums();
        int64_t last = 0;
        unsigned columns = 0, rows = 0;
        std::vector<uint8_t> grid;
        if (c.zone) {
            EXPECT_TRUE(sums.empty());
            EXPECT_FALSE(run.detector->GetDetectionData(last, columns, rows, grid));
            EXPECT_EQ(0, run.callbacks.load());
            continue;
        }
        ASSERT_EQ(45u * 36u, sums.size());
        int moved = 0;
        for (int i = 0; i < 45 * 36; ++i) {
            if (!sums[i]) continue;
            ++moved;
            const int column = i % 45, row = i / 45;
            // The box spans x 100..463 (columns 6..28) and y 250..313 (rows
            // 15..19); the blur may touch one block more.
            EXPECT_TRUE(column >= 5 && column <= 29 && row >= 14 && row <= 20) << "block " << column << "," << row;
        }
        EXPECT_GE(moved, 20);
        EXPECT_GT(run.callbacks.load(), 0);
        // The repeated last picture may still be in analysis: wait until the
        // newest grid stays the same.
        int64_t newest = -1;
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] {
                int64_t t = 0;
                unsigned c = 0, r = 0;
                std::vector<uint8_t> g;
                run.detector->GetDetectionData(t, c, r, g);
                const bool same = t == newest;
                newest = t;
                return same;
            },
            std::chrono::seconds(10), std::chrono::milliseconds(300)));
        ASSERT_TRUE(run.detector->GetDetectionData(last, columns, rows, grid));
        EXPECT_EQ(45u, columns);
        EXPECT_EQ(36u, rows);
        EXPECT_EQ(203u, grid.size());
        // The first grid with motion comes after the still second.
        EXPECT_GT(last, 1000 + 1000);
        int64_t again = last;
        EXPECT_FALSE(run.detector->GetDetectionData(again, columns, rows, grid));
        // The relay packet: a packet that cannot hold it all gets nothing.
        CDataPacketBase small, packet;
        ASSERT_TRUE(small.Create(8, 64, 0));
        ASSERT_TRUE(packet.Create(8, 64, 1));
        small.m_dwDataLen = packet.m_dwDataLen = 0;
        int64_t packed = 0;
        EXPECT_FALSE(run.detector->PackDetectionData(&small, packed));
        EXPECT_EQ(0, packed);
        EXPECT_EQ(0u, small.m_dwDataLen);
        ASSERT_TRUE(run.detector->PackDetectionData(&packet, packed));
        EXPECT_EQ(last, packed);
        ASSERT_EQ(8u + 203u, packet.m_dwDataLen);
        EXPECT_EQ(std::vector<uint8_t>({45, 0, 0, 0, 36, 0, 0, 0}),
                  std::vector<uint8_t>(packet.Data(), packet.Data() + 8));
        EXPECT_EQ(grid, std::vector<uint8_t>(packet.Data() + 8, packet.Data() + 8 + 203));
        EXPECT_FALSE(run.detector->PackDetectionData(&packet, packed));
        EXPECT_EQ(8u + 203u, packet.m_dwDataLen);
    }
}

TEST(MotionDetectorOnStream, GivenStillThenMovingPictures_ThenEveryFifthIsAnalysedThenEveryThird) {
    kvtest::TempDir dir;
    const auto still = mdtest::DecodeClip(dir, std::string(kGrey) + ":d=2", 720, 576, 50);
    const auto moving = mdtest::DecodeClip(dir, MovingBox(), 720, 576, 100);
    // The motion history keeps a moving box in motion from picture to picture.
    DetectorRun run(0);
    run.Play(720, 576, still);
    const std::vector<unsigned> stillAsked = run.camera.reader->Asked();
    // 50 pictures 40 ms apart, one per 200 ms (the extra one is not analysed yet).
    EXPECT_NEAR(10.0, double(stillAsked.size()), 1.0);
    for (unsigned fps : stillAsked) EXPECT_EQ(4u, fps);
    run.Play(720, 576, std::vector<std::vector<uint8_t>>(moving.begin() + 25, moving.end()));
    const std::vector<unsigned> all = run.camera.reader->Asked();
    const size_t movingAnalysed = all.size() - stillAsked.size();
    // 3 s of movement: one picture per 120 ms (1000 / 9 = 111 ms) once
    // motion was found, one per 200 ms again after a picture without.
    size_t eights = 0;
    std::string seen;
    for (size_t i = stillAsked.size(); i < all.size(); ++i) {
        eights += all[i] == 8;
        seen += std::to_string(all[i]) + " ";
    }
    EXPECT_GE(movingAnalysed, 16u) << seen;
    EXPECT_LE(movingAnalysed, 27u) << seen;
    EXPECT_GE(eights + 2, movingAnalysed) << seen;
}

TEST(MotionDetectorOnStream, GivenA720pCameraAndThenASizeChange_ThenTheGridFollows) {
    kvtest::TempDir dir;
    const auto big = mdtest::DecodeClip(
        dir,
        "color=c=0x808080:s=1280x720:r=25:d=2[g];color=c=white:s=128x128:r=25:d=2[b];"
        "[g][b]overlay=x='100+t*300':y=300",
        1280, 720, 50);
    const auto small = mdtest::DecodeClip(
        dir,
        "color=c=0x808080:s=352x288:r=25:d=2[g];color=c=white:s=32x32:r=25:d=2[b];[g][b]overlay=x='20+t*100':y=100",
        352, 288, 50);
    DetectorRun run(0);
    run.Play(1280, 720, big);
    int64_t last = 0;
    unsigned columns = 0, rows = 0;
    std::vector<uint8_t> grid;
    ASSERT_TRUE(run.detector->GetDetectionData(last, columns, rows, grid));
    EXPECT_EQ(45u, columns);
    EXPECT_EQ(36u, rows);
    EXPECT_EQ(203u, grid.size());
    run.Play(352, 288, small);
    ASSERT_TRUE(run.detector->GetDetectionData(last, columns, rows, grid));
    EXPECT_EQ(22u, columns);
    EXPECT_EQ(18u, rows);
    EXPECT_EQ(50u, grid.size());
    for (int block : mdtest::GridBlocks(grid, columns, rows)) EXPECT_GE(block / 22, 5) << block;
}

TEST(MotionDetectorOnStream, GivenABoxBlinkingInPlace_ThenItIsAbsorbedFiveSecondsAfterBothLooksWereStored) {
    kvtest::TempDir dir;
    // A 32 x 32 box on block boundaries, on for 0.5 s and off for 0.5 s.
    const auto pictures = mdtest::DecodeClip(
        dir,
        std::string(kGrey) + ":d=10[g];color=c=white:s=32x32:r=25:d=10[b];"
                             "[g][b]overlay=x=320:y=256:enable='lt(mod(t,1),0.5)'",
        720, 576, 250);
    for (int kind : {0, 1}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        DetectorRun run(kind, true, true);
        const int64_t start = run.camera.frameTime;
        run.Play(720, 576, pictures);
        int64_t last = 0;
        unsigned columns = 0, rows = 0;
        std::vector<uint8_t> grid;
        ASSERT_TRUE(run.detector->GetDetectionData(last, columns, rows, grid));
        EXPECT_GT(last, start + 1000);
        // Both looks are stored within the first second; from 5 s after that
        // the blinking is background.
        EXPECT_LT(last, start + 7000);
    }
}

TEST(MotionDetectorOnStream, GivenARegionDarkenedAtOnce_ThenOnlyTheMotionHistoryDetectorTakesItForAShadow) {
    kvtest::TempDir dir;
    const auto pictures = mdtest::DecodeClip(
        dir,
        std::string(kGrey) + ":d=3[g];[g]split[a][b];[b]crop=128:128:320:256,eq=brightness=-0.1[d];"
                             "[a][d]overlay=320:256:enable='gte(t,1)'",
        720, 576, 75);
    for (int kind : {0, 1}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        DetectorRun run(kind);
        run.Play(720, 576, pictures);
        int64_t last = 0;
        unsigned columns = 0, rows = 0;
        std::vector<uint8_t> grid;
        EXPECT_EQ(kind == 1, run.detector->GetDetectionData(last, columns, rows, grid));
    }
}

TEST(MotionDetectorOnStream, GivenPicturesUnderSixteenPixels_ThenNoBlockAndNoMotion) {
    kvtest::TempDir dir;
    const auto pictures = mdtest::DecodeClip(dir, "testsrc2=s=8x8:r=25:d=1", 8, 8, 25);
    DetectorRun run(0);
    run.Play(8, 8, pictures);
    int64_t last = 0;
    unsigned columns = 0, rows = 0;
    std::vector<uint8_t> grid;
    EXPECT_FALSE(run.detector->GetDetectionData(last, columns, rows, grid));
}
