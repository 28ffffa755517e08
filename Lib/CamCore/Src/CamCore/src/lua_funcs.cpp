#include "CamCore/lua_funcs.h"

#include <lua.h>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <cc_cdi/probe_ctl.h>
#include <cc_cdi/types.h>
#include <cc_jsoncmd/log_json.h>

#include "CamCore/main_app.h"
#include "utils/entity_id.h"
#include "utils/file.h"
#include "utils/json_persistent_storage.h"
#include "utils/lua/lib_registry.h"
#include "utils/lua/lua_json.h"
#include "utils/lua/object_ref.h"
#include "utils/lua/runtime.h"
#include "utils/mbus/msgbus.h"
#ifdef KV_HAVE_KDSP
#include <kdsp/service.h>
#endif

namespace cc_lua {

namespace {

using utils::lua::ObjectRefList;
using utils::lua::RunTime;

const char* const kLib = "cc";

CMainApp& Core(RunTime& rt) {
    CMainApp* app = CamCore::MainApp();
    if (!app) rt.Error("no server core runs in this process");
    return *app;
}

// A camera's stream as a script names it: by the camera's number or by its
// "cam_id" (the number times 65536) of the channel commands.
utils::StreamId StreamArg(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    rt->CheckType(args[0], LUA_TNUMBER, "Bad argument: expected only stream index integer");
    return utils::RequestedCameraStream(static_cast<int32_t>(args[0]->AsInteger()));
}

int CcMotionDetectorStart(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    const utils::StreamId id = StreamArg(rt, args);
    Core(*rt).MotionDetectorStart(id);
    return 0;
}

int CcMotionDetectorStop(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    const utils::StreamId id = StreamArg(rt, args);
    Core(*rt).MotionDetectorStop(id);
    return 0;
}

template <bool kStart>
int CcMotionDetectorAll(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 0);
    CMainApp& app = Core(*rt);
    const int count = app.GetVideoStreamCount();
    for (int i = 0; i < count; ++i) {
        if (kStart)
            app.MotionDetectorStart(app.GetStreamIndex(i));
        else
            app.MotionDetectorStop(app.GetStreamIndex(i));
    }
    return 0;
}

int CcGetCameraInfo(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    const utils::StreamId id = StreamArg(rt, args);
    const int camera = utils::CameraOfStream(id).AsInt();
    boost::shared_ptr<utils::lua::ObjectRef> cc = rt->GetGlobalObject(kLib);
    boost::shared_ptr<utils::lua::TableRef> table = cc ? cc->AsTableRef() : nullptr;
    boost::shared_ptr<utils::JsonPersistentStorage> storage =
        table ? utils::lua_json::GetStorage((*table)["storage"]) : nullptr;
    if (!storage) rt->Error("Got null shared storage");
    Json::Value found;
    {
        utils::JsonPersistentStorage::Lock lock(storage.get());
        const Json::Value& root = lock.GetRoot();
        const Json::Value* config = root.isObject() ? root.find("cc_config", "cc_config" + 9) : nullptr;
        const Json::Value* cameras = config && config->isObject() ? config->find("cameras", "cameras" + 7) : nullptr;
        if (cameras && cameras->isArray())
            for (const Json::Value& c : *cameras)
                if (c.isObject() && c.get("id", -1).isIntegral() && c.get("id", -1).asInt() == camera) {
                    found = c;
                    break;
                }
    }
    if (found.isNull()) return rt->NilResult();
    rt->CreateAtStack(found);
    return 1;
}

int CcProbe(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 2);
    rt->CheckType(args[0], LUA_TTABLE, "Bad argument: expected params table");
    rt->CheckType(args[1], LUA_TTABLE, "Bad argument: expected protocol list");
    std::vector<std::string> schemes;
    boost::shared_ptr<utils::lua::TableRef> list = args[1]->AsTableRef();
    for (auto it = list->ArrayIterator(); it.Next();) schemes.push_back(it.Val()->AsString());
    if (schemes.empty()) {
        rt->CreateAtStack(false);
        rt->CreateNilAtStack();
        rt->CreateAtStack(std::string("empty protocol list"));
        return 3;
    }
    Json::Value params = args[0]->AsJsonValue();
    if (!params.isObject()) params = Json::Value(Json::objectValue);  // {} reads as an empty list
    const Json::Value& t = params["timeout"];
    const long long timeout = t.isIntegral() ? std::max<long long>(0, t.asInt64()) : 0;
    const std::string modules = params["modulesPath"].isString() ? params["modulesPath"].asString() : "";
    const bool force = params["forceUseCdiModules"].isBool() && params["forceUseCdiModules"].asBool();
    utils::PropertyMap settings;
    if (!modules.empty()) settings.SetValue(cc_cdi::keys::kModulesPath, utils::NormalizePath(modules));
    if (force) settings.SetValue(cc_cdi::keys::kForceUseCdiModules, true);
    Json::Value results(Json::arrayValue);
    int code = 1;
    bool made = false;
    {
        boost::shared_ptr<utils::mbus::MsgBus> bus = boost::make_shared<utils::mbus::MsgBus>("probe");
#ifdef KV_HAVE_KDSP
        for (const std::string& s : schemes)
            if (s.find("kdsp") != std::string::npos) {
                settings.SetValue(cc_cdi::keys::kKdspService, kdsp::Service::Create(bus));
                break;
            }
#endif
        {
            boost::shared_ptr<cc_cdi::SyncProbeCtl> sync = cc_cdi::SyncProbeCtl::Create(
                params, bus, schemes, utils::mbus::Addr(), static_cast<unsigned>(std::min<long long>(timeout, UINT32_MAX)),
                settings);
            made = static_cast<bool>(sync);
            Json::Value item;
            while (sync && sync->Replies().PopFront(&item)) {
                const int error = item["error"].asInt();
                item.removeMember("error");
                if (error != 0) {
                    code = error;
                    break;
                }
                results.append(item);
            }
        }
        settings = utils::PropertyMap();
        bus->Stop();
    }
    if (!made) {
        rt->CreateAtStack(false);
        rt->CreateNilAtStack();
        rt->CreateAtStack(std::string("failed to create request"));
        return 3;
    }
    rt->CreateAtStack(code == cc_cdi::kErrorProbeExhausted);
    rt->CreateAtStack(results);
    rt->CreateAtStack(code == cc_cdi::kErrorProbeExhausted ? std::string("success")
                                                            : "cdi error " + std::to_string(code));
    return 3;
}

std::string Text(const Json::Value& v, const char* key, const std::string& fallback = std::string()) {
    if (!v.isObject()) return fallback;
    const Json::Value& m = v[key];
    return m.isString() ? m.asString() : fallback;
}

int CcAttach(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args, const AccountAttach& account,
             const HybridAttach& hybrid, const ExtraData& extra) {
    rt->CheckArgsCount(args, 2);
    rt->CheckType(args[0], LUA_TTABLE, "Bad argument: arguments table expected");
    rt->CheckType(args[1], LUA_TTABLE, "Bad argument: config table expected");
    const Json::Value a = args[0]->AsJsonValue();
    Json::Value config = args[1]->AsJsonValue();
    const std::string snapshot = Text(a, "snapshotUrl");
    if ((snapshot.empty() && !account) || (!snapshot.empty() && !hybrid))
        rt->Error("attach: not in this build");
    const std::string data =
        extra ? extra(Text(a, "vendor"), Text(a, "serialNumber"), Text(a, "serialNumberFormat")) : std::string();
    const std::string apiUrl = Text(a, "apiUrl");
    int result = 0;
    if (!snapshot.empty()) {
        const int downscale = a.isObject() && a["downscale"].isIntegral() ? a["downscale"].asInt() : 1;
        const bool binarize = !(a.isObject() && a["autoBinarization"].isBool()) || a["autoBinarization"].asBool();
        result = hybrid(Text(a, "iface"), Text(a, "personalizationTime"), data, Text(a, "serialNumber"),
                        Text(a, "serialNumberFormat"), apiUrl, Text(a, "httpProxyUrl"), Text(a, "deviceId"), &config,
                        snapshot, downscale, binarize);
    } else {
        result = account("-", Text(a, "email"), Text(a, "serverName"), Text(a, "iface"), Text(a, "personalizationTime"),
                         data, Text(a, "serialNumber"), Text(a, "serialNumberFormat"), apiUrl,
                         Text(a, "httpProxyUrl"), Text(a, "deviceId"), &config);
    }
    rt->CreateAtStack(static_cast<long long>(result));
    rt->CreateAtStack(config);
    return 2;
}

void Init(boost::shared_ptr<RunTime>& runtime, boost::shared_ptr<utils::lua::TableRef>& table,
          const boost::weak_ptr<utils::JsonPersistentStorage>& storage, const AccountAttach& account,
          const HybridAttach& hybrid, const ExtraData& extra) {
    if (!table) return;
    boost::shared_ptr<utils::lua::ObjectRef> attach = runtime->CreateAtStack(utils::lua::NativeFuncObj(
        [account, hybrid, extra](boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
            return CcAttach(rt, args, account, hybrid, extra);
        }));
    table->Insert(std::string("attach"), attach);
    // Scripts read the storage; what they see of credentials is "***".
    boost::shared_ptr<utils::lua::ObjectRef> view = utils::lua_json::CreateReadOnlyJsonStorageAtStack(
        storage.lock(), [](const Json::Value& v) { return cc_jsoncmd::MaskCredentials(v); }, runtime);
    table->Insert(std::string("storage"), view);
    table->Insert(std::string("IP_CAMERA_EDITION"), false);
    table->Insert(std::string("COMPUTER_CAMCORE_EDITION"), true);
}

}  // namespace

void RegisterCommonLuaFuncs(const boost::weak_ptr<utils::JsonPersistentStorage>& storage,
                            const AccountAttach& accountAttach, const HybridAttach& hybridAttach,
                            const ExtraData& extraData) {
    using namespace boost::placeholders;
    utils::lua::GlobalLib::Create(kLib)
        .SetInitFunc(boost::bind(&Init, _1, _2, storage, accountAttach, hybridAttach, extraData))
        .AddDataPlaceholder("attach")
        .AddDataPlaceholder("storage")
        .AddFunc("probe", &utils::lua::WrapFunc<&CcProbe>);
}

void RegisterSystemLuaFuncs() {
    utils::lua::GlobalLib::Create(kLib)
        .AddFunc("motion_detector_start", &utils::lua::WrapFunc<&CcMotionDetectorStart>)
        .AddFunc("motion_detector_start_all", &utils::lua::WrapFunc<&CcMotionDetectorAll<true>>)
        .AddFunc("motion_detector_stop", &utils::lua::WrapFunc<&CcMotionDetectorStop>)
        .AddFunc("motion_detector_stop_all", &utils::lua::WrapFunc<&CcMotionDetectorAll<false>>)
        .AddFunc("get_camera_info", &utils::lua::WrapFunc<&CcGetCameraInfo>);
}

}  // namespace cc_lua
