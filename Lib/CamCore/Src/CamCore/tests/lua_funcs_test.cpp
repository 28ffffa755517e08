// The "cc" Lua table as a script sees it in a state opened after the
// registrations: edition flags, the storage view, camera information,
// probing through the service registry, attach and motion detectors.
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include "CamCore/lua_funcs.h"
#include "CamCore/main_app.h"
#include "cc_cdi/cdi_manager.h"
#include "cc_cdi/query_cdi_service.h"
#include "cc_cdi/service.h"
#include "utils/json_persistent_storage.h"
#include "utils/lua/lib_registry.h"
#include "utils/lua/module_context.h"
#include "utils/lua/object_ref.h"
#include "utils/lua/runtime.h"

namespace {

// Answers every probe with {"args": {"status": 200}}.
class AnsweringService : public cc_cdi::SingleCtxService {
public:
    explicit AnsweringService(const utils::PropertyMap& s) : SingleCtxService(s) {}
    static boost::shared_ptr<cc_cdi::Service> Make(const utils::PropertyMap& s, device_db::Error_t*) {
        return cc_cdi::MakeServicePtr(new AnsweringService(s));
    }
    bool Probe(const cc_cdi::CmdWithCb& cmd) override {
        RequestProbe(cmd);
        return true;
    }

protected:
    void OnCmd(const cc_cdi::CmdData&) override {}
    void OnCapsRequested() override {}
    void OnProbeRequested(const cc_cdi::CmdWithCb& cmd) override {
        Json::Value reply;
        reply["args"]["status"] = 200;
        cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &reply, false));
    }
};
const device_db::impl::FunctionFactory kLuaProbe("lua_probe_test", &AnsweringService::Make);

class CcTable : public ::testing::Test {
protected:
    CcTable() : storage(boost::make_shared<utils::JsonPersistentStorage>()) {
        {
            utils::JsonPersistentStorage::Lock lock(storage.get());
            lock.GetRoot()["cc_config"]["cameras"][0]["id"] = 1;
            lock.GetRoot()["cc_config"]["cameras"][0]["name"] = "door";
            lock.GetRoot()["account"]["password"] = "secret";
        }
        cc_cdi::InitQueryServiceFactory(&device_db::QueryCdiService);
        cc_lua::RegisterCommonLuaFuncs(storage, cc_lua::AccountAttach(), cc_lua::HybridAttach(), cc_lua::ExtraData());
        cc_lua::RegisterSystemLuaFuncs();
        context = utils::lua::LuaModuleContext::Create();
    }
    // The script's first result as JSON, or the error text.
    std::string Run(const std::string& script) {
        try {
            utils::lua::LuaModuleContext::Lock lock(context);
            utils::lua::ObjectRefList out = lock.GetRuntime().RunString(script, true);
            if (out.empty()) return "";
            Json::Value v = out.front()->AsJsonValue();
            return v.isString() ? v.asString() : v.toStyledString();
        } catch (const std::exception& e) {
            return std::string("error: ") + e.what();
        }
    }
    boost::shared_ptr<utils::JsonPersistentStorage> storage;
    boost::shared_ptr<utils::lua::LuaModuleContext> context;
};

TEST_F(CcTable, GivenRegistrations_WhenAStateOpens_ThenItSeesTheTable) {
    EXPECT_EQ("true false", Run("return tostring(cc.COMPUTER_CAMCORE_EDITION) .. ' ' .. tostring(cc.IP_CAMERA_EDITION)"));
    // Camera 1 by its number (its streams' id) and by its cam_id.
    EXPECT_EQ("door door", Run("return cc.get_camera_info(1).name .. ' ' .. cc.get_camera_info(65536).name"));
    EXPECT_EQ("nil nil", Run("return tostring(cc.get_camera_info(2)) .. ' ' .. tostring(cc.get_camera_info(131072))"));
    EXPECT_EQ("***", Run("return cc.storage:get().account.password"));
    EXPECT_EQ("***", Run("return cc.storage:get('account').password"));
    EXPECT_NE(std::string::npos, Run("return cc.storage:set('a', 1)").find("read-only"));
    {
        utils::JsonPersistentStorage::Lock lock(storage.get());
        EXPECT_FALSE(lock.GetRoot().isMember("a"));
    }
    EXPECT_NE(std::string::npos, Run("return cc.attach({}, {})").find("attach: not in this build"));
}

// Every start of the core registers the table's functions again (the
// fixture did once more): the registry keeps one entry a name.
TEST_F(CcTable, GivenRegistrationsOfEveryStart_WhenRepeated_ThenTheTableKeepsItsEntries) {
    const size_t entries = utils::lua::LibRegistry::Instance().EntryCount("cc");
    for (int start = 0; start < 3; ++start) {
        cc_lua::RegisterCommonLuaFuncs(storage, cc_lua::AccountAttach(), cc_lua::HybridAttach(), cc_lua::ExtraData());
        cc_lua::RegisterSystemLuaFuncs();
    }
    EXPECT_EQ(entries, utils::lua::LibRegistry::Instance().EntryCount("cc"));
    context = utils::lua::LuaModuleContext::Create();
    EXPECT_EQ("door", Run("return cc.get_camera_info(65536).name"));
}

TEST_F(CcTable, GivenProbe_WhenCalled_ThenSuccessOrItsReason) {
    EXPECT_EQ("false nil empty protocol list", Run("local a, b, c = cc.probe({}, {}) return tostring(a) .. ' ' .. "
                                                   "tostring(b) .. ' ' .. c"));
    EXPECT_EQ("true 1 success 200", Run("local a, b, c = cc.probe({host = '127.0.0.1'}, {'lua_probe_test', 'none'}) "
                                        "return tostring(a) .. ' ' .. #b .. ' ' .. c .. ' ' .. "
                                        "b[1].reply.args.status"));
    EXPECT_NE(std::string::npos, Run("return cc.probe({}, 'x')").find("Bad argument: expected protocol list"));
}

TEST_F(CcTable, GivenNoCoreOrBadArguments_WhenMotionFunctionsRun_ThenLuaErrors) {
    CamCore::SetMainApp(nullptr);
    EXPECT_NE(std::string::npos, Run("cc.motion_detector_start(65536)").find("no server core runs"));
    EXPECT_NE(std::string::npos, Run("cc.motion_detector_stop_all()").find("no server core runs"));
    const std::string typed = Run("cc.motion_detector_start('x')");
    EXPECT_NE(std::string::npos, typed.find("Bad argument: expected only stream index integer")) << typed;
    EXPECT_NE(std::string::npos, Run("cc.motion_detector_start(1, 2)").find("expected 1 args"));
}

TEST_F(CcTable, GivenAttachCallbacks_WhenAttaching_ThenTheAccountOrTheHybridFormIsCalled) {
    std::vector<std::string> seen;
    cc_lua::RegisterCommonLuaFuncs(
        storage,
        [&](const std::string& file, const std::string& email, const std::string&, const std::string&,
            const std::string&, const std::string& extra, const std::string&, const std::string&, const std::string&,
            const std::string&, const std::string&, Json::Value* config) {
            seen.push_back("account " + file + " " + email + " " + extra);
            (*config)["attached"] = true;
            return 7;
        },
        [&](const std::string&, const std::string&, const std::string&, const std::string&, const std::string&,
            const std::string&, const std::string&, const std::string&, Json::Value*, const std::string& snapshot,
            int downscale, bool binarize) {
            seen.push_back("hybrid " + snapshot + " " + std::to_string(downscale) + (binarize ? " on" : " off"));
            return 3;
        },
        [](const std::string& vendor, const std::string&, const std::string&) { return "x-" + vendor; });
    context = utils::lua::LuaModuleContext::Create();
    EXPECT_EQ("7 true", Run("local r, c = cc.attach({email = 'a@b', vendor = 'v'}, {x = 1}) "
                            "return r .. ' ' .. tostring(c.attached)"));
    EXPECT_EQ("3", Run("return tostring(cc.attach({snapshotUrl = 's', downscale = 2, autoBinarization = false}, "
                       "{x = 1}))"));
    EXPECT_EQ((std::vector<std::string>{"account - a@b x-v", "hybrid s 2 off"}), seen);
}

}  // namespace
