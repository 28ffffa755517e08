// The facade's create, start, stop and teardown orders, seen through
// recording stand-ins in every module place, and its bus messages.
#include <cc_cdi/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include "CamCore/bus_messages.h"
#ifdef KV_HAVE_ARCHIVE
#include <cc_archive/archive_manager.h>
#endif
#include "CamCore/main_app.h"
#include "core_test_util.h"
#include "utils/json_persistent_storage.h"
#include "utils/mbus/msgbus.h"
#include "utils/time.h"

#ifdef KV_HAVE_HWACCEL
#include <MediaCodec/CoreServices.h>
#endif

namespace kdsp {
class Service;
}

using CamCore::Place;

namespace {

// What every stand-in did, in order: "create:<place>", "start:<place>" ...
struct Journal {
    std::mutex mutex;
    std::vector<std::string> lines;
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(s);
    }
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    // Index of the first line equal to s, or -1.
    int Find(const std::string& s) {
        auto l = Get();
        auto it = std::find(l.begin(), l.end(), s);
        return it == l.end() ? -1 : static_cast<int>(it - l.begin());
    }
    int Count(const std::string& s) {
        auto l = Get();
        return static_cast<int>(std::count(l.begin(), l.end(), s));
    }
};

struct Failures {
    std::string failCreate;  // place name whose Create returns false
    std::string failStart;
    std::string throwCreate;
};

class Recorder : public CamCore::CoreModule,
                 public CamCore::AccounterService,
                 public CamCore::CloudLinkService,
                 public CamCore::StreamService,
                 public CamCore::PluginService {
public:
    Recorder(Place p, Journal* j, Failures* f) : place_(p), name_(CamCore::PlaceName(p)), journal_(j), fail_(f) {
        journal_->Add("make:" + name_);
    }
    ~Recorder() override { journal_->Add("gone:" + name_); }
    bool Create(const CamCore::CoreContext&) override {
        journal_->Add("create:" + name_);
        if (fail_->throwCreate == name_) throw std::runtime_error("stand-in refuses");
        return fail_->failCreate != name_;
    }
    bool Start(const CamCore::CoreContext&) override {
        journal_->Add("start:" + name_);
        return fail_->failStart != name_;
    }
    void Stop(const CamCore::CoreContext&) override { journal_->Add("stop:" + name_); }
    void Destroy(const CamCore::CoreContext&) override { journal_->Add("destroy:" + name_); }

    void AddSender(const Sender& s) override { senders.push_back(s); }
    size_t SenderCount() const override { return senders.size(); }
    bool Subscribe(const std::string& pattern, unsigned flags) override {
        journal_->Add("account:" + pattern + "/" + std::to_string(flags));
        return true;
    }
    int StartLink(int64_t uin, const std::string& password, int maxConnections, int) override {
        journal_->Add("link:" + std::to_string(uin) + "/" + password + "/" + std::to_string(maxConnections));
        return 1;
    }
    void StopLink(const std::function<void()>& done) override {
        journal_->Add("unlink");
        if (!hangOnStop) done();
    }
    bool IsConnected() const override { return false; }
    int GetStreamCount() const override { return streams; }
    utils::StreamId GetStreamIndex(int i) const override { return i < streams ? utils::StreamId(i) : utils::StreamId(); }
    void TurnStreamOff(const utils::StreamId&) override {}
    void TurnStreamOn(const utils::StreamId&) override {}
    void StopAllDevices() override { journal_->Add("stopdevices"); }
    void DeleteAllDevices() override { journal_->Add("deletedevices"); }
    void ResetAll() override { journal_->Add("resetstreams"); }
    boost::optional<bool> RunPlugin(const std::string& name, const std::string& method, const Json::Value&,
                                    std::string* out) override {
        journal_->Add("plugin:" + name + "/" + method);
        *out = "detached";
        return true;
    }

    std::vector<Sender> senders;
    int streams = 0;
    bool hangOnStop = false;

private:
    Place place_;
    std::string name_;
    Journal* journal_;
    Failures* fail_;
};

class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        CamCore::ClearModules();
        CamCore::SetCodecLibrary({[](const std::string&) {}, [this] {
                                      journal.Add("codec:create");
                                      return codecWorks;
                                  },
                                  [] { return std::map<int, std::vector<std::string>>(); },
                                  [this] { journal.Add("codec:destroy"); }});
        for (int i = 0; i < static_cast<int>(Place::kCount); ++i) {
            const Place p = static_cast<Place>(i);
            CamCore::RegisterModule(p, [this, p](const CamCore::CoreContext&) {
                auto r = std::make_shared<Recorder>(p, &journal, &failures);
                if (p == Place::kCloudSession) cloud = r.get();
                if (p == Place::kMsgAccounter) accounter = r.get();
                return r;
            });
        }
        settings.configPath = dir.file("camcored.config");
    }
    void TearDown() override {
        app.reset();
        CamCore::ClearModules();
        CamCore::SetCodecLibrary({});
    }
    void Make() {
        app = boost::make_shared<CMainApp>();
        CamCore::SetMainApp(app);
        app->Configure(settings, nullptr);
    }
    // The journal lines of one kind ("start:"), in order.
    std::vector<std::string> Of(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& l : journal.Get())
            if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l.substr(prefix.size()));
        return out;
    }

    kvtest::TempDir dir;
    Journal journal;
    Failures failures;
    bool codecWorks = true;
    Recorder* cloud = nullptr;
    Recorder* accounter = nullptr;
    CamCore::Settings settings;
    boost::shared_ptr<CMainApp> app;
};

TEST_F(FacadeTest, GivenEveryPlace_WhenCreated_ThenModulesAreMadeInTheFixedOrder) {
    Make();
    ASSERT_EQ(1, app->Create());
    EXPECT_EQ((std::vector<std::string>{"device protocol", "discovery session", "cloud session", "event storage",
                                        "message accounter", "external modules", "stream pools",
                                        "raw-stream encoder control", "network kernel", "device command manager",
                                        "analytics", "archive recording", "archive monitoring"}),
              Of("create:"));
    // The kernel is started right after it is made.
    EXPECT_EQ(journal.Find("create:network kernel") + 1, journal.Find("start:network kernel"));
    EXPECT_EQ(199, app->Settings().proxyMaxConnections);
    EXPECT_EQ(199, CamCore::GetSettings().proxyMaxConnections);
    ASSERT_TRUE(accounter);
    EXPECT_EQ(1u, accounter->SenderCount());  // no local view: no WebSocket sender
    EXPECT_EQ((std::vector<std::string>{"pir/4", "orv.alarm_input*/4", "orv.pir*/4", "orv.vca.*/5", "orv.acs.*/5",
                                        "orv.exception.*/4"}),
              Of("account:"));
    EXPECT_EQ(0, app->Create()) << "a second Create is refused";
}

TEST_F(FacadeTest, GivenLocalView_WhenCreated_ThenHttpServerAndWebsocketSenderExist) {
    settings.useLocalView = true;
    Make();
    ASSERT_EQ(1, app->Create());
    EXPECT_NE(-1, journal.Find("create:HTTP server"));
    EXPECT_EQ(2u, accounter->SenderCount());
}

TEST_F(FacadeTest, GivenCreatedCore_WhenStartedAndStoppedTwice_ThenOrdersHoldAndStartMessagesArePosted) {
    Make();
    ASSERT_EQ(1, app->Create());
    std::atomic<int> begins{0}, ends{0}, stopBegins{0}, stopEnds{0};
    auto bus = app->GetMsgBus();
    bus->CreateContext("observer", boost::none, utils::mbus::GroupParams::kRefuse);
    std::vector<utils::mbus::SbsId> ids;
    for (auto& p : std::vector<std::pair<std::string, std::atomic<int>*>>{{"orv.cc.start.begin", &begins},
                                                                          {"orv.cc.start.end", &ends},
                                                                          {"orv.cc.stop.begin", &stopBegins},
                                                                          {"orv.cc.stop.end", &stopEnds}}) {
        std::atomic<int>* counter = p.second;
        ids.push_back(bus->Subscribe(utils::mbus::SbsParams(p.first, "observer",
                                                            [counter](const boost::shared_ptr<utils::mbus::Msg>&) {
                                                                ++*counter;
                                                                return utils::mbus::kKeepSubscription;
                                                            },
                                                            0),
                                     true));
    }
    kvtest::LogCapture log({"ccdll"});
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(app->StartCamCore(7, "secret")) << "round " << round;
        EXPECT_FALSE(app->StartCamCore(7, "secret"));
        app->StopCamCore();
    }
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ends == 2 && stopEnds == 2; }));
    EXPECT_EQ(2, begins.load());
    EXPECT_EQ(2, stopBegins.load());

    // Modules made at the first start, in order (after the creation pass).
    std::vector<std::string> lines = journal.Get();
    std::vector<std::string> made;
    for (size_t i = journal.Find("create:archive monitoring"); i < lines.size(); ++i)
        if (lines[i].compare(0, 5, "make:") == 0) made.push_back(lines[i].substr(5));
    ASSERT_GE(made.size(), 9u);
    EXPECT_EQ((std::vector<std::string>{"inspection", "discovery commands", "channel manager", "HTTP proxy handler",
                                        "file proxy handler", "file operations handler", "system monitor",
                                        "system monitor log", "cloud command processor"}),
              std::vector<std::string>(made.begin(), made.begin() + 9));
    EXPECT_EQ(2, journal.Count("link:7/secret/199"));
    EXPECT_EQ(2, journal.Count("unlink"));
    // The stop releases the record manager; the second start makes it again.
    EXPECT_EQ(2, journal.Count("make:archive recording"));
    EXPECT_TRUE(log.Has("CMainApp::StartCamCore: Video server start OK!"));
    EXPECT_TRUE(log.Has("StopModuleBegin: video server OK"));
    EXPECT_TRUE(log.Has("StopCamCore: complete"));

    std::vector<std::string> starts = Of("start:");
    ASSERT_GE(starts.size(), 9u);
    EXPECT_EQ((std::vector<std::string>{"network kernel", "archive manager", "benchmark", "analytics", "stream watch",
                                        "sound detection", "motion detectors", "scheduler",
                                        "raw-stream encoder control"}),
              std::vector<std::string>(starts.begin(), starts.begin() + 9));
    std::vector<std::string> stops = Of("stop:");
    ASSERT_GE(stops.size(), 18u);
    EXPECT_EQ((std::vector<std::string>{"sound detection", "scheduler", "device protocol", "stream watch",
                                        "device command manager", "raw-stream encoder control", "analytics",
                                        "motion detectors", "archive recording", "archive manager", "inspection",
                                        "discovery commands", "channel manager", "system monitor log",
                                        "system monitor", "file operations handler", "file proxy handler",
                                        "HTTP proxy handler"}),
              std::vector<std::string>(stops.begin(), stops.begin() + 18));
    // The raw-stream encoders, which build readers from their own context,
    // have stopped before the devices do, in each round.
    for (size_t at = 0, round = 0; round < 2; ++round) {
        const auto encoder = std::find(lines.begin() + long(at), lines.end(), "stop:raw-stream encoder control");
        const auto devices = std::find(lines.begin() + long(at), lines.end(), "stopdevices");
        ASSERT_NE(devices, lines.end());
        EXPECT_LT(encoder, devices) << "round " << round;
        at = size_t(devices - lines.begin()) + 1;
    }
    app->Destroy();
    EXPECT_TRUE(log.Has("CMainApp::Destroy end!"));
    EXPECT_FALSE(app->GetKdspService());
    EXPECT_FALSE(app->IsCreated());
}


// Each failing step unwinds what was made and names itself in the log and
// in the facade's failure.
TEST_F(FacadeTest, GivenFailingStep_WhenCreatingOrStarting_ThenWhatStartedIsStoppedAndTheStepIsNamed) {
    struct Case {
        std::string failCreate, failStart, throwCreate;
        bool codecWorks;
        bool createOk;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"", "", "", false, false, "CMainApp::Create: the media codec library cannot be started"},
        {"network kernel", "", "", true, false, "CMainApp::InitializeNetworkKernel: network kernel cannot be created"},
        {"", "network kernel", "", true, false, "CMainApp::InitializeNetworkKernel: network kernel cannot be started"},
        {"", "archive manager", "", true, true, "CMainApp::StartCamCore: archive manager cannot be started"},
        {"", "stream watch", "", true, true, "CMainApp::StartCamCore: stream watch cannot be started"},
        {"", "sound detection", "", true, true, "CMainApp::StartCamCore: sound detection cannot be started"},
        {"", "scheduler", "", true, true, "CMainApp::StartCamCore: scheduler cannot be started"},
        {"", "raw-stream encoder control", "", true, true,
         "CMainApp::StartCamCore: raw-stream encoder control cannot be started"},
        {"", "", "inspection", true, true,
         "CMainApp::StartCamCore: inspection starting failed with exception: stand-in refuses"},
        {"", "", "discovery commands", true, true,
         "CMainApp::StartCamCore: discovery handling failed with exception: stand-in refuses"},
        {"", "", "file operations handler", true, true,
         "CMainApp::StartCamCore: jsoncmd failed with exception: stand-in refuses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        journal.lines.clear();
        failures = {c.failCreate, c.failStart, c.throwCreate};
        codecWorks = c.codecWorks;
        kvtest::LogCapture log({"ccdll"});
        Make();
        ASSERT_EQ(c.createOk ? 1 : 0, app->Create());
        if (c.createOk) {
            EXPECT_FALSE(app->StartCamCore(0, ""));
            EXPECT_FALSE(app->IsStarted());
            EXPECT_TRUE(log.Has("StopCamCore: complete"));
            EXPECT_FALSE(log.Has("CMainApp::StartCamCore: Video server start OK!"));
            // Every module made by this start is gone again.
            for (const char* p : {"inspection", "discovery commands", "channel manager", "cloud command processor"})
                EXPECT_EQ(journal.Count(std::string("make:") + p), journal.Count(std::string("gone:") + p)) << p;
        } else {
            EXPECT_FALSE(app->IsCreated());
            EXPECT_FALSE(app->GetKdspService());
            EXPECT_TRUE(log.Has("CMainApp::Destroy end!"));
        }
        EXPECT_TRUE(log.Has(c.line));
        // What the log says after the operation's name is what the host is told.
        EXPECT_EQ(c.line.substr(c.line.find(": ") + 2), app->GetFailure());
        app.reset();
    }
}

TEST_F(FacadeTest, GivenModuleThatThrows_ThenCreateUnwindsAndStartStops) {
    failures.throwCreate = "stream pools";
    Make();
    EXPECT_THROW(app->Create(), std::runtime_error);
    EXPECT_FALSE(app->IsCreated());
    EXPECT_EQ(journal.Count("make:device protocol"), journal.Count("gone:device protocol"));
    app.reset();
    failures.throwCreate.clear();
    struct Thrower : CamCore::CoreModule {
        bool Start(const CamCore::CoreContext&) override { throw std::runtime_error("scheduler broke"); }
    };
    kvtest::LogCapture log({"ccdll"});
    CamCore::RegisterModule(Place::kScheduler, [](const CamCore::CoreContext&) { return std::make_shared<Thrower>(); });
    app.reset();
    Make();
    ASSERT_EQ(1, app->Create());
    EXPECT_FALSE(app->StartCamCore(0, ""));
    EXPECT_FALSE(app->IsStarted());
    EXPECT_TRUE(log.Has("CMainApp::StartCamCore: start failed: scheduler broke"));
    EXPECT_TRUE(log.Has("StopCamCore: complete"));
}

TEST_F(FacadeTest, GivenCodecFailure_WhenCreating_ThenNoKernelNorLaterModuleIsMade) {
    codecWorks = false;
    Make();
    EXPECT_EQ(0, app->Create());
    for (const char* p : {"network kernel", "device command manager", "analytics", "archive recording"})
        EXPECT_EQ(-1, journal.Find(std::string("make:") + p)) << p;
}

TEST_F(FacadeTest, GivenArchiveFolderThatCannotBeMade_WhenCreating_ThenTheCoreIsMadeAndTheLogNamesIt) {
    kvtest::WriteFile(dir.file("blocker"), "a file, not a folder");
    CamCore::ArchiveSettings archive;
    archive.path = dir.file("blocker/archive");
    settings.archives.push_back(archive);
    kvtest::LogCapture log({"ccdll"});
    Make();
    EXPECT_EQ(1, app->Create());
    EXPECT_TRUE(log.Contains("CMainApp::Create: archive path cannot be made: " + archive.path + ": Not a directory"));
}

TEST_F(FacadeTest, GivenArchives_WhenCreated_ThenEachCarriesTheDeviceProtocolService) {
    settings.archives.resize(2);
    settings.archives[0].path = dir.file("a1");
    settings.archives[1].path = dir.file("a2");
    Make();
    ASSERT_EQ(1, app->Create());
    for (const CamCore::ArchiveSettings& a : app->Settings().archives)
        EXPECT_TRUE(a.properties.GetValue<boost::shared_ptr<kdsp::Service>>("kdspService"));
}

TEST_F(FacadeTest, GivenEmptyPlaces_WhenTheCoreRuns_ThenEachEmptyPlaceIsReportedOnceAndNothingFails) {
    CamCore::ClearModules(true);
    kvtest::LogCapture log({"ccdll"});
    Make();
    ASSERT_EQ(1, app->Create());
    ASSERT_TRUE(app->StartCamCore(0, ""));
    app->StopCamCore();
    ASSERT_TRUE(app->StartCamCore(0, ""));
    app->Destroy();
    const std::string line = "CMainApp: no inspection module in this build; its place does nothing";
    int n = 0;
    for (const std::string& l : log.Lines()) n += l == line;
    EXPECT_EQ(1, n);
    EXPECT_TRUE(log.Has("CMainApp::StartCamCore: not personalized - uin = 0"));
    EXPECT_TRUE(log.Has("StopModuleEnd: video server"));
}

TEST_F(FacadeTest, GivenCloudLinkThatNeverReportsItsStop_WhenStopping_ThenTheStopGivesUpAfterItsTimeOut) {
    Make();
    ASSERT_EQ(1, app->Create());
    cloud->hangOnStop = true;
    const int saved = CamCore::kCloudStopTimeoutMs;
    CamCore::kCloudStopTimeoutMs = 200;
    kvtest::LogCapture log({"ccdll"});
    ASSERT_TRUE(app->StartCamCore(5, "pw"));
    app->StopCamCore();
    CamCore::kCloudStopTimeoutMs = saved;
    EXPECT_TRUE(log.Contains("no stop completion within 200 ms"));
    EXPECT_TRUE(log.Has("StopCamCore: complete"));
    EXPECT_FALSE(app->IsStarted());
}

TEST_F(FacadeTest, GivenRelayOverrideFile_WhenCreated_ThenItsAddressWinsAndIsLoggedAsWarning) {
    kvtest::WriteFile(dir.file("CamCoreRemote.txt"), "relay.example.test\n8443\n");
    kvtest::LogCapture log({"ccdll"});
    Make();
    ASSERT_EQ(1, app->Create());
    EXPECT_EQ("relay.example.test", app->Settings().proxyHost);
    EXPECT_EQ(8443, app->Settings().proxyPort);
    EXPECT_TRUE(log.Contains("relay address overridden by"));
}

// Messages that the facade posts and the handlers it subscribes.
class BusObserver {
public:
    BusObserver(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const std::string& pattern) {
        bus->CreateContext("test.observer", boost::none, utils::mbus::GroupParams::kRefuse);
        id_ = bus->Subscribe(utils::mbus::SbsParams(pattern, "test.observer",
                                                    [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                                        std::lock_guard<std::mutex> lock(mutex_);
                                                        types_.push_back(std::string(m->GetType()));
                                                        if (const Json::Value* v = m->GetData<Json::Value>())
                                                            payloads_.push_back(*v);
                                                        return utils::mbus::kKeepSubscription;
                                                    },
                                                    0),
                             true);
    }
    std::vector<std::string> Types() {
        std::lock_guard<std::mutex> lock(mutex_);
        return types_;
    }
    std::vector<Json::Value> Payloads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return payloads_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> types_;
    std::vector<Json::Value> payloads_;
    utils::mbus::SbsId id_;
};

TEST_F(FacadeTest, GivenRestartRequest_WhenPosted_ThenSixRestartsPerCameraAreSentInOrder) {
    Make();
    ASSERT_EQ(1, app->Create());
    BusObserver observer(app->GetMsgBus(), "vid.restart.*");
    app->GetMsgBus()->Post("orv.cdi.streams.restart", cc_cdi::RestartStreams{{"5", "x12"}}, utils::mbus::MsgParams());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return observer.Types().size() == 12; }));
    EXPECT_EQ((std::vector<std::string>{"vid.restart.s#5.q#h", "vid.restart.s#5.q#m", "vid.restart.s#5.q#l",
                                        "vid.restart.s#5.q#hp", "vid.restart.s#5.q#mp", "vid.restart.s#5.q#lp",
                                        "vid.restart.s#-1.q#h", "vid.restart.s#-1.q#m", "vid.restart.s#-1.q#l",
                                        "vid.restart.s#-1.q#hp", "vid.restart.s#-1.q#mp", "vid.restart.s#-1.q#lp"}),
              observer.Types());
}

TEST_F(FacadeTest, GivenServerDeleted_WhenRunning_ThenDetachPluginRunsAndAfterStopNothingAnswers) {
    Make();
    ASSERT_EQ(1, app->Create());
    ASSERT_TRUE(app->StartCamCore(0, ""));
    kvtest::LogCapture log({"ccdll"});
    const std::string type = cc_msg::MakeRunJsonCmdMsgType("server-deleted");
    Json::Value local(Json::objectValue), cloudCmd(Json::objectValue);
    local["origin"] = "http";
    cloudCmd["origin"] = "cloud";
    app->GetMsgBus()->Post(type, local, utils::mbus::MsgParams());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("server-deleted refused"); }));
    app->GetMsgBus()->Post(type, cloudCmd, utils::mbus::MsgParams());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return journal.Count("plugin:detach_server/POST") == 1; }));
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return log.Has("Executing 'detach_server' plugin... DONE status=1, output='detached'"); }));
    app->StopCamCore();
    app->GetMsgBus()->Post(type, cloudCmd, utils::mbus::MsgParams());
    app->GetMsgBus()->Post("orv.cdi.streams.restart", cc_cdi::RestartStreams{{"1"}}, utils::mbus::MsgParams());
    BusObserver observer(app->GetMsgBus(), "vid.restart.*");
    app->GetMsgBus()->Post("orv.cdi.streams.restart", cc_cdi::RestartStreams{{"1"}}, utils::mbus::MsgParams());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return observer.Types().size() >= 6; }));
    EXPECT_EQ(1, journal.Count("plugin:detach_server/POST"));
}

TEST_F(FacadeTest, GivenAccountedEvent_WhenSentToTheCloud_ThenItIsWrappedAndShiftedByTheClockDifference) {
    Make();
    ASSERT_EQ(1, app->Create());
    BusObserver observer(app->GetMsgBus(), "orv.jsoncmd.events.*");
    Json::Value event;
    event["type"] = "pir";
    event["ts"] = Json::Int64(1000);
    ASSERT_TRUE(accounter->senders.at(0)(event, utils::StreamId(3)));
    app->UpdateCloudTimeDiff(utils::GetLocalTimeInMs() + 500000);  // rounds to one quarter hour
    EXPECT_EQ(900000, app->GetCloudTimeDiffMs());
    ASSERT_TRUE(accounter->senders.at(0)(event, utils::StreamId()));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return observer.Payloads().size() == 2; }));
    const std::vector<Json::Value> p = observer.Payloads();
    EXPECT_EQ("orv.jsoncmd.events.msgaccounter", observer.Types()[0]);
    EXPECT_EQ("event", p[0]["cmd"].asString());
    EXPECT_EQ(3, p[0]["camera"].asInt());
    EXPECT_EQ(event, p[0]["args"]);
    EXPECT_FALSE(p[1].isMember("camera"));
    EXPECT_EQ(901000, p[1]["args"]["ts"].asInt64());
}

TEST_F(FacadeTest, GivenCloudTimeUpdates_ThenOnlyChangesAboveOneMinuteAreTakenInQuarterHours) {
    Make();
    struct Step {
        int64_t real;
        int64_t used;
    };
    // Real differences are given relative to "now", which the app reads a
    // moment after the test: they come out a little smaller. So a positive
    // value near a half quarter hour stays 5 s above it (exactly a half
    // would round down with a millisecond gone); a negative half only moves
    // further from zero. The drift is far below the one-minute threshold.
    const std::vector<Step> steps = {{59000, 0}, {61000, 0}, {455000, 900000}, {-450000, -900000},
                                     {1355000, 1800000}, {1354999, 1800000}};
    for (const Step& s : steps) {
        app->UpdateCloudTimeDiff(utils::GetLocalTimeInMs() + s.real);
        EXPECT_EQ(s.used, app->GetCloudTimeDiffMs()) << s.real;
    }
    settings.useCloudTimeSync = false;
    app->Configure(settings, nullptr);
    app->UpdateCloudTimeDiff(utils::GetLocalTimeInMs() + 5000000);
    EXPECT_EQ(1800000, app->GetCloudTimeDiffMs());
}

TEST_F(FacadeTest, GivenDetectorCalls_ThenEventSourceMessagesArePosted) {
    Make();
    ASSERT_EQ(1, app->Create());
    BusObserver observer(app->GetMsgBus(), "orv.ctrl.event_src.*");
    app->TurnStreamOff(utils::StreamId(3));
    app->MotionDetectorStart(utils::StreamId(12));
    app->UpdateMotionDetectorSensitivity(utils::StreamId(12), 50);
    app->UpdateMotionDetectorExculudeZone(utils::StreamId(12), {{0, 0, 10001, 100}, {500, 500, 500, 600}});
    std::vector<std::string> t;
    // The cache period that Create posted may or may not reach the observer.
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        t.clear();
        for (const std::string& type : observer.Types())
            if (type != "orv.ctrl.event_src.mdcache_period") t.push_back(type);
        return t.size() >= 4;
    }));
    EXPECT_EQ((std::vector<std::string>{"orv.ctrl.event_src.disable.s#3", "orv.ctrl.event_src.start.s#12",
                                        "orv.ctrl.event_src.update.s#12", "orv.ctrl.event_src.update.s#12"}),
              t);
    const std::vector<Json::Value> p = observer.Payloads();
    ASSERT_EQ(2u, p.size());
    EXPECT_EQ(50u, p[0]["sensitivity"].asUInt());
    EXPECT_FALSE(p[0].isMember("recordEnabled"));
    EXPECT_TRUE(p[1].isNull());
}

TEST_F(FacadeTest, GivenStreamOnlyMode_ThenItSetsAndClearsTheCreatedFlagAroundTheStreamModules) {
    Make();
    CamCore::MediaStreamSettings stream;
    stream.stream = utils::StreamId(3);
    CamCore::MediaSourceSettings source;
    source.audio = CamCore::MediaSource();
    EXPECT_FALSE(app->AddVideoInputDevice(stream, source));
    EXPECT_TRUE(source.primary.name.empty());
    ASSERT_TRUE(app->InitOnlyStreams());
    EXPECT_TRUE(app->IsCreated());
    ASSERT_TRUE(app->StartOnlyStreams());
    app->AddVideoInputDevice(stream, source);
    EXPECT_EQ("[s#3.q#h]", source.primary.name);
    EXPECT_EQ("[s#3.q#h]", source.audio->name);
    app->StopOnlyStreams();
    EXPECT_FALSE(app->IsCreated());
    EXPECT_EQ(1, journal.Count("codec:destroy"));
}

TEST(CoreSettings, GivenDefaults_ThenDocumentedValuesAndDeepCopies) {
    CamCore::Settings s;
    EXPECT_EQ(443, s.proxyPort);
    EXPECT_EQ(8080, s.streamerPort);
    EXPECT_EQ(128u, s.maxStreamConverters);
    EXPECT_EQ(4000u, s.commonArchive.preRecordTime);
    EXPECT_EQ(4000u, s.commonArchive.postRecordTime);
    EXPECT_EQ(0, s.localViewLimit);
    EXPECT_EQ(0, s.localViewLiveLimit);
    CamCore::ArchiveSettings a;
    EXPECT_TRUE(a.useArchive);
    EXPECT_EQ(300, a.maxFragmentDuration);
    EXPECT_EQ(-1, a.criticalAvailDiskSpace);
    EXPECT_EQ(300000, a.consistencyCheckShift);

    s.archives.resize(2);
    s.archives[0].properties.SetValue("k", 1);
    s.sysmonitor["interval"] = 5;
    CamCore::Settings copy = s;
    copy.archives[0].properties.SetValue("k", 2);
    EXPECT_EQ(1, *s.archives[0].properties.GetValue<int>("k"));
    EXPECT_EQ(s.sysmonitor, copy.sysmonitor);
    copy = copy;
    EXPECT_EQ(2u, copy.archives.size());
}

TEST(BusMessages, GivenMakers_ThenTypesAndPayloadsAreAsPosted) {
    EXPECT_EQ("orv.jsoncmd.run.server-deleted", cc_msg::MakeRunJsonCmdMsgType("server-deleted"));
    EXPECT_EQ("orv.jsoncmd.run.", cc_msg::MakeRunJsonCmdMsgType(""));
    EXPECT_EQ("orv.ctrl.event_src.start.s#12", cc_msg::event_source::GetMsgType("start", utils::StreamId(12)));
    EXPECT_EQ("orv.ctrl.event_src.start.s#-1", cc_msg::event_source::GetMsgType("start", utils::StreamId()));
    auto period = cc_msg::event_source::UpdateCachePeriodMsg(1000);
    EXPECT_EQ("orv.ctrl.event_src.mdcache_period", std::string(period->GetType()));
    EXPECT_EQ(1000u, *period->GetData<unsigned>());
    EXPECT_FALSE(period->IsMutable());
    Json::Value v;
    v["a"] = 1;
    auto ev = cc_msg::MakeEventJsonCmdMsg("msgaccounter", v);
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(1, (*ev->GetData<Json::Value>())["a"].asInt());
    EXPECT_TRUE(cc_msg::event_source::Update(utils::StreamId(1), boost::none, boost::none)->GetData<Json::Value>()->isNull());
    EXPECT_TRUE((*cc_msg::event_source::Update(utils::StreamId(1), boost::none, true)->GetData<Json::Value>())["recordEnabled"].asBool());
}

TEST(MainAppInstance, GivenReleasedOwner_ThenMainAppIsNull) {
    EXPECT_EQ(nullptr, CamCore::MainApp());
    auto app = boost::make_shared<CMainApp>();
    CamCore::SetMainApp(app);
    EXPECT_EQ(app.get(), CamCore::MainApp());
    app->Configure(CamCore::Settings(), nullptr);
    EXPECT_NE(nullptr, app->GetSharedStorage());
    app.reset();
    EXPECT_EQ(nullptr, CamCore::MainApp());
}

#ifdef KV_HAVE_HWACCEL
// The real hardware acceleration module and codec loader in their place.
TEST(RealModules, GivenBuiltInModules_WhenTheCoreRunsTwice_ThenTheyArePlacedAndWithdrawn) {
    CamCore::ClearModules();
    CamCore::SetCodecLibrary({});
    kvtest::TempDir dir;
    auto app = boost::make_shared<CMainApp>();
    CamCore::SetMainApp(app);
    CamCore::Settings s;
    s.configPath = dir.file("camcored.config");
    s.enableBenchmark = true;
    s.hwAccelLimits[8]["vaapi"] = 2;
    app->Configure(s, nullptr);
    ASSERT_EQ(1, app->Create());
    ASSERT_TRUE(app->GetModule(Place::kHwAccel));
    EXPECT_TRUE(app->GetModule(Place::kBenchmark));
    EXPECT_TRUE(app->GetKdspService());
    EXPECT_NE(nullptr, cc_codec::HwAccelManager());
    EXPECT_TRUE(app->SetHwAccel(utils::StreamId(1), "vaapi", ""));
#ifdef KV_HAVE_SNIFFER
    Json::Value sniffer;
    sniffer["pkstFile"] = "cam1.pkst";
    EXPECT_TRUE(app->AddStreamSniffer(utils::StreamId(1), 1, sniffer));
    EXPECT_THROW(app->AddStreamSniffer(utils::StreamId(1), 1, Json::Value(Json::objectValue)), std::exception);
    EXPECT_EQ(0, ::access(dir.file("dumps/cam1.pkst").c_str(), F_OK)) << "the dump file is made in the work directory";
#endif
#ifdef KV_HAVE_JSONCMD
    EXPECT_TRUE(app->GetModule(Place::kInfoService));
#endif
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(app->StartCamCore(0, ""));
#ifdef KV_HAVE_JSONCMD
        EXPECT_TRUE(app->GetModule(Place::kCloudCommands));
        EXPECT_TRUE(app->GetModule(Place::kFileOpsHandler));
#endif
#ifdef KV_HAVE_CHANNEL
        EXPECT_TRUE(app->GetModule(Place::kChannelManager));
        EXPECT_FALSE(app->Settings().configHash.empty());
#endif
#ifdef KV_HAVE_LIVE_STREAMS
        EXPECT_TRUE(app->GetModule(Place::kStreamPools));
        EXPECT_TRUE(app->GetModule(Place::kRawEncoder)) << "the raw-stream encoder control starts in every round";
#endif
        app->StopCamCore();
        EXPECT_FALSE(app->GetModule(Place::kCloudCommands));
        EXPECT_FALSE(app->GetModule(Place::kChannelManager));
    }
    app->Destroy();
    app.reset();
    EXPECT_EQ(nullptr, cc_codec::HwAccelManager());

    Json::Value limits;
    CamCore::HwAccelLimits in, out;
    in[8]["vaapi"] = 3;
    CamCore::FillHwAccelLimits(in, limits);
    ASSERT_TRUE(CamCore::ExtractHwAccelLimits(limits, out));
    EXPECT_EQ(in, out);
}
#endif

#ifdef KV_HAVE_ARCHIVE
// The real archive manager in its place: it serves the configured archive's
// camera from Create to Destroy and runs with the core.
TEST(RealModules, GivenAnArchive_WhenTheCoreRuns_ThenTheArchiveManagerServesItsCameraUntilDestroy) {
    kvtest::TempDir dir;
    auto app = coretest::FreshMainApp();
    CamCore::Settings s;
    s.configPath = dir.file("camcored.config");
    s.archives.push_back(coretest::CameraOneArchive(dir));
    app->Configure(s, nullptr);
    ASSERT_EQ(1, app->Create());
    std::shared_ptr<cc_archive::ArchiveManager> manager = cc_archive::GetMainArchiveManager();
    ASSERT_TRUE(manager);
    EXPECT_EQ(1, manager->GetArchiveCount());
    EXPECT_TRUE(manager->GetRecStore(utils::CameraStreamId(utils::EntityId(1))));
    EXPECT_EQ("rw", manager->GetRecordsInfo().at(utils::EntityId(3)).first.mode);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(app->StartCamCore(0, ""));
        app->StopCamCore();
    }
    app->Destroy();
    EXPECT_FALSE(cc_archive::GetMainArchiveManager());
    EXPECT_EQ(0, manager->GetArchiveCount());
}
#endif

}  // namespace
