#include "server_plugins/json_cmd_plugin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <boost/make_shared.hpp>
#include <stdexcept>

#include <json/writer.h>

#include <cc_jsoncmd/json_cmd.h>
#include <utils/mbus/msg.h>
#include <utils/mbus/msgbus.h>

ORV_LOG_DEFINE_LOGGER(json_cmd_plugin)

#define JP_LOG(sev, op) ORV_LOG(json_cmd_plugin, ::orvlog::sev) << op << ": "

namespace {

const char* const kContext = "json_cmd_plugin";
const std::string kReplyPrefix = "orv.plugin.json.cmd.";
const char* const kExpired = ".expired";
const unsigned kExpiryMs = 30000;
const long long kPostWaitMs = 10000;

// A random version-4 UUID in its text form.
std::string NewRequestId() {
    unsigned char b[16];
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::read(fd, b, sizeof(b)) == static_cast<ssize_t>(sizeof(b));
    if (fd >= 0) ::close(fd);
    if (!ok) throw std::runtime_error("no random source");
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    char out[37];
    std::snprintf(out, sizeof(out), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string ReplyText(const Json::Value& answer) {
    Json::FastWriter w;
    return w.write(answer.isObject() && answer.isMember("args") ? answer["args"] : answer);
}

}  // namespace

JsonCmdPlugin::JsonCmdPlugin(const boost::shared_ptr<utils::mbus::MsgBus>& bus, unsigned maxPending)
    : bus_(bus), maxPending_(maxPending) {
    const utils::mbus::Result r = bus_->CreateContext(kContext, utils::mbus::GroupParams::kUnlimited,
                                                      utils::mbus::GroupParams::kRefuse);
    if (!r && r != utils::mbus::kAlreadyExists) throw std::runtime_error("failed to register context");
    subscription_ = bus_->Subscribe(
        utils::mbus::SbsParams(kReplyPrefix + "*", kContext,
                               [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return HandleMessage(m); }, 0),
        true);
    if (!subscription_.IsValid()) throw std::runtime_error("failed to register handler");
    JP_LOG(Debug, "JsonCmdPlugin") << "created";
}

JsonCmdPlugin::~JsonCmdPlugin() {
    JP_LOG(Debug, "~JsonCmdPlugin") << "destroyed";
    subscription_.Unsubscribe();
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    kept_.clear();
    promises_.clear();
}

bool JsonCmdPlugin::run(const std::string& method, const Json::Value& args, std::string* reply) {
    if (!reply) return false;
    if (method == "POST" || method == "PUT") {
        // A command no handler would answer (without its uid, or unknown)
        // is refused at once with the reason, not after the whole wait.
        std::string reason;
        if (const int status = cc_jsoncmd::CheckCommand(args, *bus_, &reason)) {
            JP_LOG(Warning, "run") << "method: " << method << ", command refused: " << reason;
            // A member the command lacks or gets wrong is the caller's to mend.
            if (status == 400) throw Koravel::Plugin::BadArgument("invalid 'args': " + reason);
            *reply = ReplyText(cc_jsoncmd::MakeReply(args, status, reason));
            return false;
        }
    }
    try {
        std::string text;
        if (method == "GET")
            text = Get(args);
        else if (method == "POST")
            text = Post(args);
        else if (method == "PUT")
            text = Put(args);
        else
            throw std::runtime_error("method not allowed");
        *reply = text;
        return true;
    } catch (const std::exception& e) {
        JP_LOG(Error, "run") << "method: " << method << ", error: " << e.what();
        return false;
    }
}

void JsonCmdPlugin::PostCmd(const std::string& id, const Json::Value& cmd, const boost::shared_ptr<Promise>& promise,
                            bool keep) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    const std::string address = kReplyPrefix + id;
    if (keep && kept_.size() >= maxPending_) throw std::runtime_error("too many requests");
    Json::Value marked = cmd;
    if (marked.isObject()) marked["origin"] = "plugin";
    if (!bus_->Post(cc_msg::MakeRunJsonCmdMsg(address, marked), utils::mbus::MsgParams()))
        throw std::runtime_error("failed to post message");
    if (keep) {
        utils::mbus::MsgParams delayed;
        delayed.SetDelay(kExpiryMs);
        if (!bus_->Post(address + kExpired, delayed)) throw std::runtime_error("failed to post message");
        kept_[id] = boost::make_shared<utils::SharedFuture<Json::Value>>(promise->GetState());
    }
    promises_[id] = promise;
}

std::string JsonCmdPlugin::Put(const Json::Value& cmd) {
    const std::string id = NewRequestId();
    auto promise = boost::make_shared<Promise>(boost::make_shared<utils::FutureSharedState<Json::Value>>());
    PostCmd(id, cmd, promise, true);
    return id;
}

std::string JsonCmdPlugin::Post(const Json::Value& cmd) {
    const std::string id = NewRequestId();
    auto promise = boost::make_shared<Promise>(boost::make_shared<utils::FutureSharedState<Json::Value>>());
    utils::SharedFuture<Json::Value> future(promise->GetState());
    PostCmd(id, cmd, promise, false);
    promise.reset();
    try {
        if (!future.WaitFor(kPostWaitMs)) throw std::runtime_error("timeout expired");
        if (!future.HasValue()) throw std::runtime_error("an internal server error has occurred");
        return ReplyText(future.GetValue());
    } catch (...) {
        boost::shared_ptr<Promise> dropped;
        {
            utils::LockGuard<utils::ThreadMutex> lock(lock_);
            auto it = promises_.find(id);
            if (it != promises_.end()) {
                dropped = it->second;
                promises_.erase(it);
            }
        }
        throw;
    }
}

std::string JsonCmdPlugin::Get(const Json::Value& args) {
    if (!args.isObject() || !args.isMember("id")) throw std::runtime_error("request ID not defined");
    const std::string id = args["id"].asString();
    boost::shared_ptr<utils::SharedFuture<Json::Value>> future;
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        auto it = kept_.find(id);
        if (it == kept_.end()) throw std::runtime_error("the request not found by the given ID: " + id);
        if (!it->second->WaitFor(0)) return "NOT_READY";
        future = it->second;
        kept_.erase(it);
    }
    if (!future->HasValue()) throw std::runtime_error("an internal server error has occurred");
    return ReplyText(future->GetValue());
}

utils::mbus::HandlerResult JsonCmdPlugin::HandleMessage(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    try {
        boost::shared_ptr<Promise> promise;
        {
            utils::LockGuard<utils::ThreadMutex> lock(lock_);
            const boost::string_view type = msg->GetType();
            std::string id = type.size() > kReplyPrefix.size() ? std::string(type.substr(kReplyPrefix.size()))
                                                                : std::string();
            const size_t suffix = std::strlen(kExpired);
            Json::Value value;
            if (id.size() >= suffix + 1 && id.compare(id.size() - suffix, suffix, kExpired) == 0) {
                id.resize(id.size() - suffix);
                kept_.erase(id);
            } else {
                value = msg->GetJsonDataCopy();
            }
            auto it = promises_.find(id);
            if (it != promises_.end()) {
                promise = it->second;
                promises_.erase(it);
                promise->SetValue(value);
            }
        }
        msg->SetProcessed();
    } catch (const std::exception& e) {
        JP_LOG(Error, "HandleMessage") << e.what();
    }
    return utils::mbus::kKeepSubscription;
}
