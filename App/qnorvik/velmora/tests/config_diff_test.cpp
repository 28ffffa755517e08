// What a changed configuration asks of the running core: which cameras come,
// go or change, and how each of their streams is brought up to date.
#include <gtest/gtest.h>

#include <functional>

#include "velmora/config_diff.h"

using namespace velmora;

namespace {

Settings::Camera Camera(int id) {
    Settings::Camera c;
    c.id = utils::EntityId(Json::Value(id));
    c.name = "cam" + std::to_string(id);
    c.high.url = "rtsp://10.0.0." + std::to_string(id) + "/main";
    c.medium.url = "rtsp://10.0.0." + std::to_string(id) + "/sub";
    c.recordType = "continuous";
    c.archiveId = utils::EntityId(Json::Value(1));
    return c;
}

Settings WithCameras(std::initializer_list<Settings::Camera> cameras) {
    Settings s;
    s.cameras.assign(cameras.begin(), cameras.end());
    return s;
}

const StreamChange N = StreamChange::kNone, S = StreamChange::kSource, R = StreamChange::kRecreate,
                   A = StreamChange::kAdd, X = StreamChange::kRemove;

}  // namespace

TEST(ConfigDiffTest, GivenOneCameraEdited_ThenOnlyWhatTheEditTouchesIsRenewed) {
    struct Case {
        const char* name;
        std::function<void(Settings::Camera&)> edit;
        std::vector<StreamChange> streams;  // high, medium, low, preview
        bool recording;
        bool archive;
        bool renamed = false;
        bool cameraEvents = false;
    } cases[] = {
        {"main URL", [](Settings::Camera& c) { c.high.url = "rtsp://10.0.0.9/main"; }, {S, N, N, N}, false, false},
        {"credentials", [](Settings::Camera& c) { c.password = "new"; }, {S, S, N, N}, false, false},
        {"transport", [](Settings::Camera& c) { c.rtspTransport = 2; }, {S, S, N, N}, false, false},
        {"buffer of the sub stream", [](Settings::Camera& c) { c.medium.bufferLimitSec = 3; }, {N, R, N, N}, false,
         false},
        {"low stream added", [](Settings::Camera& c) { c.low.url = "rtsp://10.0.0.1/low"; }, {N, N, A, N}, false,
         false},
        {"sub stream dropped", [](Settings::Camera& c) { c.medium.url.clear(); }, {N, X, N, N}, false, false},
        {"record mode", [](Settings::Camera& c) { c.recordType = "motion"; }, {N, N, N, N}, true, false},
        {"archive", [](Settings::Camera& c) { c.archiveId = utils::EntityId(Json::Value(2)); }, {N, N, N, N}, true,
         true},
        {"recorded qualities", [](Settings::Camera& c) { c.recordQuality = 3; }, {N, N, N, N}, true, true},
        // Taken by the streams in place: their viewers stay.
        {"name", [](Settings::Camera& c) { c.name = "Gate"; }, {N, N, N, N}, false, false, true},
        {"camera's own events", [](Settings::Camera& c) { c.useCameraMotionDetector = false; }, {N, N, N, N}, false,
         false, false, true},
    };
    const Settings running = WithCameras({Camera(1), Camera(2)});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Settings next = running;
        k.edit(next.cameras.front());
        const ConfigDiff d = DiffSettings(running, next);
        EXPECT_TRUE(d.added.empty());
        EXPECT_TRUE(d.removed.empty());
        ASSERT_EQ(1u, d.changed.size());
        EXPECT_EQ(Camera(1).id, d.changed[0].after.id);
        EXPECT_EQ(k.streams, std::vector<StreamChange>(d.changed[0].streams, d.changed[0].streams + 4));
        EXPECT_EQ(k.recording, d.changed[0].recording);
        EXPECT_EQ(k.archive, d.changed[0].archive);
        EXPECT_EQ(k.renamed, d.changed[0].renamed);
        EXPECT_EQ(k.cameraEvents, d.changed[0].cameraEvents);
    }
}

TEST(ConfigDiffTest, GivenCamerasComingAndGoing_ThenTheyAreAddedAndRemovedAndTheOthersLeftAlone) {
    Settings::Camera off = Camera(3);
    off.useCamera = false;
    const Settings running = WithCameras({Camera(1), Camera(2), off});
    Settings::Camera disabled = Camera(2);
    disabled.useCamera = false;
    Settings::Camera on = Camera(3);
    const ConfigDiff d = DiffSettings(running, WithCameras({Camera(1), disabled, on, Camera(4)}));
    ASSERT_EQ(1u, d.removed.size());
    EXPECT_EQ(Camera(2).id, d.removed[0].id);
    ASSERT_EQ(2u, d.added.size());
    EXPECT_EQ(Camera(3).id, d.added[0].id);
    EXPECT_EQ(Camera(4).id, d.added[1].id);
    EXPECT_TRUE(d.changed.empty());
    EXPECT_TRUE(DiffSettings(running, running).Empty());
    // What its device service is addressed by: a change of its own.
    Settings::Camera moved = Camera(1);
    moved.instanceId = "porch";
    const ConfigDiff m = DiffSettings(running, WithCameras({moved, Camera(2), off}));
    ASSERT_EQ(1u, m.changed.size());
    EXPECT_TRUE(m.changed[0].device);
    EXPECT_FALSE(m.changed[0].recording);
    for (StreamChange s : m.changed[0].streams) EXPECT_EQ(StreamChange::kNone, s);
}

TEST(ConfigDiffTest, GivenSettingsTheModulesTakeOnlyAtTheirStart_ThenOnlyThoseAskForACoreRestart) {
    Json::Value running(Json::objectValue);
    running["cameras"][0]["id"] = 1;
    running["gui"]["desktop"]["lastId"] = 1;
    running["localView"]["streamerPort"] = 8080;
    running["archive"]["path"] = "/srv/archive";
    Json::Value cameras = running;
    cameras["cameras"][1]["id"] = 2;
    cameras["gui"]["desktop"]["lastId"] = 2;
    cameras["dvrs"] = Json::arrayValue;
    cameras["archives"] = Json::arrayValue;  // written empty where there was none
    EXPECT_EQ("", CoreRestartReason(running, cameras));
    Json::Value listener = running;
    listener["localView"]["address"] = "0.0.0.0";
    listener["archive"]["sizeLimit"] = 100;
    EXPECT_EQ("the \"archive\", \"localView\" settings changed", CoreRestartReason(running, listener));
    Json::Value token = running;
    token["localView"]["passwordHash"] = "0123";
    EXPECT_EQ("the \"localView\" settings changed", CoreRestartReason(running, token));
}
