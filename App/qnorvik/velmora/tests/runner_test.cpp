// The runner over real configuration files: the core settings it builds, the
// cameras, event sources, device services and detectors it registers (seen
// through recording stand-ins in the core's module places), and its helpers.
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <orvlog/logcore.h>

#include "CamCore/main_app.h"
#include "cc_cdi/types.h"
#include "utils/file.h"
#include "utils/json_persistent_storage.h"
#include "utils/mbus/msgbus.h"
#include "utils/system.h"
#include "utils/url.h"
#include "velmora/active_config.h"
#include "velmora/application.h"
#include "velmora/config_loader.h"
#include "velmora/instance_ctl.h"
#include "velmora/paths.h"
#include "velmora/state_announcer.h"

using CamCore::Place;

namespace {

struct Calls {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::pair<CamCore::MediaStreamSettings, CamCore::MediaSourceSettings>> streams;
    std::vector<std::pair<CamCore::EventSourceSettings, CamCore::EventSourceOut>> events;
    std::map<int, CamCore::MotionDetectorSettings> motion;
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(s);
    }
    bool Has(const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(lines.begin(), lines.end(), s) != lines.end();
    }
};

class StandIn : public CamCore::CoreModule,
                public CamCore::SourceService,
                public CamCore::MotionService,
                public CamCore::RecordService,
                public CamCore::AnalyticsService,
                public CamCore::SoundService,
                public CamCore::SchedulerService {
public:
    explicit StandIn(Calls* c) : calls_(c) {}
    bool AddStreamWithSource(const CamCore::MediaStreamSettings& s, const CamCore::MediaSourceSettings& src) override {
        std::lock_guard<std::mutex> lock(calls_->mutex);
        calls_->streams.emplace_back(s, src);
        return true;
    }
    bool AddEventSource(const CamCore::EventSourceSettings& s, const CamCore::EventSourceOut& o) override {
        std::lock_guard<std::mutex> lock(calls_->mutex);
        calls_->events.emplace_back(s, o);
        return true;
    }
    CamCore::MotionDetectorSettings GetSettings(const utils::StreamId&) const override { return {}; }
    void SetSettings(const utils::StreamId& camera, const CamCore::MotionDetectorSettings& s) override {
        std::lock_guard<std::mutex> lock(calls_->mutex);
        calls_->motion[camera.AsInt()] = s;
    }
    bool AddExcludeZoneRect(const utils::StreamId& c, CamCore::ZonePoint a, CamCore::ZonePoint b) override {
        calls_->Add("zone:" + std::to_string(c.AsInt()) + ":" + std::to_string(a.x) + "," + std::to_string(b.y));
        return true;
    }
    bool AddExcludeZonePoly(const utils::StreamId&, const std::vector<CamCore::ZonePoint>&) override { return true; }
    void DeleteZoneList(const utils::StreamId&) override {}
    void DeleteAllZones() override {}
    bool SetRecordState(const utils::StreamId& c, int state, int64_t = -1) override {
        calls_->Add("record:" + std::to_string(c.AsInt()) + "=" + std::to_string(state));
        return true;
    }
    void ManualRecordStart(const utils::StreamId&, const std::string&) override {}
    void ManualRecordStop(const utils::StreamId&, const std::string&) override {}
    bool AddProcessor(const utils::StreamId& c, const std::string& name, const Json::Value&,
                      const Json::Value& global) override {
        calls_->Add("vca:" + std::to_string(c.AsInt()) + ":" + name + ":" + global.toStyledString().substr(0, 1));
        return true;
    }
    bool UpdateSoundDetector(const utils::StreamId& c, int level,
                             const std::weak_ptr<CPreviewStreamCallback>&) override {
        calls_->Add("sound:" + std::to_string(c.AsInt()) + "=" + std::to_string(level));
        return true;
    }
    bool StartSoundDetector(const utils::StreamId&) override { return true; }
    void StopSoundDetector(const utils::StreamId&) override {}
    bool StopAllSoundDetectors() override { return true; }
    bool AddTask(const utils::StreamId& c, const utils::DayInterval& i) override {
        calls_->Add("task:" + std::to_string(c.AsInt()) + ":" + std::to_string(i.day));
        return true;
    }
    void DeleteTaskList(const utils::StreamId&) override {}
    void DeleteAllTasks() override {}

private:
    Calls* calls_;
};

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CamCore::ClearModules(true);
        for (Place p : {Place::kSourceManager, Place::kMotionDetectors, Place::kRecordManager, Place::kAnalytics,
                        Place::kSoundDetector, Place::kScheduler})
            CamCore::RegisterModule(p, [this](const CamCore::CoreContext&) { return std::make_shared<StandIn>(&calls); });
        saved = utils::GetCurrentDir();
        utils::SetCurrentDir(dir.path());
    }
    void TearDown() override {
        app.reset();
        utils::SetCurrentDir(saved);
        CamCore::ClearModules();
        orvlog::LogCore::Get().RemoveAllSinks();
    }
    // Loads the configuration and runs the configuration pass (no start).
    velmora::Application& Configure(const std::string& json) {
        const std::string path = dir.file("camcored.config");
        kvtest::WriteFile(path, json);
        app.reset(new velmora::Application(path, velmora::Settings(), nullptr, nullptr));
        velmora::LoadSettings(path, "", nullptr, &app->MutableSettings());
        storage = boost::make_shared<utils::JsonPersistentStorage>();
        app->ConfigureCamCore(storage, boost::function<bool()>());
        return *app;
    }

    kvtest::TempDir dir;
    Calls calls;
    std::string saved;
    std::unique_ptr<velmora::Application> app;
    boost::shared_ptr<utils::JsonPersistentStorage> storage;
};

TEST_F(RunnerTest, GivenConfiguration_ThenTheCoreSettingsFollowTheTables) {
    velmora::Application& a = Configure(R"({
        "logs": {"profile": {}},
        "system": {"timezone": "Europe/Berlin"},
        "debug": {"disableBenchmark": true, "ffmpegLogLevel": "error"},
        "archive": {"id": 0, "path": ")" + dir.file("arc0") + R"(", "webcamVideoFormat": 0, "preRecordTime": -1,
                    "postRecordTime": 2500, "criticalAvailDiskSpace": 512},
        "archives": [{"id": 3, "path": ")" + dir.file("arc3") + R"(", "useArchive": false, "sizeLimit": 7}],
        "network": {"koravelProxyHost": "relay.test", "koravelProxyPort": 0, "koravelProxyMaxConnections": 20,
                    "useHttpProxy": true, "httpProxyUrl": "http://u:p%40ss@proxy.test:3128"},
        "localView": {"useLocalView": true, "password": "secret", "streamerPort": 0, "limit": 0},
        "cameras": [{"id": 1, "url": "rtsp://h/1", "archiveId": 0, "recordQuality": "high+low", "instanceId": "i1",
                     "forceStreamAsActive": true},
                    {"id": 2, "url": "rtsp://h/2", "archiveId": 3}],
        "dvrs": [{"id": 5, "useDvr": true, "streams": [[1, "c1"]]}, {"id": 6, "useDvr": true, "streams": [[1, "c9"]]}]
    })");
    const CamCore::Settings& s = a.MainApp().Settings();
    EXPECT_EQ("Europe/Berlin", s.timezone);
    EXPECT_FALSE(s.enableBenchmark);
    EXPECT_EQ("error", s.ffmpegLogLevel);
    EXPECT_EQ(4u, s.commonArchive.webcamVideoCodec);
    EXPECT_EQ(4000u, s.commonArchive.preRecordTime);
    EXPECT_EQ(2500u, s.commonArchive.postRecordTime);
    ASSERT_EQ(2u, s.archives.size());
    EXPECT_EQ(512, s.archives[0].criticalAvailDiskSpace);
    EXPECT_EQ((std::vector<CamCore::ArchiveSettings::CameraSettings>{{utils::EntityId(1), 5}}), s.archives[0].cameras);
    EXPECT_FALSE(s.archives[1].useArchive);
    EXPECT_EQ(0, s.archives[1].sizeLimit) << "an unused archive keeps the core defaults";
    EXPECT_EQ(-1, s.archives[1].criticalAvailDiskSpace);
    EXPECT_EQ("relay.test", s.proxyHost);
    EXPECT_EQ(443, s.proxyPort);
    EXPECT_EQ(20, s.proxyMaxConnections);
    EXPECT_TRUE(s.useHttpProxy);
    EXPECT_EQ("proxy.test", s.httpProxyHost);
    EXPECT_EQ(3128, s.httpProxyPort);
    EXPECT_EQ("p@ss", s.httpProxyPassword);
    EXPECT_EQ("5ebe2294ecd0e0f08eab7690d2a6ee69", s.localViewToken);
    EXPECT_EQ("secret", s.localViewPassword);
    EXPECT_EQ(8080, s.streamerPort);
    EXPECT_EQ(0, s.localViewLimit) << "no limit configured: none of its own";
    EXPECT_EQ(utils::EntityId(6), s.channelDvr.at(utils::StreamId(1))) << "the later DVR wins here";
    EXPECT_EQ("i1", s.channels.at(utils::StreamId(1)).instanceId);
    EXPECT_TRUE(s.forcedActiveStreams.at(utils::StreamId(1)));
    utils::JsonPersistentStorage::Lock lock(a.MainApp().GetSharedStorage());
    EXPECT_EQ("Europe/Berlin", lock.GetRoot()["cc_config"]["system"]["timezone"].asString());
}

TEST_F(RunnerTest, GivenBadProxyUrl_ThenTheCoreRunsWithoutProxyAndTheUrlIsMasked) {
    kvtest::LogCapture log({"velmi"});
    velmora::Application& a = Configure(R"({"logs": {"profile": {}},
        "network": {"useHttpProxy": true, "httpProxyUrl": "http://user:hunter2@:99999"}})");
    EXPECT_FALSE(a.MainApp().Settings().useHttpProxy);
    bool warned = false;
    for (const std::string& l : log.Lines()) {
        EXPECT_EQ(std::string::npos, l.find("hunter2")) << l;
        warned = warned || l.find("failed to parse HTTP proxy URL") != std::string::npos;
    }
    EXPECT_TRUE(warned);
}

TEST_F(RunnerTest, GivenCameras_ThenStreamsSourcesAndEventSourcesAreRegistered) {
    Configure(R"({"logs": {"profile": {}}, "cameras": [
        {"id": 1, "url": "rtsp://u:p@h/1", "urlLow": "rtsp://h/1low", "audioUrl": "rtsp://h/audio", "useSound": true,
         "streamHigh": {"bufferLimitKiB": 2, "bufferLimitSec": 3}, "rtspTransport": "tcp", "mdType": "standard"},
        {"id": 2, "url": "rtsp://h/2", "useCamera": false},
        {"id": 3, "url": "", "urlLow": "rtsp://h/3"},
        {"id": 4, "url": "rtsp://h/4", "mdType": "isapi", "useMotionDetector": true, "onvif": {"x": 1}},
        {"id": 5, "url": "rtsp://h:554/5", "mdType": "dahua?port=8080&https=1&pinnedSha256=ab12&allowBasic=1&x=2", "useMotionDetector": true},
        {"id": 6, "url": "rtsp://h/6", "mdType": "dahua", "useMotionDetector": true}
    ], "dvrs": [{"id": 9, "useDvr": true, "streams": [[6, "3"]]}]})");
    std::vector<std::string> added;
    for (const auto& s : calls.streams)
        added.push_back(std::to_string(s.first.stream.AsInt()) + ":" + std::to_string(s.first.quality) +
                        (s.first.preview ? "p" : ""));
    EXPECT_EQ((std::vector<std::string>{"1:1", "1:4", "4:1", "5:1", "6:1"}), added);
    const auto& high = calls.streams[0];
    EXPECT_EQ(2048, high.first.bufferSizeLimit);
    EXPECT_EQ(3u, high.first.bufferTimeLimit);
    EXPECT_EQ("[s#1.q#h]", high.second.primary.name);
    EXPECT_FALSE(high.second.primary.audio) << "a separate audio URL takes the sound";
    ASSERT_TRUE(high.second.audio);
    EXPECT_EQ("rtsp://h/audio", high.second.audio->url);
    EXPECT_EQ(2u, high.second.primary.rtspTransport);
    std::map<std::string, CamCore::EventSourceSettings> events;
    for (const auto& e : calls.events) events[e.first.name] = e.first;
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ("standard", events["cam:1"].type);
    EXPECT_EQ(1u, events["cam:1"].channels.count("1"));
    EXPECT_EQ("isapi", events["cam:4"].type);
    EXPECT_EQ("http://h/", events["cam:4"].url);
    EXPECT_EQ(Json::Value(1), events["cam:4"].channels.begin()->second["x"]);
    // The alert stream's certificate pin and Basic switch reach the detector.
    EXPECT_EQ("https://h:8080/?pinnedSha256=ab12&allowBasic=1", events["cam:5"].url);
    EXPECT_EQ(1u, events["dvr:9:dahua"].channels.count("2")) << "dahua channels count from 0";
}

TEST_F(RunnerTest, GivenStart_ThenDetectorsRecordingModesAndTheServerStateFollowTheCameras) {
    velmora::ServerStateAnnouncer::kPollPeriodMs = 50;
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    velmora::Application& a = Configure(R"({"logs": {"profile": {}},
        "archive": {"id": 0, "path": ")" + dir.file("arc") + R"("},
        "cameras": [
          {"id": 1, "url": "rtsp://h/1", "archiveId": 0, "recordType": "Continuous", "mdSensitivity": 30,
           "useSoundDetector": true, "soundDetectorThreshold": 70, "mdExcludedZoneList": [[0, 0, 10000, 10000], [5, 5, 1, 1]]},
          {"id": 2, "url": "rtsp://h/2", "archiveId": 0, "recordType": "schedule",
           "schedule": [{"dayOfWeek": "we", "begin": 0, "end": 60, "action": "rec_c"}]},
          {"id": 3, "url": "rtsp://h/3", "archiveId": 0, "recordType": "sometimes"}]})");
    kvtest::LogCapture log({"velmi"});
    a.StartCamCore();
    EXPECT_TRUE(calls.Has("record:1=2"));
    EXPECT_TRUE(calls.Has("task:2:3"));
    EXPECT_TRUE(calls.Has("sound:1=70"));
    EXPECT_TRUE(calls.Has("zone:1:0.000000,100.000000"));
    EXPECT_EQ(70, calls.motion[1].sensitivity);
    EXPECT_TRUE(calls.motion[1].enabled);
    EXPECT_TRUE(log.Contains("Failed to add motion detection excluded zones: name=`', entity=1, zoneCount=2, actualAddedCount=1"));
    EXPECT_TRUE(log.Contains("Unknown recording type: name=`', entity=3, recordType=`sometimes'"));
    std::string state;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return utils::GetProcessSharedState(utils::kServerStateName, 255, &state) == 1; }));
    EXPECT_EQ("offline", state);
    a.StopCamCore();
    EXPECT_EQ(-1, utils::GetProcessSharedState(utils::kServerStateName, 255, &state)) << "the file goes with the announcer";
    EXPECT_TRUE(log.Has("Video server is stopped."));
}

TEST_F(RunnerTest, GivenDeviceServices_ThenCamerasAndDvrChannelsAreRegisteredOnTheBus) {
    ::mkdir(dir.file("modules").c_str(), 0700);
    for (const char* f : {"json_cmd_status.lua", "json_cmd_.lua", "json_cmd_x.txt", "cmd_y.lua"})
        kvtest::WriteFile(dir.file(std::string("modules/") + f), "");
    // The registrations are posted while the pass runs: observe the bus of
    // the facade that the runner is about to make.
    std::mutex mutex;
    std::vector<utils::PropertyMap> regs;
    const std::string path = dir.file("camcored.config");
    kvtest::WriteFile(path, R"({"logs": {"profile": {}},
        "customDevInfo": {"useModules": true, "modulesPath": ")" + dir.file("modules") + R"("},
        "cameras": [
          {"id": 1, "name": "cam1", "url": "rtsp://h/1", "customDevInfoType": "hik-vision?port=80", "gui": {"desktop": {"manufacturer": "Hikvision"}}},
          {"id": 2, "url": "rtsp://h/Streaming/channels/201", "mdType": "isapi", "cdiUrl": "isapi://h", "instanceId": "two"},
          {"id": 3, "url": "rtsp://h/3", "cdiUrl": "isapi://h3"},
          {"id": 4, "url": "rtsp://h/4"}],
        "dvrs": [{"id": 7, "name": "nvr", "useDvr": true, "streams": [[2, "9"], [3, "3"]]}]})");
    app.reset(new velmora::Application(path, velmora::Settings(), nullptr, nullptr));
    velmora::LoadSettings(path, "", nullptr, &app->MutableSettings());
    auto bus = app->MainApp().GetMsgBus();
    bus->CreateContext("test.cdi", boost::none, utils::mbus::GroupParams::kRefuse);
    utils::mbus::SbsId id = bus->Subscribe(
        utils::mbus::SbsParams("orv.cdi.srv.reg", "test.cdi",
                               [&](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                   std::lock_guard<std::mutex> lock(mutex);
                                   regs.push_back(*m->GetData<utils::PropertyMap>());
                                   return utils::mbus::kKeepSubscription;
                               },
                               0),
        true);
    app->ConfigureCamCore(boost::make_shared<utils::JsonPersistentStorage>(), boost::function<bool()>());
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return regs.size() == 4;
    }));
    std::lock_guard<std::mutex> lock(mutex);
    std::map<std::string, const utils::PropertyMap*> byName;
    for (const utils::PropertyMap& r : regs) byName[*r.GetValue<std::string>("name")] = &r;
    ASSERT_TRUE(byName.count("cam1") && byName.count(""));
    ASSERT_TRUE(byName["cam1"]->GetValue<std::vector<std::string>>("schemes"));
    EXPECT_EQ((std::vector<std::string>{"hik_vision?port=80", "isapi?port=80"}),
              *byName["cam1"]->GetValue<std::vector<std::string>>("schemes"));
    // The exact types the device services read.
    ASSERT_TRUE(byName["cam1"]->GetValue<cc_cdi::DeviceType>("deviceType"));
    EXPECT_EQ(cc_cdi::kDeviceTypeCamera, *byName["cam1"]->GetValue<cc_cdi::DeviceType>("deviceType"));
    ASSERT_TRUE(byName["cam1"]->GetValue<cc_cdi::ChannelMap>("channels"));
    const cc_cdi::ChannelMap& cam1 = *byName["cam1"]->GetValue<cc_cdi::ChannelMap>("channels");
    ASSERT_EQ(1u, cam1.size());
    EXPECT_EQ((std::vector<cc_cdi::Id>{"1"}), cam1.at("0").globalIds);  // its stream id
    EXPECT_TRUE(byName["cam1"]->GetValue<boost::shared_ptr<kdsp::Service>>("kdspService"));
    ASSERT_TRUE(byName[""]->GetValue<std::vector<cc_cdi::Id>>("unitIds"));
    EXPECT_EQ((std::vector<cc_cdi::Id>{"ccid"}), *byName[""]->GetValue<std::vector<cc_cdi::Id>>("unitIds"));
    EXPECT_TRUE(byName[""]->GetValue<boost::shared_ptr<utils::mbus::MsgBus>>("msgBus"));
    EXPECT_EQ("json_cmd_", *byName[""]->GetValue<std::string>("schemes"));
    ASSERT_TRUE(byName.count("nvr"));
    ASSERT_TRUE(byName["nvr"]->GetValue<cc_cdi::DeviceType>("deviceType"));
    EXPECT_EQ(cc_cdi::kDeviceTypeDvr, *byName["nvr"]->GetValue<cc_cdi::DeviceType>("deviceType"));
    EXPECT_EQ(2u, byName["nvr"]->GetValue<cc_cdi::ChannelMap>("channels")->size());
    EXPECT_EQ("isapi://h", *byName["nvr"]->GetValue<std::string>("cdiUrl"));
    ASSERT_TRUE(byName.count("status"));
    EXPECT_EQ("json_cmd_status", *byName["status"]->GetValue<std::string>("schemes"));
    (void)id;
}

TEST_F(RunnerTest, GivenAnalyticsAndCacheFolders_ThenProcessorsAndLeftoversAreHandled) {
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    const std::string work = velmora::GetWorkDirectory();
    ::mkdir(work.c_str(), 0700);
    for (const char* d : {"cache", "cache/1", "cache/07", "cache/x1", "cache/70000", "cache/5_old", "cache/ 5"})
        ::mkdir((work + "/" + d).c_str(), 0700);
    kvtest::WriteFile(work + "/cache/5_old/kept", "x");
    ASSERT_EQ(0, ::symlink(dir.path().c_str(), (work + "/cache/99").c_str()));
    // A "cache" folder in the current directory is not the cache root.
    ::mkdir(dir.file("cache").c_str(), 0700);
    ::mkdir(dir.file("cache/70000").c_str(), 0700);
    kvtest::LogCapture log({"velmi"});
    Configure(R"({"logs": {"profile": {}},
        "archive": {"id": 1, "path": ")" + dir.file("a1") + R"("},
        "archives": [{"id": 7, "path": ")" + dir.file("a7") + R"("}],
        "analytics": {"tevian_faces": {"g": 1}},
        "cameras": [{"id": 1, "url": "rtsp://h/1", "archiveId": 1,
                     "analytics": {"tevian_faces": {}, "faces": {}, "global": {}}}]})");
    EXPECT_TRUE(calls.Has("vca:1:faces:n"));
    EXPECT_TRUE(calls.Has("vca:1:faces:{"));
    EXPECT_TRUE(log.Has("AddAnalyticsProcessor: processor named 'global' is not allowed, skipping..."));
    // Only a folder whose whole name is an archive number is the cache of one.
    for (const char* kept : {"cache/1", "cache/07", "cache/x1", "cache/5_old/kept", "cache/ 5"})
        EXPECT_EQ(0, ::access((work + "/" + kept).c_str(), F_OK)) << kept;
    EXPECT_NE(0, ::access((work + "/cache/70000").c_str(), F_OK));
    EXPECT_NE(0, ::access((work + "/cache/99").c_str(), F_OK)) << "a link is removed, never followed";
    EXPECT_EQ(0, ::access(dir.file("cache/70000").c_str(), F_OK));
    EXPECT_EQ(0, ::access(dir.file("camcored.config").c_str(), F_OK)) << "the link's target is untouched";
}

TEST(RunnerHelpers, GivenSchemesAndPreviewUrls_ThenTheTablesHold) {
    velmora::Settings::Camera c;
    c.customDevInfoType = "dh";
    auto s = velmora::GetSchemes(c);
    EXPECT_EQ((std::vector<std::string>{"dahua", "dh"}), s);
    c.customDevInfoType.clear();
    EXPECT_TRUE(velmora::GetSchemes(c).empty());
    c.manufacturer = "Zephel";
    c.model = "Zephel Pro Lite";
    EXPECT_EQ((std::vector<std::string>{"onvif"}), velmora::GetSchemes(c));
    EXPECT_EQ("rtsp://admin:******@h/a b", velmora::ConvertToPreviewUrl("rtsp://admin:secret@h/a%20b"));
    EXPECT_EQ("not a url", velmora::ConvertToPreviewUrl("not a url"));
    EXPECT_TRUE(velmora::IsSupportedTimezoneFix(utils::Url("onvif://h", false)));
    EXPECT_FALSE(velmora::IsSupportedTimezoneFix(utils::Url("ISAPI://h", false)));
    EXPECT_EQ("orv.stream.info.s#3.q#h", velmora::MakeStreamInfoMsgType(utils::StreamId(3), 1, false));
}

TEST(RunnerHelpers, GivenFilePermissionsAndLocks_ThenExactBitsAndOneHolder) {
    kvtest::TempDir dir;
    const std::string f = dir.file("f");
    kvtest::WriteFile(f, "x");
    for (mode_t m : {0640, 0700, 04600}) {
        ::chmod(f.c_str(), m);
        EXPECT_EQ(m == 04600, utils::CheckFilePermission(f, 0600)) << std::oct << m;
    }
    ::chmod(f.c_str(), 0644);
    EXPECT_TRUE(utils::SetFilePermission(f, 0600));
    EXPECT_TRUE(utils::CheckFilePermission(f, 0600));
    EXPECT_FALSE(utils::CheckFilePermission(dir.file("missing"), 0600));
    velmora::BackupFileUnique(f, false);
    std::vector<std::string> entries;
    ASSERT_TRUE(utils::GetDirectoryContents(dir.path(), &entries));
    size_t backups = 0;
    for (const std::string& e : entries) backups += e.size() == 1 + 18 && e.compare(0, 2, "f.") == 0;
    EXPECT_EQ(1u, backups) << "a copy named by the time, to the millisecond";
    EXPECT_EQ("x", kvtest::ReadFile(f));

    const std::string lock = dir.file("KoravelServer.lock");
    {
        velmora::InstanceCtl first("x", lock);
        EXPECT_EQ(velmora::InstanceCtl::kHeld, first.Status());
        EXPECT_EQ(std::to_string(::getpid()), kvtest::ReadFile(lock));
        velmora::InstanceCtl second("x", lock);
        EXPECT_EQ(velmora::InstanceCtl::kHeldByOther, second.Status());
    }
    velmora::InstanceCtl again("x", lock);
    EXPECT_EQ(velmora::InstanceCtl::kHeld, again.Status());
    EXPECT_EQ(velmora::InstanceCtl::kFailed, velmora::InstanceCtl("x", dir.file("no/such/dir/lock")).Status());
}

TEST(StateFile, GivenPackets_ThenOnlyWholeCheckedPacketsAreRead) {
    std::vector<uint8_t> packet;
    ASSERT_TRUE(utils::MakeReliableDataPacketMd5("online", 6, &packet));
    EXPECT_EQ(26u, packet.size());
    int offset = 0, length = 0;
    EXPECT_TRUE(utils::ParseReliableDataPacketMd5(packet.data(), 26, &offset, &length));
    EXPECT_EQ(6, length);
    std::vector<uint8_t> damaged = packet;
    damaged[22] ^= 1;
    EXPECT_FALSE(utils::ParseReliableDataPacketMd5(damaged.data(), 26, &offset, &length));
    EXPECT_FALSE(utils::ParseReliableDataPacketMd5(packet.data(), 19, &offset, &length));
    EXPECT_FALSE(utils::ParseReliableDataPacketMd5(packet.data(), 25, &offset, &length)) << "torn";
    std::vector<uint8_t> oversized;
    std::string big(300, 'x');
    ASSERT_TRUE(utils::MakeReliableDataPacketMd5(big.data(), 300, &oversized));
    EXPECT_FALSE(utils::ParseReliableDataPacketMd5(oversized.data(), 275, &offset, &length));
    EXPECT_EQ(0, utils::CalcMaxReliablePacketSizeMd5(-1));

    kvtest::TempDir dir;
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    utils::ProcessSharedStateServer server;
    ASSERT_TRUE(server.Create("state-test", 255));
    std::string state;
    EXPECT_FALSE(server.UpdateState(big.data(), 256));
    ASSERT_TRUE(server.UpdateState("offline", 7));
    ASSERT_TRUE(server.UpdateState("online", 6));
    EXPECT_EQ(1, utils::GetProcessSharedState("state-test", 255, &state));
    EXPECT_EQ("online", state);
    server.Close();
    EXPECT_EQ(-1, utils::GetProcessSharedState("state-test", 255, &state));
    // The status query: no file means one attempt and a failure line.
    char name[] = "status";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, velmora::NmrOnlineStatusMain(1, argv));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("status: failed to get online status!"));
    // A link planted in place of the state file is not followed.
    const std::string planted = utils::GetProcessSharedStateDir() + "/KoravelServer-state-link.state";
    ASSERT_EQ(0, ::symlink(dir.file("elsewhere").c_str(), planted.c_str()));
    EXPECT_FALSE(server.Create("state-link", 255));
    EXPECT_NE(0, ::access(dir.file("elsewhere").c_str(), F_OK));
}

TEST(CommandLine, GivenUsageForms_ThenModesAndRecords) {
    struct Case {
        std::vector<std::string> args;
        int mode;  // -1: rejected
    };
    kvtest::TempDir dir;
    const std::string cfg = dir.file("c.config");
    kvtest::WriteFile(cfg, "{}");
    const std::vector<Case> cases = {
        {{"--version", "--help"}, 0},
        {{"--post-install", "--record", "x.pkst"}, 3},
        {{"--attach", "--email", "E", "--server-name", "S"}, 4},
        {{"--attach", "--token", "T", "--server-name", "S"}, 4},
        {{"--attach", "--email", "E"}, -1},
        {{"--attach", "--iface", "eth0"}, 4},
        {{"--attach", "--serial-number", "SN"}, 4},
        {{"--attach"}, -1},
        {{"--restore-config", "--email", "e", "--password", "", "--server-name", "s", "--config-sections", "*"}, 5},
        {{"--restore-config", "--email", "e", "--password", "p", "--server-name", "s", "--config-sections", "*",
          "--active-config", "x.lua"}, -1},
        {{"--restore-config", "--restore-config-interactive"}, 6},
        {{"--personalize", "--restore-config", "--iface", "e"}, 4},
        {{"--token", "T", "-c", cfg}, 7},
        {{"--email", "x", "-c", cfg}, -1},
        {{"--record", ".pkst", "--rec-url", "u"}, 11},
        {{"--record", "x.pkst", "--rec-cam-id", "3", "--rec-cam-stream", "Medium", "-c", cfg}, -1},
        {{"--recovery-archive-db", "--archive-directory", "/a"}, 13},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "koravel-server");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        boost::optional<velmora::ParsedSettings> p =
            velmora::Application::ParseCommandLine(static_cast<int>(args.size()), argv.data());
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.mode, p ? p->mode : -1) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
    orvlog::LogCore::Get().RemoveAllSinks();
}

TEST(CommandLine, GivenRecordingOfACameraStream_ThenItsIdAndQualityAreKept) {
    std::vector<std::string> args = {"koravel-server", "--record", "x.pkst", "--rec-cam-id", "70000",
                                     "--rec-cam-stream", "low", "-c", "/nonexistent"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    boost::optional<velmora::ParsedSettings> p = velmora::Application::ParseCommandLine(9, argv.data());
    ASSERT_TRUE(p && p->recorderParams);
    EXPECT_FALSE(p->recorderParams->cameraId.IsValid());
    EXPECT_EQ(4, p->recorderParams->quality);
    EXPECT_FALSE(p->recorderParams->fromUrl);
}

}  // namespace
