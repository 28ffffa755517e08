#include <cstring>

#include <boost/bind/bind.hpp>
#include <json/writer.h>
#include <msgpack.hpp>

#include "cc_cdi/handlers.h"
#include "cc_cdi/processor.h"
#include "cc_cdi/service.h"
#include "cc_jsoncmd/json_cmd.h"
#include "utils/mbus/msgbus.h"
#include "utils/time.h"

#define CDI_LOG(sev, op) ORV_LOG(cdi, ::orvlog::sev) << op << ": "

namespace cc_cdi {

namespace {

bool IsInvoke(const std::string& name) { return name == "invoke" || name.compare(0, 7, "invoke.") == 0; }

}  // namespace

// ---------------------------------------------------------------- Processor

void Processor::Run(const Id& id, const CmdMetaPtr& meta, const Json::Value& cmd, const ResultCallback& callback) {
    CmdData data(id, cmd, callback, meta, Id());
    data.deadlineMs = utils::GetMonotonicTimeInMs() + cc_jsoncmd::CommandAnswerTimeMs(cmd);
    if (!id.empty()) data.localId = meta->service->GetLocalChannelId(id);
    meta->service->Accept(data);
}

const Json::Value& Processor::GetCmdDesc(const MsgPtr& msg) {
    if (!msg) return Json::Value::nullSingleton();
    const Json::Value& json = msg->GetJsonData();
    if (!json.isNull()) return json;
    if (const CmdWithCb* c = msg->GetData<CmdWithCb>()) return c->cmd;
    return Json::Value::nullSingleton();
}

bool Processor::SendResult(const ResultRef& result, const BusPtr& bus, const MsgPtr& msg) {
    const boost::string_view respType = msg->GetResponseType();
    if (!respType.empty()) {
        Json::Value value;
        if (!result.Take(&value)) {
            // A command answered without a value (an "invoke" that asked for
            // no reply) still ends its sender's wait.
            if (result.error == kErrorNone && result.GetImpl().GetRawPtr() == nullptr)
                value = cc_jsoncmd::MakeReply(GetCmdDesc(msg), 204, "the command asked for no reply");
            else if (result.error == kErrorNone)
                return false;
            else  // a failure is answered, never left to the sender's time-out
                value = cc_jsoncmd::MakeReply(GetCmdDesc(msg), ReplyStatusOf(result.error),
                                              result.error == kErrorBusy         ? "busy: the device's command queue is full"
                                              : result.error == kErrorAuthFailed ? std::string(kAuthFailedReason)
                                                                                 : "Cdi error " + std::to_string(result.error));
        }
        // Every reply says how it ended: a value that came without a status
        // is a command carried out.
        if (result.error == kErrorNone && value.isObject() && value["args"].isObject() &&
            !value["args"].isMember("status"))
            value["args"]["status"] = 200;
        // To the sender's address when it gave one, else to every context.
        bus->Post(respType, std::move(value), utils::mbus::MsgParams().SetAddr(msg->GetResponseAddr()));
        return true;
    }
    if (const CmdWithCb* c = msg->GetData<CmdWithCb>()) c->callback(result);
    return true;
}

// ---------------------------------------------------------------- StdProcessor

void StdProcessor::AddCommand(const CmdMetaPtr& meta) {
    for (const Id& id : meta->ids) {
        if (FindCmd(id, meta->name)) {
            CDI_LOG(Warning, "AddCommand") << "Command " << meta->name
                                           << " is already registered and won't be accepted from the service "
                                           << meta->service->GetLogTag();
            return;
        }
    }
    for (const Id& id : meta->ids) cmds_[id][meta->name] = meta;
}

void StdProcessor::RemoveCommands(const boost::shared_ptr<Service>& service) {
    for (auto target = cmds_.begin(); target != cmds_.end();) {
        auto& names = target->second;
        for (auto it = names.begin(); it != names.end();) {
            if (it->second->service == service)
                it = names.erase(it);
            else
                ++it;
        }
        if (names.empty())
            target = cmds_.erase(target);
        else
            ++target;
    }
}

CmdMetaPtr StdProcessor::FindCmd(const Id& id, const std::string& name) const {
    auto target = cmds_.find(id);
    if (target == cmds_.end()) return CmdMetaPtr();
    auto it = target->second.find(name);
    return it == target->second.end() ? CmdMetaPtr() : it->second;
}

CmdMetaPtr StdProcessor::FindCmd(const Json::Value& cmd, Id& id) const {
    const Json::Value* c = cmd.isObject() ? cmd.find("cmd", "cmd" + 3) : nullptr;
    std::string name = c && c->isString() ? c->asString() : std::string();
    if (name.empty()) return CmdMetaPtr();
    Id target;
    if (IsInvoke(name)) {
        name = InvokeHandler::MakeCmdName(cmd);
        if (name.empty()) return CmdMetaPtr();
        const Json::Value& args = cmd["args"];
        const Json::Value& inner = args.isObject() ? args["args"] : Json::Value::nullSingleton();
        const Json::Value& camera = inner.isObject() ? inner["camera"] : Json::Value::nullSingleton();
        // The plug-in's camera, or the one the command names beside it.
        target = camera.isNull() ? GetId(cmd) : GetStreamIdFromJson(camera);
    } else {
        target = GetId(cmd);
    }
    CmdMetaPtr meta = FindCmd(target, name);
    int n = 0;
    if (!meta && ParseStrictInt(target.Str(), &n)) {
        // A camera named by the "cam_id" the channel commands give it.
        const Id camera(std::to_string(utils::RequestedCameraStream(n).AsInt()));
        if (camera != target && (meta = FindCmd(camera, name))) target = camera;
    }
    id = target;
    if (!meta && target != kServerId) meta = FindCmd(Id(kServerId), name);
    return meta;
}

bool StdProcessor::IsCmdRegistered(const std::vector<Id>& ids, const std::string& name) const {
    for (const Id& id : ids)
        if (FindCmd(id, name)) return true;
    return false;
}

bool StdProcessor::Accept(const Json::Value& cmd, const MsgPtr& msg) {
    const Json::Value* c = cmd.isObject() ? cmd.find("cmd", "cmd" + 3) : nullptr;
    const std::string name = c && c->isString() ? c->asString() : std::string();
    // A plug-in's own command ("invoke.<plugin>") is "invoke" with that
    // plug-in, whether or not its arguments name it again.
    if (IsInvoke(name) && name != "invoke") {
        const Json::Value& args = cmd["args"];
        const Json::Value& plugin = args.isObject() ? args["plugin"] : Json::Value::nullSingleton();
        const std::string own = name.substr(std::strlen("invoke."));
        if (plugin.isNull()) {
            Json::Value named = cmd;
            named["args"]["plugin"] = own;
            return Accept(named, msg);
        }
        if (!plugin.isString() || plugin.asString() != own) {
            Answer(msg, cc_jsoncmd::MakeReply(cmd, 400, name + ": \"plugin\" must be " + own + " or left out"));
            return false;
        }
    }
    if (name == "invoke" && InvokeHandler::MakeCmdName(cmd).empty()) {
        Answer(msg, cc_jsoncmd::MakeReply(cmd, 400, "invoke: \"plugin\" must name a plug-in"));
        return false;
    }
    Id id;
    CmdMetaPtr meta = FindCmd(cmd, id);
    if (meta) {
        Run(id, meta, cmd, boost::bind(&StdProcessor::OnResult, boost::placeholders::_1, msgBus_, msg, meta));
        return true;
    }
    // "invoke" is named by its plug-in.
    const std::string served = name == "invoke" ? InvokeHandler::MakeCmdName(cmd) : name;
    CDI_LOG(Error, "Accept") << "The command " << served << " has no handlers";
    // The sender waits for a reply: say that nothing serves the command here.
    Answer(msg, cc_jsoncmd::MakeReply(cmd, 404, "no device service serves " + served + " for this target"));
    return false;
}

void StdProcessor::Answer(const MsgPtr& msg, Json::Value reply) const {
    // To the response type, or to the callback of a command posted with one:
    // a refusal, with the reply that says why.
    if (msg) SendResult(ResultRef(kErrorFailed, &reply, true), msgBus_, msg);
}

void StdProcessor::OnResult(const ResultRef& result, const BusPtr& bus, const MsgPtr& msg, const CmdMetaPtr& meta) {
    if (SendResult(result, bus, msg)) return;
    if (const msgpack::object_handle* handle = result.Get<msgpack::object_handle>()) {
        msgpack::object_handle reply;
        if (result.movable) {
            reply = std::move(*const_cast<msgpack::object_handle*>(handle));
        } else {
            reply = msgpack::clone(handle->get());
        }
        bus->Post(msg->GetResponseType(), std::move(reply), utils::mbus::MsgParams().SetAddr(msg->GetResponseAddr()));
        return;
    }
    CDI_LOG(Error, "OnResult") << meta->GetLogTag() << " got unsupported reply format for the command " << meta->name;
    // The sender still gets its one answer.
    if (!msg->GetResponseType().empty())
        bus->Post(msg->GetResponseType(),
                  cc_jsoncmd::MakeReply(GetCmdDesc(msg), 500, "the device service's reply to " + meta->name +
                                                                  " cannot be read"),
                  utils::mbus::MsgParams().SetAddr(msg->GetResponseAddr()));
}

}  // namespace cc_cdi
