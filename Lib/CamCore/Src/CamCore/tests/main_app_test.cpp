// The facade's create, start, stop and teardown orders, seen through
// recording stand-ins in every module place, and its bus messages.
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
#include "CamCore/main_app.h"
#include "utils/json_persistent_storage.h"
#include "utils/mbus/msgbus.h"
#include "utils/time.h"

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
    ASSERT_GE(starts.size(), 8u);
    EXPECT_EQ((std::vector<std::string>{"network kernel", "archive manager", "benchmark", "analytics", "stream watch",
                                        "sound detection", "scheduler", "raw-stream encoder control"}),
              std::vector<std::string>(starts.begin(), starts.begin() + 8));
    std::vector<std::string> stops = Of("stop:");
    ASSERT_GE(stops.size(), 17u);
    EXPECT_EQ((std::vector<std::string>{"sound detection", "scheduler", "device protocol", "stream watch",
                                        "device command manager", "analytics", "motion detectors", "archive recording",
                                        "archive manager", "inspection", "discovery commands", "channel manager",
                                        "system monitor log", "system monitor", "file operations handler",
                                        "file proxy handler", "HTTP proxy handler"}),
              std::vector<std::string>(stops.begin(), stops.begin() + 17));
    app->Destroy();
    EXPECT_TRUE(log.Has("CMainApp::Destroy end!"));
    EXPECT_FALSE(app->GetKdspService());
    EXPECT_FALSE(app->IsCreated());
}

}  // namespace
