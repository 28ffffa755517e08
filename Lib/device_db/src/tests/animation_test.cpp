// The animation scene (loading, drawing, timing) and the animation source.
#include <algorithm>
#include <array>
#include <thread>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <device_db/animation/animation_scene.h>
#include <device_db/animation/animation_source.h>
#include <device_db/default_protocols.h>
#include <kvtest/kvtest.h>

#include "recording_handler.h"

using namespace animation;

namespace {

// The colour of one pixel.
std::array<uint8_t, 3> Pixel(const GraphicCanvas& c, int x, int y) {
    const uint8_t* p = c.Buffer() + (size_t(y) * c.Width() + x) * 3;
    return {p[0], p[1], p[2]};
}

const std::array<uint8_t, 3> kBlack{0, 0, 0};
const std::array<uint8_t, 3> kWhite{255, 255, 255};

}  // namespace

TEST(AnimationSceneTest, GivenAnEmptyObject_ThenABlack640x480Picture) {
    AnimationScene scene;
    scene.LoadFromText("{}");
    EXPECT_EQ(scene.Width(), 640);
    EXPECT_EQ(scene.Height(), 480);
    const GraphicCanvas* c = scene.DrawFrame(1000);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->BufferSize(), 640u * 480 * 3);
    EXPECT_EQ(std::count(c->Buffer(), c->Buffer() + c->BufferSize(), 0), long(c->BufferSize()));
}

TEST(AnimationSceneTest, GivenBadFiles_ThenTheErrorNamesTheElementAndTheSceneIsEmpty) {
    struct Case {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"size": [0, 10]})", "failed to parse `size' element"},
        {R"({"size": [5000, 10]})", "failed to parse `size' element"},  // capped
        {R"({"size": [640.5, 10]})", "failed to parse `size' element"},
        {R"({"color": [0, 0, 256]})", "failed to parse `color' element"},
        {R"({"color": [0, 0]})", "failed to parse `color' element"},
        {R"({"noise": 1})", "failed to parse `noise' element"},
        {R"({"noise": "pink"})", "failed to parse `noise' element"},
        {R"({"objects": [{"object": "circle"}]})", "unknown object `circle'"},
        {R"({"objects": [{"position": [1, 2, 3]}]})", "failed to parse `position' element"},
        {R"({"objects": [{"actions": [{"action": "spin"}]}]})", "unknown action `spin'"},
        {R"({"objects": [{"actions": [{}]}]})", "unknown action `'"},
        {R"({"objects": [{"actions": [{"action": "static", "duration": "1s"}]}]})", "failed to parse `duration*' element"},
        {R"({"objects": [{"actions": [{"action": "static", "duration": 5000000000}]}]})", "failed to parse `duration*' element"},
    };
    for (const Case& c : cases) {
        AnimationScene scene;
        scene.LoadFromText("{}");
        try {
            scene.LoadFromText(c.json);
            ADD_FAILURE() << c.json;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.json;
        }
        EXPECT_EQ(scene.Width(), 0) << c.json;
        EXPECT_FALSE(scene.DrawFrame(1));
    }
    AnimationScene scene;
    EXPECT_THROW(scene.LoadFromText("{ not json"), std::runtime_error);
    try {
        scene.LoadFromFile("/nonexistent/scene.json");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed to read file");
    }
}

TEST(AnimationSceneTest, GivenBackgrounds_ThenColourOrNoiseFillsThePicture) {
    AnimationScene scene;
    scene.LoadFromText(R"({"color": [10, 20, 30], "size": [8, 4], /* comments are fine */ "objects": []})");
    const GraphicCanvas* c = scene.DrawFrame(1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(*c, x, y), (std::array<uint8_t, 3>{10, 20, 30}));

    scene.LoadFromText(R"({"noise": "BW", "size": [64, 64]})");
    c = scene.DrawFrame(1);
    int grey = 0, distinct = 0;
    for (int i = 0; i < 64 * 64; ++i) {
        const uint8_t* p = c->Buffer() + i * 3;
        grey += p[0] == p[1] && p[1] == p[2];
        distinct += p[0] != c->Buffer()[0];
    }
    EXPECT_EQ(grey, 64 * 64);
    EXPECT_GT(distinct, 100);
}

TEST(AnimationSceneTest, GivenObjects_ThenOnlyThoseWithActionsAreDrawnClippedToTheCanvas) {
    AnimationScene scene;
    scene.LoadFromText(R"({"size": [100, 100], "objects": [
        {"position": [50, 50], "size": [10, 10]},
        {"position": [10, 10], "size": [10, 10], "actions": [{"action": "static", "duration": 1000}]},
        {"position": [-2, 98], "size": [10, 10], "color": [1, 2, 3], "actions": [{"action": "static", "duration": -1}]},
        {"position": [2000000000, 5], "size": [2000000000, 10], "actions": [{"action": "static", "duration": -1}]}
    ]})");
    const GraphicCanvas* c = scene.DrawFrame(1000);
    EXPECT_EQ(Pixel(*c, 50, 50), kBlack);  // no actions: never drawn
    EXPECT_EQ(Pixel(*c, 5, 5), kWhite);    // centre 10,10, 10x10: 5..14
    EXPECT_EQ(Pixel(*c, 14, 14), kWhite);
    EXPECT_EQ(Pixel(*c, 15, 15), kBlack);
    EXPECT_EQ(Pixel(*c, 0, 99), (std::array<uint8_t, 3>{1, 2, 3}));  // clipped at the corner
    for (int64_t t : {1500, 1999}) EXPECT_EQ(Pixel(*scene.DrawFrame(t), 5, 5), kWhite);
}

TEST(AnimationSceneTest, GivenAMotion_ThenTheObjectPassesHalfwayReachesTheTargetAndStartsOver) {
    AnimationScene scene;
    scene.LoadFromText(R"({"size": [200, 20], "objects": [{"position": [0, 10], "size": [2, 2],
        "actions": [{"action": "motion", "duration": 2000, "position": [100, 10]}]}]})");
    auto whereIs = [&](int64_t t) {
        const GraphicCanvas* c = scene.DrawFrame(t);
        for (int x = 0; x < 200; ++x)
            if (Pixel(*c, x, 10) == kWhite) return x + 1;  // centre of a 2-wide rectangle
        return -1;
    };
    EXPECT_EQ(whereIs(10000), 1);     // start: clipped at x 0..0, centre 0 → first white pixel 0
    EXPECT_EQ(whereIs(11000), 50);    // halfway
    EXPECT_EQ(whereIs(12000), 100);   // complete: drawn at the target
    EXPECT_EQ(whereIs(12040), 1);     // back to the file position for the next cycle
}

TEST(AnimationSceneTest, GivenBlinkAndDurationKeys_ThenTimingFollowsTheAction) {
    AnimationScene scene;
    scene.LoadFromText(R"({"size": [10, 10], "objects": [{"position": [5, 5], "size": [2, 2],
        "actions": [{"action": "static", "blink": 500, "durationSec": 2, "duration": null},
                    {"action": "static", "hidden": true, "duration": 100}]}]})");
    struct Step {
        int64_t t;
        bool shown;
    };
    for (const Step& s : {Step{1000, true}, Step{1499, true}, Step{1500, false}, Step{1999, false},
                          Step{2000, true}, Step{2499, true}, Step{2999, false},
                          Step{3000, true},                  // completes after 2000 ms, drawn in its shown half
                          Step{3050, false}}) {              // the hide action
        EXPECT_EQ(Pixel(*scene.DrawFrame(s.t), 5, 5) == kWhite, s.shown) << s.t;
    }
}

TEST(AnimationSceneTest, GivenAColourChange_ThenComponentsMoveTowardsTheTarget) {
    AnimationScene scene;
    scene.LoadFromText(R"({"size": [4, 4], "objects": [{"position": [2, 2], "size": [4, 4], "color": [0, 100, 200],
        "actions": [{"action": "color", "duration": 1000, "color": [100, 100, 0]}]}]})");
    EXPECT_EQ(Pixel(*scene.DrawFrame(5000), 0, 0), (std::array<uint8_t, 3>{0, 100, 200}));
    EXPECT_EQ(Pixel(*scene.DrawFrame(5500), 0, 0), (std::array<uint8_t, 3>{50, 100, 100}));
    EXPECT_EQ(Pixel(*scene.DrawFrame(6000), 0, 0), (std::array<uint8_t, 3>{100, 100, 0}));
}

TEST(AnimationSourceTest, GivenAScene_WhenStarted_ThenParamsThenFramesAndNothingAfterStop) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("scene.json"), R"({"size": [64, 48], "objects": []})");
    device_db::ProtocolManager manager;
    device_db::AddDefaultProtocols(manager);
    device_db::media::SourceSettings settings;
    settings.url = "animation://" + dir.file("scene.json");
    auto source = manager.GetMediaSource(settings);
    ASSERT_TRUE(source);
    EXPECT_EQ(dynamic_cast<device_db::media::SourceWithCaps&>(*source).GetCaps(), 1);
    auto h = boost::make_shared<devdb_test::RecordingHandler>();
    source->Start(h);
    try {
        source->Start(h);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "animation: already running");
    }
    ASSERT_TRUE(h->WaitFor([&] { return h->video >= 3; }));
    source->Stop();
    const std::string seen = h->With([&] { return h->order; });
    EXPECT_EQ(seen.substr(0, 4), "PVVV");
    ASSERT_TRUE(h->params[0].raw_video);
    EXPECT_EQ(h->params[0].raw_video->width, 64);
    EXPECT_EQ(h->params[0].raw_video->height, 48);
    EXPECT_EQ(h->params[0].raw_video->csp, 16u);
    EXPECT_EQ(h->frames[0].data.size(), 64u * 48 * 3);
    // Paced, not a burst: at least half the 40 ms interval apart, however
    // late a busy machine ran the first picture.
    EXPECT_GE(h->frames[1].time_ms - h->frames[0].time_ms, 15);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(h->With([&] { return h->order; }), seen);
    source->Start(h);  // startable again
    source->Stop();
}

// The built-in camera's pace follows the clock, not the time handing a
// picture on takes (here 10 ms, once 300 ms). Pictures paced by the hand-on
// (a wait of 40 ms after each, 20 a second) never come closer than 50 ms,
// whatever the machine; on the clock's pace of 40 ms they do whenever a
// picture is drawn on time. A hold-up is not made up for by a burst of
// pictures stamped alike, which a player would drop: no two come closer than
// half the interval, however late the thread ran. The rate itself, against a
// source of the same pace in the same run, is in bench_sources.
TEST(AnimationSourceTest, GivenAHandlerThatTakesAWhile_ThenThePaceFollowsTheClockWithoutABurst) {
    struct Slow : devdb_test::RecordingHandler {
        void WriteMedia(const device_db::media::Packet& p) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(++count == 50 ? 300 : 10));
            devdb_test::RecordingHandler::WriteMedia(p);
        }
        int count = 0;
    };
    MediaSource source({"[cam]", ""});
    auto h = boost::make_shared<Slow>();
    source.Start(h);
    ASSERT_TRUE(h->WaitFor([&] { return h->video >= 101; }, std::chrono::seconds(30)));
    source.Stop();
    int64_t closest = 1000;
    h->With([&] {
        for (size_t i = 1; i < h->frames.size(); ++i)
            closest = std::min(closest, h->frames[i].time_ms - h->frames[i - 1].time_ms);
        return 0;
    });
    EXPECT_LT(closest, 50) << "pictures paced by the hand-on's time";
    EXPECT_GE(closest, 15) << "a burst of pictures";
}

TEST(AnimationSourceTest, GivenNoSceneFile_ThenStartFailsAndTheSourceStaysStartable) {
    MediaSource missing({"[cam]", "/nonexistent/scene.json"});
    auto h = boost::make_shared<devdb_test::RecordingHandler>();
    try {
        missing.Start(h);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed to read file");
    }
    EXPECT_THROW(missing.Start(h), std::runtime_error);  // not "already running"
    MediaSource builtIn({"[cam]", ""});
    EXPECT_THROW(builtIn.Start({}), std::runtime_error);
    builtIn.Start(h);  // the built-in scene
    ASSERT_TRUE(h->WaitFor([&] { return h->video >= 1; }));
    builtIn.Stop();
    EXPECT_EQ(h->params[0].raw_video->width, 640);
    EXPECT_EQ(h->params[0].raw_video->height, 480);
}

TEST(AnimationSourceTest, GivenAThrowingHandler_ThenTheTaskEndsAndStopStillJoins) {
    struct Throwing : devdb_test::RecordingHandler {
        void WriteMedia(const device_db::media::Packet&) override { throw std::runtime_error("full"); }
    };
    MediaSource source({"[cam]", ""});
    auto h = boost::make_shared<Throwing>();
    source.Start(h);
    ASSERT_TRUE(h->WaitFor([&] { return !h->params.empty(); }));
    source.Stop();
    source.Start(h);
    source.Stop();
}
