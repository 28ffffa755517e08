// The archive recording in the facade: the cameras' recording modes and
// manual recordings set through CMainApp become writer commands on the core
// bus, and a stop of the core ends every recording.
#ifdef KV_HAVE_RECORDING

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include "CamCore/main_app.h"
#include "CamCore/module_places.h"
#include "utils/mbus/msgbus.h"

namespace {

using CamCore::Place;

class WriterCommands {
public:
    explicit WriterCommands(const boost::shared_ptr<utils::mbus::MsgBus>& bus) {
        bus->CreateContext("record_place_test", boost::none, utils::mbus::GroupParams::kRefuse);
        id_ = bus->Subscribe(utils::mbus::SbsParams("orv.archive.write.*", "record_place_test",
                                                    [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                                        std::lock_guard<std::mutex> l(m_);
                                                        types_.emplace_back(m->GetType().data(), m->GetType().size());
                                                        cv_.notify_all();
                                                        return utils::mbus::kKeepSubscription;
                                                    },
                                                    0),
                             true);
    }
    bool Wait(const std::string& type) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::seconds(10), [&] {
            for (const std::string& t : types_)
                if (t == type) return true;
            return false;
        });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> types_;
    utils::mbus::SbsId id_;
};

TEST(RecordPlace, GivenCameraModes_ThenTheyRecordUntilTheCoreStops) {
    const CamCore::ModuleFactory recording = CamCore::GetModuleFactory(Place::kRecordManager);
    ASSERT_TRUE(recording);
    CamCore::ClearModules(true);
    CamCore::RegisterModule(Place::kRecordManager, recording);
    CamCore::SetCodecLibrary({[](const std::string&) {}, [] { return true; },
                              [] { return std::map<int, std::vector<std::string>>(); }, [] {}});
    kvtest::TempDir dir;
    CamCore::Settings settings;
    settings.configPath = dir.file("camcored.config");
    {
        auto app = boost::make_shared<CMainApp>();
        CamCore::SetMainApp(app);
        app->Configure(settings, nullptr);
        WriterCommands commands(app->GetMsgBus());
        ASSERT_TRUE(app->Create());
        ASSERT_TRUE(app->StartCamCore(0, ""));
        const utils::StreamId continuous(7), manual(8), detection(9);
        EXPECT_TRUE(app->SetRecordStateContinuous(continuous));
        EXPECT_TRUE(app->SetRecordStateDetection(detection));
        app->ManualRecordStart(manual);
        EXPECT_TRUE(commands.Wait("orv.archive.write.start.s#7"));
        EXPECT_TRUE(commands.Wait("orv.archive.write.start.s#8"));
        auto service = std::dynamic_pointer_cast<CamCore::RecordService>(app->GetModule(Place::kRecordManager));
        ASSERT_TRUE(service);
        EXPECT_EQ(2, service->GetRecordState(continuous));
        EXPECT_EQ(1, service->GetRecordState(detection));
        EXPECT_EQ(0, service->GetRecordState(manual));
        app->StopCamCore();
        EXPECT_TRUE(commands.Wait("orv.archive.write.stop.s#7"));
        EXPECT_TRUE(commands.Wait("orv.archive.write.stop.s#8"));
        app->Destroy();
    }
    CamCore::ClearModules();
    CamCore::SetCodecLibrary({});
}

}  // namespace

#endif
