#include "cc_http/handlers.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

#include <json/reader.h>
#include <plugins2/plugin.h>
#include <utils/async_task.h>
#include <utils/json_persistent_storage.h>
#include <utils/json_utils.h>
#include <utils/time.h>

#include <cc_jsoncmd/CcMessages.h>
#include <cc_jsoncmd/json_cmd.h>
#include "cc_http/request_query.h"
#include "log.h"

namespace cc_http_backend {

namespace http = boost::beast::http;
namespace mbus = utils::mbus;

const char* const kJsonCmdHttpCtx = "jsoncmd_http_backend_ctx";
const char* const kJsonCmdHttpRespType = "orv.jsoncmd.http.backend";
const char* const kStreamerInfoCtx = "StreamerInfoCtx";
const char* const kHttpEventPrefix = "orv.http.event.";

namespace {

void EnsureContext(const BusPtr& bus, const char* name,
                   const boost::optional<unsigned long>& limit = boost::optional<unsigned long>(200ul)) {
    const mbus::Result r = bus->CreateContext(name, limit, mbus::GroupParams::kRefuse);
    if (!r && r != mbus::kAlreadyExists) throw std::runtime_error("Failed to register context");
}

std::string ContentType(const http_backend::Request& req) {
    const auto it = req.find(http::field::content_type);
    const std::string ct = it == req.end() ? std::string() : std::string(it->value());
    return ct.empty() ? std::string("application/x-www-form-urlencoded") : ct;
}

// A command is JSON however it is labelled (curl labels a body a form unless
// told otherwise): a body that begins with "{" is read as JSON, any other
// body by its content type.
std::string CommandContentType(const http_backend::Request& req) {
    const std::string& body = req.body();
    const size_t first = body.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && body[first] == '{') return "application/json";
    return ContentType(req);
}

bool ParseJson(const std::string& text, bool comments, Json::Value* out, std::string* errors) {
    Json::CharReaderBuilder b;
    b["collectComments"] = comments;
    b["allowComments"] = true;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    try {
        return reader->parse(text.data(), text.data() + text.size(), out, errors);
    } catch (const std::exception& e) {
        *errors = e.what();  // the reader reports too deep a nesting by an exception
        return false;
    }
}

std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

}  // namespace

// ---- /jsoncmd ----

JsonCmdHandler::JsonCmdHandler(http_backend::HttpSession& session, BusPtr bus)
    : RequestHandler(session), bus_(std::move(bus)) {}

JsonCmdHandler::~JsonCmdHandler() { subscription_.Unsubscribe(); }

bool JsonCmdHandler::IsSupportedHttpMethod(http::verb method) const { return method == http::verb::post; }

void JsonCmdHandler::HandleRequest() {
    static std::atomic<unsigned long long> counter{0};
    // No count limit: a reply in chunks is gathered whole before it is
    // answered anyway, and the replies of every HTTP command share this
    // queue; a chunk a full one refused (its sender does not wait) would
    // leave its request without an answer.
    EnsureContext(bus_, kJsonCmdHttpCtx, mbus::GroupParams::kUnlimited);
    // A reply type per request: concurrent commands each get their own reply.
    const std::string respType = std::string(kJsonCmdHttpRespType) + "." + std::to_string(++counter);
    std::weak_ptr<JsonCmdHandler> weak = std::static_pointer_cast<JsonCmdHandler>(shared_from_this());
    subscription_ = bus_->Subscribe(mbus::SbsParams(respType, kJsonCmdHttpCtx,
                                                    [weak](const boost::shared_ptr<mbus::Msg>& msg) {
                                                        std::shared_ptr<JsonCmdHandler> self = weak.lock();
                                                        if (!self) return mbus::kEndSubscription;
                                                        const mbus::HandlerResult r = self->Handle(msg);
                                                        self->ReleaseSelf(std::move(self));
                                                        return r;
                                                    },
                                                    0),
                                    true);
    if (!subscription_.IsValid()) throw std::runtime_error("Failed to subscribe");

    // A command the client got wrong is answered at once, in the form of a
    // command's reply, with what was wrong.
    Json::Value command;
    auto refuse = [this, &command](int status, const std::string& reason) {
        API_LOG(Error, "HandleRequest") << "command refused with " << status << ": " << reason;
        SetJsonResponse(cc_jsoncmd::MakeReply(command, status, reason));
        response->result(static_cast<unsigned>(status));
        SendResponse();
    };
    const http_backend::Request& req = session.GetRequest();
    std::string text;
    try {
        text = utils::ConvertContentToJson(req.body(), CommandContentType(req).c_str());
    } catch (const std::exception& e) {
        return refuse(400, e.what());
    }
    std::string errors;
    if (text.empty()) return refuse(400, "Empty request body.");
    if (!ParseJson(text, false, &command, &errors)) {
        command = cc_jsoncmd::ReadableEnvelope(text);
        return refuse(400, "not JSON: " + errors);
    }
    std::string reason;
    if (const int status = cc_jsoncmd::CheckCommand(command, *bus_, &reason)) return refuse(status, reason);
    // Where a command came from is the server's to say, not the client's
    // (the core trusts only commands marked as coming from the cloud).
    command["origin"] = "http";
    command_ = command;
    const boost::shared_ptr<mbus::Msg> msg = cc_msg::MakeRunJsonCmdMsg(respType, command);
    // A handler's queue that has no room for the command answers at once
    // (the bus that reports the refusal outlives its report).
    mbus::MsgBus* b = bus_.get();
    const Json::Value busy = cc_jsoncmd::MakeReply(
        command_, 429, "busy: the queue of " + command_[cc_jsoncmd::kCmd].asString() + " is full");
    mbus::MsgParams params;
    params.SetTimeout(30000).SetOnRefused(
        [b, respType, busy](const boost::shared_ptr<mbus::Msg>&) { b->Post(respType, busy, mbus::MsgParams()); });
    if (!bus_->Post(msg, params)) throw std::runtime_error("Failed to post message");
    // Every request is answered: one that its handler drops gets the 504
    // once its time is up. The answer ends the subscription, so whichever
    // of the two comes second reaches nobody.
    const int bound = cc_jsoncmd::CommandAnswerTimeMs(command_);
    if (!bus_->Post(respType, cc_jsoncmd::MakeAnswerTimeoutReply(command_, bound),
                    mbus::MsgParams().SetDelay(static_cast<unsigned>(bound))))
        API_LOG(Error, "HandleRequest") << "the bound on the answer to " << command_[cc_jsoncmd::kCmd].asString()
                                        << " could not be set";
}

namespace {

const Json::Value* ResultList(const Json::Value& reply) {
    if (!reply.isObject()) return nullptr;
    const Json::Value* args = reply.find(cc_jsoncmd::kArgs, cc_jsoncmd::kArgs + std::strlen(cc_jsoncmd::kArgs));
    if (!args || !args->isObject()) return nullptr;
    const Json::Value* r = args->find(cc_jsoncmd::kResult, cc_jsoncmd::kResult + std::strlen(cc_jsoncmd::kResult));
    return r && r->isArray() ? r : nullptr;
}

// The chunk's "chunk_num" when it is a number; -1 otherwise.
long long ChunkNum(const Json::Value& reply) {
    if (!reply.isObject()) return -1;
    const Json::Value* n =
        reply.find(cc_jsoncmd::kChunkNum, cc_jsoncmd::kChunkNum + std::strlen(cc_jsoncmd::kChunkNum));
    return n && n->isIntegral() ? n->asLargestInt() : -1;
}

bool Failed(const Json::Value& reply) {
    if (!reply.isObject() || !reply[cc_jsoncmd::kArgs].isObject()) return false;
    const Json::Value& status = reply[cc_jsoncmd::kArgs][cc_jsoncmd::kStatus];
    return status.isIntegral() && (status.asLargestInt() < 200 || status.asLargestInt() > 299);
}

}  // namespace

// One HTTP answer per command: a reply that comes in chunks ("has_more") is
// answered once its last chunk is in, as one envelope whose "result" lists
// the results of every chunk in order. A failed chunk is the answer; chunks
// without a result list cannot be joined, and a numbered chunk that is not
// the next one means one went missing: both give 500.
bool JsonCmdHandler::Gather(Json::Value chunk) {
    const bool more = chunk.isObject() && cc_jsoncmd::JsonCmdConstRef(chunk).GetHasMore();
    const bool first = gathered_.isNull();
    if (first && !more) {
        // A reply in one piece is passed on as it is, but for the number of
        // its chunk: one answer has none (a file's single chunk is numbered 0).
        gathered_ = std::move(chunk);
        if (gathered_.isObject()) gathered_.removeMember(cc_jsoncmd::kChunkNum);
        return true;
    }
    const long long num = ChunkNum(chunk);
    if (num >= 0 && num != chunks_) {
        API_LOG(Error, "Handle") << "reply chunk " << num << " came where chunk " << chunks_ << " was due";
        gathered_ = cc_jsoncmd::MakeReply(command_, 500, "a chunk of the reply was lost");
        return true;
    }
    ++chunks_;
    if (Failed(chunk)) {
        gathered_ = std::move(chunk);
    } else if (!ResultList(chunk)) {
        API_LOG(Error, "Handle") << "a reply chunk without a result list cannot be joined";
        gathered_ = cc_jsoncmd::MakeReply(command_, 500, "the reply came in chunks that cannot be joined");
        return true;
    } else if (first) {
        gathered_ = std::move(chunk);
        return false;
    } else {
        Json::Value& list = cc_jsoncmd::JsonCmdRef(gathered_).GetArgsResult();
        for (Json::Value& item : cc_jsoncmd::JsonCmdRef(chunk).GetArgsResult()) list.append(std::move(item));
        if (more) return false;
    }
    if (gathered_.isMember(cc_jsoncmd::kHasMore)) cc_jsoncmd::JsonCmdRef(gathered_).SetHasMore(false);
    gathered_.removeMember(cc_jsoncmd::kChunkNum);
    return true;
}

mbus::HandlerResult JsonCmdHandler::Handle(const boost::shared_ptr<mbus::Msg>& msg) {
    if (answered_) return mbus::kEndSubscription;  // the bound, or a reply after it
    if (!Gather(cc_jsoncmd::ReplyToJson(*msg, command_))) return mbus::kKeepSubscription;
    answered_ = true;
    const Json::Value& args =
        gathered_.isObject() ? cc_jsoncmd::JsonCmdConstRef(gathered_).GetConstArgs() : Json::Value::nullSingleton();
    if (args.isObject() && args[cc_jsoncmd::kStatus] == 504 && args[cc_jsoncmd::kReason].isString())
        API_LOG(Error, "Handle") << args[cc_jsoncmd::kReason].asString();
    SetJsonResponse(gathered_);
    SendResponse();
    return mbus::kEndSubscription;
}

// ---- /event ----

EventHandler::EventHandler(http_backend::HttpSession& session, BusPtr bus)
    : RequestHandler(session), bus_(std::move(bus)) {}

bool EventHandler::IsSupportedHttpMethod(http::verb method) const { return method == http::verb::post; }

void EventHandler::HandleRequest() {
    const http_backend::Request& req = session.GetRequest();
    const RequestQuery query(req);
    const std::string type = query.GetValue<std::string>("type");
    auto optional = [&query](auto def, const char* name) {
        try {
            return query.GetValue<decltype(def)>(name);
        } catch (const http_backend::HttpException&) {
            return def;
        }
    };
    const std::string subtype = optional(std::string(), "subtype");
    const int camera = optional(int(-1), "camera");
    long long ts = optional(0LL, "ts");
    const std::string chainId = optional(std::string(), "chainId");
    if (ts < 1) ts = utils::GetLocalTimeInMs();

    Json::Value data;
    if (!req.body().empty()) {
        try {
            const std::string text = utils::ConvertContentToJson(req.body(), ContentType(req).c_str());
            std::string errors;
            if (!text.empty() && !ParseJson(text, false, &data, &errors)) {
                API_LOG(Error, "HandleRequest") << "failed to parse request body: " << errors;
                data = Json::Value();
            }
        } catch (const std::exception& e) {
            API_LOG(Error, "HandleRequest") << "failed to parse request body: " << e.what();
        }
    }
    // Clients name events, not bus topics: the fixed prefix keeps them from
    // posting commands or other modules' messages.
    const cc_msg::StreamMeta meta(utils::CameraStreamId(utils::EntityId(camera)), boost::none, false);
    Json::Value payload = cc_msg::MakeCloudFmtMsgData(type, subtype, meta, ts, chainId, data);
    bus_->Post(cc_msg::MakeTypeWithStreamLegacy(kHttpEventPrefix + type, subtype, meta), std::move(payload),
               mbus::MsgParams());
    response->set(http::field::content_type, "application/json");
    response->body() = "null\n";
    session.Send(response, {});
}

// ---- /plugin/* ----

PluginHandler::PluginHandler(http_backend::HttpSession& session, HooksPtr hooks)
    : RequestHandler(session), hooks_(std::move(hooks)) {}

PluginHandler::~PluginHandler() {
    if (data_.task) data_.task->Wait();
}

bool PluginHandler::IsSupportedHttpMethod(http::verb) const { return true; }

void PluginHandler::HandleRequest() {
    const http_backend::Request& req = session.GetRequest();
    const std::string path = PathOf(target);
    const std::size_t slash = path.size() >= 2 ? path.find('/', 1) : std::string::npos;
    if (slash != std::string::npos) {
        std::shared_ptr<Koravel::Plugin::Manager> manager =
            hooks_ && hooks_->pluginManager ? hooks_->pluginManager() : nullptr;
        if (!manager) {
            SetErrorResponse(http::status::internal_server_error, "Internal Server Error");
            session.Send(response, {});
            return;
        }
        data_.plugin = manager->getPlugin(path.substr(slash + 1));
    }
    if (!data_.plugin) {
        SetErrorResponse(http::status::not_found, "The resource '" + path + "' was not found.");
        session.Send(response, {});
        return;
    }
    const RequestQuery query(req);
    for (const std::string& key : query.arguments.Keys()) {
        std::string value;
        try {
            value = query.GetValue<std::string>(key);
        } catch (const http_backend::HttpException&) {
        }
        if (key == "@json") {
            Json::Value parsed;
            std::string errors;
            if (!ParseJson(value, true, &parsed, &errors)) {
                API_LOG(Error, "HandleRequest") << "failed to parse " << key << " value: " << errors;
            } else if (parsed.isObject()) {
                for (const std::string& m : parsed.getMemberNames()) data_.args[m] = parsed[m];
            }
        } else if (!value.empty()) {
            data_.args[key] = value;
        }
    }
    data_.method = std::string(req.method_string());
    // The task's reference is taken out of the task function when it starts,
    // so that no copy of the function keeps the handler alive on that thread.
    auto box = std::make_shared<std::shared_ptr<PluginHandler>>(
        std::static_pointer_cast<PluginHandler>(shared_from_this()));
    data_.task = utils::InvokeAsyncTask([box] {
        std::shared_ptr<PluginHandler> self = std::move(*box);
        if (!self) return;
        self->ProcessRequest();
        self->ReleaseSelf(std::move(self));
    });
}

void PluginHandler::ProcessRequest() {
    std::string reply;
    bool success = false;
    try {
        success = data_.plugin->run(data_.method, data_.args, &reply);
    } catch (const Koravel::Plugin::BadArgument& e) {
        // A failed run, as the route answers one, with what was wrong.
        API_LOG_S(Warning, sessionName, "ProcessRequest") << "plugin refused its arguments: " << e.what();
        success = false;
        reply = e.what();
    } catch (const std::exception& e) {
        API_LOG_S(Error, sessionName, "ProcessRequest") << "plugin failed: " << e.what();
        SetErrorResponse(http::status::internal_server_error, "An unexpected error occurred.");
        SendResponse();
        return;
    }
    // Replies may hold stored events with their pictures: never logged.
    API_LOG_S(Info, sessionName, "ProcessRequest") << "Plugin result: size: " << reply.size();
    Json::Value out(Json::objectValue);
    out["cmd"] = "plugin";
    out["type"] = "response";
    out["args"]["success"] = success;
    out["args"]["response"] = reply;
    response->set(http::field::content_type, "application/json");
    response->body() = WriteCompactJson(out);
    SendResponse();
}

// ---- information ----

ConnectInfoHandler::ConnectInfoHandler(http_backend::HttpSession& session, HooksPtr hooks)
    : RequestHandler(session), hooks_(std::move(hooks)) {}

void ConnectInfoHandler::HandleRequest() {
    Json::Value v(Json::objectValue);
    v["connection"] = hooks_ && hooks_->isConnectedToKoravel ? hooks_->isConnectedToKoravel() : false;
    if (!v["connection"].asBool() && hooks_ && hooks_->koravelNotLinkedReason) {
        const std::string why = hooks_->koravelNotLinkedReason();
        if (!why.empty()) v["reason"] = why;
    }
    response->set(http::field::content_type, "application/json");
    response->body() = WriteCompactJson(v);
    session.Send(response, {});
}

StatusHandler::StatusHandler(http_backend::HttpSession& session) : RequestHandler(session) {}

void StatusHandler::HandleRequest() {
    response->set(http::field::content_type, "application/json");
    response->body() = "null\n";
    session.Send(response, {});
}

CcUptimeHandler::CcUptimeHandler(http_backend::HttpSession& session, HooksPtr hooks)
    : RequestHandler(session), hooks_(std::move(hooks)) {}

CcUptimeHandler::~CcUptimeHandler() {
    if (task_) task_->Wait();
}

void CcUptimeHandler::HandleRequest() {
    auto box = std::make_shared<std::shared_ptr<CcUptimeHandler>>(
        std::static_pointer_cast<CcUptimeHandler>(shared_from_this()));
    task_ = utils::InvokeAsyncTask([box] {
        std::shared_ptr<CcUptimeHandler> self = std::move(*box);
        if (!self) return;
        self->Answer();
        self->ReleaseSelf(std::move(self));
    });
}

void CcUptimeHandler::Answer() {
    utils::JsonPersistentStorage* storage = hooks_ && hooks_->sharedStorage ? hooks_->sharedStorage() : nullptr;
    long long now = 0;
    long long started = 0;
    if (storage) {
        utils::JsonPersistentStorage::Lock lock(storage);
        now = utils::GetMonotonicTimeInMs();
        const Json::Value& root = lock.GetRoot();  // const: reading adds no member
        const Json::Value& up = root["statistics"]["uptime"];
        if (up.isIntegral()) started = up.asInt64();
    } else {
        now = utils::GetMonotonicTimeInMs();
    }
    response->set(http::field::content_type, "application/json");
    response->body() = WriteCompactJson(Json::Value(Json::Int64(now - started)));
    SendResponse();
}

InfoServiceHandler::InfoServiceHandler(http_backend::HttpSession& session, BusPtr bus, HooksPtr hooks,
                                       const char* replyType)
    : RequestHandler(session), bus_(std::move(bus)), hooks_(std::move(hooks)), replyType_(replyType) {}

InfoServiceHandler::~InfoServiceHandler() { subscription_.Unsubscribe(); }

void InfoServiceHandler::HandleRequest() {
    EnsureContext(bus_, kStreamerInfoCtx);
    std::weak_ptr<InfoServiceHandler> weak = std::static_pointer_cast<InfoServiceHandler>(shared_from_this());
    subscription_ = bus_->Subscribe(mbus::SbsParams(replyType_, kStreamerInfoCtx,
                                                    [weak](const boost::shared_ptr<mbus::Msg>& msg) {
                                                        std::shared_ptr<InfoServiceHandler> self = weak.lock();
                                                        if (!self) return mbus::kEndSubscription;
                                                        const mbus::HandlerResult r = self->Handle(msg);
                                                        self->ReleaseSelf(std::move(self));
                                                        return r;
                                                    },
                                                    0),
                                    true);
    if (!subscription_.IsValid()) throw std::runtime_error("Failed to subscribe");
    if (!Request()) throw std::runtime_error("Failed to post message");
}

mbus::HandlerResult InfoServiceHandler::Handle(const boost::shared_ptr<mbus::Msg>& msg) {
    SetJsonResponse(MakeReply(msg->GetJsonData()));
    SendResponse();
    return mbus::kEndSubscription;
}

StreamsInfoHandler::StreamsInfoHandler(http_backend::HttpSession& session, BusPtr bus, HooksPtr hooks)
    : InfoServiceHandler(session, std::move(bus), std::move(hooks), "orv.ccis.stream.info.all.stat") {}

bool StreamsInfoHandler::Request() {
    return hooks_ && hooks_->requestStreamInfo && hooks_->requestStreamInfo(bus_, 200);
}

Json::Value StreamsInfoHandler::MakeReply(const Json::Value& payload) {
    Json::Value out(Json::arrayValue);
    if (payload.isObject())
        for (const std::string& name : payload.getMemberNames()) out.append(StripSecrets(payload[name]));
    return out;
}

CcInfoHandler::CcInfoHandler(http_backend::HttpSession& session, BusPtr bus, HooksPtr hooks)
    : InfoServiceHandler(session, std::move(bus), std::move(hooks), "orv.ccis.cc_info.stat") {}

bool CcInfoHandler::Request() { return hooks_ && hooks_->requestCcInfo && hooks_->requestCcInfo(bus_, 200); }

Json::Value CcInfoHandler::MakeReply(const Json::Value& payload) { return StripSecrets(payload); }

// ---- not yet served ----

UnavailableHandler::UnavailableHandler(http_backend::HttpSession& session) : RequestHandler(session) {}

void ThrowNotFound(const std::string& target) {
    std::string path = PathOf(target);
    while (!path.empty() && path.back() == '/') path.pop_back();
    throw http_backend::HttpException(http::status::not_found, "The resource '" + path + "' was not found.");
}

void UnavailableHandler::HandleRequest() { ThrowNotFound(target); }

}  // namespace cc_http_backend
