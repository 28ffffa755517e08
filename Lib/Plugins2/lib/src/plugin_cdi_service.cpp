// The device service that publishes every plug-in of a manager as the
// command "invoke.<name>" of the whole server. Its commands and its
// announcement run on its own bus context, one at a time.
#include <boost/make_shared.hpp>

#include "cc_cdi/cdi_manager.h"
#include "cc_cdi/handlers.h"
#include "cc_cdi/service.h"
#include "cc_jsoncmd/json_cmd.h"
#include "plugins2/plugin.h"
#include "utils/logging.h"
#include "utils/mbus/msgbus.h"

namespace Koravel {
namespace Plugin {

namespace {

class PluginCdiService : public cc_cdi::SingleCtxService {
public:
    static boost::shared_ptr<cc_cdi::Service> Create(const utils::PropertyMap& settings) {
        utils::PropertyMap own = settings;
        own.SetValue(cc_cdi::keys::kSchemes, std::string("plugins"));
        return cc_cdi::MakeServicePtr(new PluginCdiService(own));
    }
    boost::string_view GetLogTag() const override { return "PluginCdiService"; }

protected:
    void OnCmd(const cc_cdi::CmdData& cmd) override {
        // A plug-in runs programs and scripts as the server: it answers only
        // commands that a transport marked with where they came from.
        const Json::Value& origin = cmd.cmd.isObject() ? cmd.cmd["origin"] : Json::Value::nullSingleton();
        if (!origin.isString() || origin.asString().empty()) {
            UTILS_LOG(Warning, "koravel_plugin") << "PluginCdiService::OnCmd: refused a command without an origin";
            const Json::Value reply = cc_jsoncmd::MakeReply(cmd.cmd, 403, "the command names no origin");
            cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &reply, false));
            return;
        }
        // The server's plug-ins are called by a method: without one the call
        // is the caller's mistake, told to it rather than run.
        const Json::Value& args = cmd.cmd.isObject() ? cmd.cmd["args"] : Json::Value::nullSingleton();
        const Json::Value* method = args.isObject() ? args.find("method", "method" + 6) : nullptr;
        if (!(method && method->isString() && !method->asString().empty())) {
            const std::string name = cc_cdi::InvokeHandler::MakeCmdName(cmd.cmd);
            const Json::Value reply = cc_jsoncmd::MakeReply(
                cmd.cmd, 400, (name.empty() ? std::string("invoke") : name) + ": \"method\" is missing (\"GET\", \"POST\", ...)");
            cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &reply, false));
            return;
        }
        handler_.Process(cmd);
    }

    void OnCapsRequested() override {
        if (!manager_) return;
        cc_cdi::ServiceCaps caps;
        for (const std::string& name : manager_->allPluginNames()) {
            const std::string cmd = "invoke." + name;
            caps.cmds[cmd] = boost::make_shared<cc_cdi::CmdMeta>(cmd, cc_cdi::Id(cc_cdi::kServerId),
                                                                 shared_from_this(), false, false, boost::none);
        }
        SendCaps(caps);
        Json::Value info;
        AddCcInfo(caps, info);
        if (info.isObject()) SendCcInfo(info, GetLogTag());
    }

private:
    explicit PluginCdiService(const utils::PropertyMap& settings)
        : SingleCtxService(settings), handler_([this](const cc_cdi::CmdData& cmd) { RunPlugin(cmd); }) {
        if (const std::shared_ptr<Manager>* m = settings.GetValue<std::shared_ptr<Manager>>(cc_cdi::keys::kManager))
            manager_ = *m;
    }

    void RunPlugin(const cc_cdi::CmdData& cmd) {
        const Json::Value& args = cmd.cmd.isObject() ? cmd.cmd["args"] : Json::Value::nullSingleton();
        const Json::Value& plugin = args.isObject() ? args["plugin"] : Json::Value::nullSingleton();
        const std::string name = plugin.isString() ? plugin.asString() : std::string();
        std::shared_ptr<AbstractPlugin> p = manager_ ? manager_->getPlugin(name) : nullptr;
        std::string reply;
        bool ok = false;
        if (p) {
            const Json::Value& method = args["method"];
            try {
                ok = p->run(method.isString() ? method.asString() : std::string(), args["args"], &reply);
            } catch (const BadArgument& e) {
                UTILS_LOG(Warning, "koravel_plugin") << "PluginCdiService::RunPlugin: plugin '" << name
                                                     << "' refused its arguments: " << e.what();
                const Json::Value refusal(e.what());
                cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorBadArgs, &refusal, false));
                return;
            } catch (const std::exception& e) {
                UTILS_LOG(Error, "koravel_plugin") << "PluginCdiService::RunPlugin: plugin '" << name
                                                   << "' failed: " << e.what();
            }
            if (!ok && reply.empty()) reply = "failed";
        } else {
            reply = "not found";
        }
        // A failure keeps its text and is answered as one ("success": false).
        Json::Value value(reply);
        cmd.callback(cc_cdi::ResultRef(ok ? cc_cdi::kErrorNone : cc_cdi::kErrorFailed, &value, true));
    }

    std::shared_ptr<Manager> manager_;
    cc_cdi::InvokeHandler handler_;
};

}  // namespace

void Manager::RegisterAsCdiService(const boost::shared_ptr<utils::mbus::MsgBus>& bus) {
    if (!bus) throw std::invalid_argument("Manager::RegisterAsCdiService: no bus");
    utils::PropertyMap settings;
    settings.SetValue(cc_cdi::keys::kFactory, cc_cdi::ServiceFactory(&PluginCdiService::Create));
    settings.SetValue(cc_cdi::keys::kManager, shared_from_this());
    bus->Post(cc_cdi::kSrvRegMsg, settings, utils::mbus::MsgParams());
}

}  // namespace Plugin
}  // namespace Koravel
