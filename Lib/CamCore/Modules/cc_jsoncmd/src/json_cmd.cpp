#include "cc_jsoncmd/json_cmd.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include <json/reader.h>

#include <kdsp/msgpack_utils.h>

#include "utils/http_redirector.h"
#include "utils/mbus/msg.h"
#include "utils/mbus/msgbus.h"
#include "utils/time.h"

namespace cc_jsoncmd {

const char* const kCmd = "cmd";
const char* const kUid = "uid";
const char* const kArgs = "args";
const char* const kHasMore = "has_more";
const char* const kChunkNum = "chunk_num";
const char* const kResult = "result";
const char* const kStatus = "status";
const char* const kReason = "reason";

namespace {

std::string Text(const Json::Value& v, const char* key) {
    const Json::Value* m = v.find(key, key + std::strlen(key));
    return m ? m->asString() : std::string();
}

}  // namespace

std::string JsonCmdConstRef::GetCmd() const { return Text(*c_, kCmd); }
std::string JsonCmdConstRef::GetUid() const { return Text(*c_, kUid); }

const Json::Value& JsonCmdConstRef::GetConstArgs() const { return (*c_)[kArgs]; }

bool JsonCmdConstRef::GetHasMore() const {
    const Json::Value& v = (*c_)[kHasMore];
    return v.isBool() && v.asBool();
}

boost::optional<std::uint32_t> JsonCmdConstRef::GetChunkNum() const {
    if (!c_->isMember(kChunkNum)) return boost::none;
    return (*c_)[kChunkNum].asUInt();
}

JsonCmdRef& JsonCmdRef::SetCmd(const std::string& v) {
    (*w_)[kCmd] = v;
    return *this;
}
JsonCmdRef& JsonCmdRef::SetUid(const std::string& v) {
    (*w_)[kUid] = v;
    return *this;
}
Json::Value& JsonCmdRef::GetArgs() { return (*w_)[kArgs]; }
JsonCmdRef& JsonCmdRef::SetHasMore(bool v) {
    (*w_)[kHasMore] = v;
    return *this;
}
JsonCmdRef& JsonCmdRef::SetChunkNum(std::uint32_t v) {
    (*w_)[kChunkNum] = Json::UInt(v);
    return *this;
}
Json::Value& JsonCmdRef::GetArgsResult() { return (*w_)[kArgs][kResult]; }
JsonCmdRef& JsonCmdRef::SetArgsStatus(std::int32_t v) {
    (*w_)[kArgs][kStatus] = Json::Int(v);
    return *this;
}
JsonCmdRef& JsonCmdRef::SetArgsReason(const std::string& v) {
    (*w_)[kArgs][kReason] = v;
    return *this;
}
JsonCmdRef& JsonCmdRef::SetArgsStatusReason(std::int32_t status, const std::string& reason) {
    SetArgsStatus(status);
    return SetArgsReason(reason);
}

std::string StatusText(int status) { return utils::http::GetStatusDefinition(status); }

Json::Value MakeReply(const Json::Value& request, std::int32_t status, const std::string& reason) {
    Json::Value reply;
    std::string cmd, uid;
    if (request.isObject()) {
        const Json::Value& c = request[kCmd];
        const Json::Value& u = request[kUid];
        if (c.isString()) cmd = c.asString();
        if (u.isString() || u.isNumeric()) uid = u.asString();
    }
    // A request without a name of its own is answered as an error.
    JsonCmdRef(reply)
        .SetCmd(cmd.empty() ? std::string("error") : cmd + ".reply")
        .SetUid(uid)
        .SetArgsStatusReason(status, reason);
    return reply;
}

Json::Value ReadableEnvelope(boost::string_view text) {
    Json::Value out(Json::objectValue);
    for (const char* key : {kCmd, kUid}) {
        const std::string quoted = std::string("\"") + key + "\"";
        for (size_t at = text.find(quoted); at != boost::string_view::npos && !out.isMember(key);
             at = text.find(quoted, at + 1)) {
            size_t p = at + quoted.size();
            auto skipSpace = [&] {
                while (p < text.size() && std::strchr(" \t\r\n", text[p]) && text[p] != 0) ++p;
            };
            skipSpace();
            if (p >= text.size() || text[p] != ':') continue;
            ++p;
            skipSpace();
            if (p >= text.size() || text[p] != '"') continue;
            size_t end = p + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            if (end >= text.size()) continue;
            // The string alone, escapes and all, read as JSON.
            Json::Value value;
            Json::CharReaderBuilder builder;
            std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            std::string errors;
            if (reader->parse(text.data() + p, text.data() + end + 1, &value, &errors) && value.isString() &&
                !value.asString().empty())
                out[key] = value;
        }
    }
    return out;
}

int CheckCommand(const Json::Value& cmd, const utils::mbus::MsgBus& bus, std::string* reason) {
    auto refuse = [reason](int status, const std::string& why) {
        *reason = why;
        return status;
    };
    if (!cmd.isObject()) return refuse(400, "a command is a JSON object");
    const Json::Value& name = cmd[kCmd];
    if (!name.isString() || name.asString().empty()) return refuse(400, "\"cmd\" must be a non-empty string");
    const Json::Value& uid = cmd[kUid];
    if (!uid.isString() || uid.asString().empty()) return refuse(400, "\"uid\" must be a non-empty string");
    const Json::Value& args = cmd[kArgs];
    if (!args.isNull() && !args.isObject()) return refuse(400, "\"args\" must be an object");
    // Its handlers act only on what the cloud link brings and answer nothing,
    // so a local client would wait for a reply that never comes.
    if (name.asString() == "server-deleted")
        return refuse(403, "only the cloud link may send " + name.asString());
    if (!bus.HasSubscriber(cc_msg::MakeRunJsonCmdMsgType(name.asString())))
        return refuse(404, "unknown command: " + name.asString());
    return 0;
}

namespace {

std::atomic<int> defaultAnswerTimeMs{30000};
const int kAnswerMarginMs = 10000;

// A non-negative integer member of args, `absent` otherwise.
long long ArgMs(const Json::Value& args, const char* key, long long absent) {
    const Json::Value* v = args.isObject() ? args.find(key, key + std::strlen(key)) : nullptr;
    return v && v->isIntegral() && v->asLargestInt() >= 0 ? v->asLargestInt() : absent;
}

}  // namespace

void SetDefaultCommandAnswerTimeMs(int ms) { defaultAnswerTimeMs = ms; }

int CommandAnswerTimeMs(const Json::Value& cmd) {
    const long long base = defaultAnswerTimeMs.load();
    if (!cmd.isObject() || !cmd[kCmd].isString()) return static_cast<int>(base);
    const std::string name = cmd[kCmd].asString();
    const Json::Value& args = cmd[kArgs];
    long long own = 0;
    if (name == "device.details.poll" || name == "device.details.request") {
        own = ArgMs(args, "timeout", 30000);
    } else if (name == "device.ctl.relay_output.trigger") {
        const Json::Value& state = args.isObject() ? args["state"] : Json::Value::nullSingleton();
        if (state.isString()) {
            const std::string pattern = state.asString();
            own = static_cast<long long>(std::count(pattern.begin(), pattern.end(), '.')) * ArgMs(args, "delay", 0);
        }
    } else if (name == "anpr.list.put") {
        own = 600000;  // up to 512 MiB fetched and streamed on
    }
    // No command waits longer than a day, whatever its arguments say.
    const long long ms = own > 0 ? std::min<long long>(std::max(base, own + kAnswerMarginMs), 86400000LL) : base;
    return static_cast<int>(ms);
}

Json::Value MakeAnswerTimeoutReply(const Json::Value& cmd, int waitedMs) {
    const std::string name = cmd.isObject() && cmd[kCmd].isString() ? cmd[kCmd].asString() : std::string();
    return MakeReply(cmd, 504, "no answer to " + name + " within " + std::to_string(waitedMs) + " ms");
}

void PostCommandFailure(utils::mbus::MsgBus& bus, const utils::mbus::Msg& msg, std::int32_t status,
                        const std::string& reason) {
    const std::string replyType(msg.GetResponseType());
    if (replyType.empty()) return;
    bus.Post(replyType, MakeReply(msg.GetJsonData(), status, reason), utils::mbus::MsgParams());
}

Json::Value ReplyToJson(const utils::mbus::Msg& msg, const Json::Value& request) {
    const Json::Value& json = msg.GetJsonData();
    const msgpack::object_handle* handle = json.isNull() ? msg.GetData<msgpack::object_handle>() : nullptr;
    if (!handle) return json;
    Json::Value args;
    try {
        handle->get().convert(args);
    } catch (const std::exception& e) {
        return MakeReply(request, 500, std::string("the reply is not convertible to JSON: ") + e.what());
    }
    if (!request.isObject()) return args;
    Json::Value reply(Json::objectValue);
    const Json::Value& cmd = request["cmd"];
    reply["cmd"] = (cmd.isString() ? cmd.asString() : std::string()) + ".reply";
    reply["uid"] = request["uid"];
    reply["args"].swap(args);
    return reply;
}

}  // namespace cc_jsoncmd

namespace cc_msg {

boost::shared_ptr<utils::mbus::Msg> MakeRunJsonCmdMsg(const boost::string_view& replyType, Json::Value& cmd) {
    const char* name = cmd[cc_jsoncmd::kCmd].asCString();  // type error for a missing or non-string "cmd"
    std::string type = MakeRunJsonCmdMsgType(name);
    utils::mbus::MsgParams params;
    params.SetRespType(replyType);
    Json::Value data;
    data.swap(cmd);
    return utils::mbus::MakeMsg(type, std::move(data), params);
}

boost::shared_ptr<utils::mbus::Msg> MakeRunJsonCmdMsg(const boost::string_view& replyType, const Json::Value& cmd) {
    const Json::Value* c = cmd.isObject() ? cmd.find(cc_jsoncmd::kCmd, cc_jsoncmd::kCmd + 3) : nullptr;
    const Json::Value& v = c ? *c : Json::Value::nullSingleton();
    const char* name = v.asCString();
    utils::mbus::MsgParams params;
    params.SetRespType(replyType);
    return utils::mbus::MakeMsg(MakeRunJsonCmdMsgType(name), cmd, params);
}

Json::Value MakeCloudFmtMsgData(const std::string& type, const std::string& subtype, const StreamMeta& meta,
                                const boost::optional<std::int64_t>& timeMs, const std::string& chainId,
                                const Json::Value& eventData) {
    Json::Value v(Json::objectValue);
    v["cloud_fmt"] = true;
    v["type"] = type;
    if (!subtype.empty()) v["subtype"] = subtype;
    v["ts"] = Json::Int64(timeMs ? *timeMs : utils::GetLocalTimeInMs());
    if (meta.IsValid()) v["camera"] = meta.id.AsInt();
    if (!chainId.empty()) v["chain_id"] = chainId;
    if (eventData.isObject()) v["event_data"] = eventData;
    return v;
}

boost::shared_ptr<utils::mbus::Msg> MakeCloudFmtMsgLegacy(const std::string& type, const std::string& subtype,
                                                          const StreamMeta& meta,
                                                          const boost::optional<std::int64_t>& timeMs,
                                                          const std::string& chainId, const Json::Value& eventData) {
    Json::Value data = MakeCloudFmtMsgData(type, subtype, meta, timeMs, chainId, eventData);
    return utils::mbus::MakeMsg(MakeTypeWithStreamLegacy(type, subtype, meta), std::move(data),
                                utils::mbus::MsgParams());
}

boost::shared_ptr<utils::mbus::Msg> MakeCloudFmtMsg(const std::string& type, const StreamMeta& meta,
                                                    const boost::optional<std::int64_t>& timeMs,
                                                    const std::string& chainId, const Json::Value& eventData) {
    return MakeCloudFmtMsgLegacy(type, std::string(), meta, timeMs, chainId, eventData);
}

namespace {

// A name of the length of a literal compared at a length known when
// compiling (no call).
template <size_t N>
bool NameIs(const char* name, const char (&expected)[N]) {
    return std::memcmp(name, expected, N - 1) == 0;
}

}  // namespace

bool CloudFmtMembers::Take(const char* name, const char* nameEnd, const Json::Value& value) {
    const Json::Value** slot = nullptr;
    switch (nameEnd - name) {
        case 4: slot = NameIs(name, "type") ? &type : nullptr; break;
        case 6: slot = NameIs(name, "camera") ? &camera : nullptr; break;
        case 7: slot = NameIs(name, "subtype") ? &subtype : nullptr; break;
        case 8: slot = NameIs(name, "chain_id") ? &chainId : nullptr; break;
        case 9: slot = NameIs(name, "cloud_fmt") ? &cloudFmt : nullptr; break;
        case 10: slot = NameIs(name, "event_data") ? &eventData : nullptr; break;
        default: break;
    }
    if (!slot) return false;
    *slot = &value;
    return true;
}

bool CloudFmtMembers::IsCloudFmt() const {
    if (cloudFmt->isBool() && cloudFmt->asBool()) return true;
    if (!type->isString()) return false;
    return eventData->isObject() || subtype->isString() || camera->isInt() || chainId->isString();
}

bool IsCloudFmtMsg(const Json::Value& v) {
    if (!v.isObject()) return false;
    CloudFmtMembers members;
    for (Json::Value::const_iterator it = v.begin(); it != v.end(); ++it) {
        const char* nameEnd = nullptr;
        const char* name = it.memberName(&nameEnd);
        members.Take(name, nameEnd, *it);
    }
    return members.IsCloudFmt();
}

bool IsCloudFmtMsg(const boost::shared_ptr<utils::mbus::Msg>& msg) { return IsCloudFmtMsg(msg->GetJsonData()); }

void AddTsIfNotExists(Json::Value& value, std::int64_t timeMs) {
    if (!value.isObject()) return;
    Json::Value& ts = value["ts"];
    if (ts.isNull()) ts = Json::Int64(timeMs > 0 ? timeMs : utils::GetLocalTimeInMs());
}

void AddCameraIfNotExists(Json::Value& value, const utils::StreamId& id) {
    if (!value.isObject() || !id.IsValid()) return;
    Json::Value& cam = value["camera"];
    if (cam.isNull()) cam = id.AsInt();
}

}  // namespace cc_msg
