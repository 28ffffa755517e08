#include "cc_jsoncmd/websocket_processor.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <json/reader.h>
#include <json/writer.h>

#include "cc_jsoncmd/CcMessages.h"
#include "cc_jsoncmd/cloud_processor.h"
#include "cc_jsoncmd/json_cmd.h"
#include "cc_jsoncmd/log_json.h"
#include "utils/mbus/msgbus.h"
#include "utils/mutex.h"

#define WS_LOG(sev, op, tag) ORV_LOG(ccdll_jsoncmd, ::orvlog::sev) << op << ": <" << tag << "> "

namespace cc_jsoncmd {

const char* const kWebsocketSendAllSessionMsgType = "orv.websock.send.all";
const char* const kWebsocketSendSessionByIdMsgTypePrefix = "orv.websock.send.id.";

namespace {

const char* const kCtxName = "jsoncmd_websocket_ctx";
const char* const kWebsocketStreamDetectionSbs = "orv.stream.detect.*";
const char* const kAcceptorTag = "websock";

using MsgPtr = boost::shared_ptr<utils::mbus::Msg>;

// An error answer to a command that was refused before it reached the bus.
Json::Value ErrorReply(const Json::Value* cmd, int status, const std::string& reason) {
    Json::Value reply(Json::objectValue);
    std::string name = "error";
    std::string uid;
    if (cmd && cmd->isObject()) {
        const Json::Value& c = (*cmd)[kCmd];
        const Json::Value& u = (*cmd)[kUid];
        if (c.isString()) name = c.asString() + ".reply";
        if (u.isString()) uid = u.asString();
    }
    JsonCmdRef ref(reply);
    ref.SetCmd(name);
    if (!uid.empty()) ref.SetUid(uid);
    ref.SetArgsStatusReason(status, reason);
    return reply;
}

}  // namespace

class WebsocketSession::Private : public boost::enable_shared_from_this<WebsocketSession::Private> {
public:
    Private(const boost::shared_ptr<utils::mbus::MsgBus>& b, const std::shared_ptr<WsConnection>& c,
            const WebsocketOptions& o);
    ~Private();

    void Subscribe();
    void HandleRecvWsMsg(Json::Value& cmd);
    utils::mbus::HandlerResult HandleJsonCmd(const MsgPtr& msg);
    utils::mbus::HandlerResult HandleAnswerBound(const MsgPtr& msg);
    // Whether a message on the session's type goes to the client: a reply
    // whose command already had its 504 does not.
    bool TakeReply(const Json::Value& data);
    utils::mbus::HandlerResult HandleStreamDetection(const MsgPtr& msg);
    void DoHandleStreamDetection(const MsgPtr& msg);
    void SendJsonCmd(const Json::Value& value);
    void SendQueueFrontData();
    void OnSendJsonCmd();
    void OnCancelled();

    boost::shared_ptr<utils::mbus::MsgBus> bus;
    std::shared_ptr<WsConnection> conn;
    bool cancelled = false;
    bool closeRequested = false;
    utils::ThreadMutex queueLock;
    std::deque<std::string> sendQueue;
    std::size_t queuedBytes = 0;
    std::string msgType;
    std::string boundType;
    // The uids of the commands posted and not answered yet, each with the
    // client's place it holds, and of those answered for (504, or 429 when a
    // full queue refused them) whose late reply is still to come (touched on
    // the client's thread, the session's context and the bus's dispatcher).
    utils::ThreadMutex pendingLock;
    std::multimap<std::string, std::shared_ptr<void>> pending;
    std::set<std::string> expired;
    std::string logTag;
    WebsocketOptions options;
    std::vector<utils::mbus::SbsId> subscriptions;
};

WebsocketSession::Private::Private(const boost::shared_ptr<utils::mbus::MsgBus>& b,
                                   const std::shared_ptr<WsConnection>& c, const WebsocketOptions& o)
    : bus(b), conn(c), options(o) {
    msgType = kWebsocketSendSessionByIdMsgTypePrefix + std::to_string(conn->GetId());
    boundType = "orv.websock.bound." + std::to_string(conn->GetId());
    logTag = "websock[" + std::to_string(conn->GetId()) + "]";
}

void WebsocketSession::Private::Subscribe() {
    using std::placeholders::_1;
    using P = utils::mbus::SbsParams;
    std::vector<P> sbs = {
        P(msgType, kCtxName, std::bind(&Private::HandleJsonCmd, this, _1), 0),
        P(boundType, kCtxName, std::bind(&Private::HandleAnswerBound, this, _1), 0),
        P(kWebsocketSendAllSessionMsgType, kCtxName, std::bind(&Private::HandleJsonCmd, this, _1), 0),
        P(kWebsocketStreamDetectionSbs, kCtxName, std::bind(&Private::HandleStreamDetection, this, _1), 0),
    };
    if (!bus->Subscribe(sbs, &subscriptions, true)) throw std::runtime_error("failed to register handlers");
    WS_LOG(Trace, "Private", logTag) << "created";
}

WebsocketSession::Private::~Private() {
    for (utils::mbus::SbsId& id : subscriptions) id.Unsubscribe();
    WS_LOG(Trace, "~Private", logTag) << "destroyed";
}

void WebsocketSession::Private::HandleRecvWsMsg(Json::Value& cmd) {
    WS_LOG(Trace, "HandleRecvWsMsg", logTag) << "cmd: " << LogJsonText(cmd);
    std::string reason;
    // The checks of POST /jsoncmd: the connection itself passed the token and
    // network checks of the listener, as an HTTP request does.
    const int status = CheckCommand(cmd, *bus, &reason);
    if (status) {
        WS_LOG(Error, "HandleRecvWsMsg", logTag) << "command refused with " << status << ": " << reason;
        SendJsonCmd(ErrorReply(&cmd, status, reason));
        return;
    }
    const std::string name = cmd[kCmd].asString();
    // A command waiting on its answer counts against its client's share,
    // whichever way it came, so that one session cannot queue more of them
    // than the server's queues take.
    std::shared_ptr<void> place = conn->TakeCommandPlace();
    if (!place) {
        SendJsonCmd(ErrorReply(&cmd, 429, conn->CommandRefusal()));
        return;
    }
    // Where a command came from is the server's to say, as for HTTP.
    cmd["origin"] = "websocket";
    Json::Value copy = cmd;  // for an answer should the bus refuse, or nothing answer
    const std::string uid = cmd[kUid].asString();
    {
        utils::LockGuard<utils::ThreadMutex> l(pendingLock);
        pending.emplace(uid, std::move(place));
        expired.erase(uid);
    }
    MsgPtr msg = cc_msg::MakeRunJsonCmdMsg(msgType, cmd);
    // A handler's queue that has no room for it answers at once, through
    // the same way as the bound below, instead of leaving it to the bound.
    // (The bus that reports the refusal outlives its report.)
    utils::mbus::MsgBus* b = bus.get();
    const std::string to = boundType;
    const Json::Value busy = ErrorReply(&copy, 429, "busy: the queue of " + name + " is full");
    utils::mbus::MsgParams params;
    params.SetOnRefused([b, to, busy](const MsgPtr&) { b->Post(to, busy, utils::mbus::MsgParams()); });
    if (!bus->Post(msg, params)) {
        WS_LOG(Error, "HandleRecvWsMsg", logTag) << "failed to send msg";
        {
            utils::LockGuard<utils::ThreadMutex> l(pendingLock);
            auto it = pending.find(uid);
            if (it != pending.end()) pending.erase(it);
        }
        SendJsonCmd(ErrorReply(&copy, 503, "the server is busy"));
        return;
    }
    // A command that nothing answers in its time gets the 504 then.
    const int bound = CommandAnswerTimeMs(copy);
    if (!bus->Post(boundType, MakeAnswerTimeoutReply(copy, bound),
                   utils::mbus::MsgParams().SetDelay(static_cast<unsigned>(bound))))
        WS_LOG(Error, "HandleRecvWsMsg", logTag) << "the bound on the answer to " << name << " could not be set";
}

bool WebsocketSession::Private::TakeReply(const Json::Value& data) {
    if (!data.isObject() || !data[kUid].isString()) return true;
    const std::string uid = data[kUid].asString();
    const bool last = !JsonCmdConstRef(data).GetHasMore();
    std::shared_ptr<void> place;  // given back once the lock is released
    utils::LockGuard<utils::ThreadMutex> l(pendingLock);
    if (expired.count(uid)) {
        if (last) expired.erase(uid);
        return false;
    }
    auto it = pending.find(uid);
    if (last && it != pending.end()) {
        place = std::move(it->second);
        pending.erase(it);
    }
    return true;
}

utils::mbus::HandlerResult WebsocketSession::Private::HandleAnswerBound(const MsgPtr& msg) {
    const Json::Value& reply = msg->GetJsonData();
    const std::string uid = reply.isObject() && reply[kUid].isString() ? reply[kUid].asString() : std::string();
    std::shared_ptr<void> place;
    {
        utils::LockGuard<utils::ThreadMutex> l(pendingLock);
        auto it = pending.find(uid);
        if (it == pending.end()) return utils::mbus::kKeepSubscription;
        place = std::move(it->second);
        pending.erase(it);
        // Remembered so that its late reply is dropped; a session whose
        // commands never answer forgets the oldest marks at a bound.
        if (expired.size() >= 1024) expired.clear();
        expired.insert(uid);
    }
    WS_LOG(Error, "HandleAnswerBound", logTag) << reply[kArgs][kReason].asString();
    SendJsonCmd(reply);
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult WebsocketSession::Private::HandleJsonCmd(const MsgPtr& msg) {
    try {
        Json::Value data = ReplyToJson(*msg, Json::Value());
        WS_LOG(Trace, "HandleJsonCmd", logTag) << "cmd: " << LogJsonText(data);
        if (msg->GetType() == msgType && !TakeReply(data)) {
            WS_LOG(Warning, "HandleJsonCmd", logTag) << "a reply after its 504 is dropped: " << LogJsonText(data);
            return utils::mbus::kKeepSubscription;
        }
        SendJsonCmd(data);
        msg->SetProcessed();
    } catch (const std::exception& e) {
        WS_LOG(Error, "HandleJsonCmd", logTag) << "exception: " << e.what();
    }
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult WebsocketSession::Private::HandleStreamDetection(const MsgPtr& msg) {
    try {
        DoHandleStreamDetection(msg);
    } catch (const std::exception& e) {
        WS_LOG(Error, "HandleStreamDetection", logTag) << "exception: " << e.what();
    }
    return utils::mbus::kKeepSubscription;
}

void WebsocketSession::Private::DoHandleStreamDetection(const MsgPtr& msg) {
    cc_msg::StreamMeta meta = cc_msg::GetStreamMeta(msg);
    Json::Value data = msg->GetJsonDataCopy();
    Json::Value event(Json::objectValue);
    event["type"] = cc_msg::RemoveStreamMeta(msg->GetType());
    event["seq_number"] = Json::Int64(0);
    event["seq_generation"] = "00000000-0000-0000-0000-000000000000";
    cc_msg::AddCameraIfNotExists(event, meta.id);
    if (data.isObject()) {
        if (data.isMember("ts")) event["ts"] = data["ts"];
        if (data.isMember("chain_id")) event["chain_id"] = data["chain_id"];
        if (!data.empty()) event["event_data"].swap(data);
    }
    cc_msg::AddTsIfNotExists(event, 0);
    WS_LOG(Trace, "DoHandleStreamDetection", logTag) << "cmd: " << LogJsonText(event);
    SendJsonCmd(event);
    msg->SetProcessed();
}

void WebsocketSession::Private::SendJsonCmd(const Json::Value& value) {
    std::string text = Json::FastWriter().write(value);
    utils::LockGuard<utils::ThreadMutex> l(queueLock);
    if (cancelled) return;
    if (queuedBytes + text.size() > options.sendQueueByteCap) {
        WS_LOG(Error, "SendJsonCmd", logTag) << "the client reads too slowly: " << queuedBytes
                                            << " bytes are waiting; closing the session";
        cancelled = true;
        // The write in flight keeps its bytes until its completion has run;
        // that completion, on the connection's own thread, closes it.
        while (sendQueue.size() > 1) sendQueue.pop_back();
        closeRequested = true;
        return;
    }
    queuedBytes += text.size();
    sendQueue.push_back(std::move(text));
    if (sendQueue.size() == 1) SendQueueFrontData();
}

void WebsocketSession::Private::SendQueueFrontData() {
    boost::shared_ptr<Private> self = shared_from_this();
    boost::weak_ptr<Private> weak = self;
    const std::string& front = sendQueue.front();
    conn->Send(front.data(), front.size(), [weak](bool) {
        if (boost::shared_ptr<Private> p = weak.lock()) p->OnSendJsonCmd();
    });
}

void WebsocketSession::Private::OnSendJsonCmd() {
    utils::LockGuard<utils::ThreadMutex> l(queueLock);
    if (closeRequested) {
        closeRequested = false;
        conn->Close();
        return;
    }
    if (cancelled) return;
    queuedBytes -= sendQueue.front().size();
    sendQueue.pop_front();
    if (!sendQueue.empty()) SendQueueFrontData();
}

void WebsocketSession::Private::OnCancelled() {
    {
        utils::LockGuard<utils::ThreadMutex> l(queueLock);
        cancelled = true;
        closeRequested = false;  // the connection is gone already
    }
    // Its client gets back the places of the commands it waits for no more.
    std::multimap<std::string, std::shared_ptr<void>> gone;
    utils::LockGuard<utils::ThreadMutex> l(pendingLock);
    gone.swap(pending);
}

WebsocketSession::WebsocketSession(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                   const std::shared_ptr<WsConnection>& conn, const WebsocketOptions& options)
    : d_(boost::make_shared<Private>(bus, conn, options)) {
    d_->Subscribe();
}

WebsocketSession::~WebsocketSession() {}

void WebsocketSession::HandleRecvWsMsg(const void* data, std::size_t size) {
    Json::Value cmd;
    try {
        if (size > d_->options.maxMessageBytes) {
            WS_LOG(Error, "HandleRecvWsMsg", kAcceptorTag)
                << "exception: a message of " << size << " bytes is above the limit of " << d_->options.maxMessageBytes;
            d_->SendJsonCmd(ErrorReply(nullptr, 413, "the message is too large"));
            return;
        }
        const char* begin = static_cast<const char*>(data);
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["stackLimit"] = static_cast<int>(d_->options.maxNestingDepth);
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        bool ok = false;
        try {
            ok = reader->parse(begin, begin + size, &cmd, &errors);
        } catch (const std::exception& e) {
            errors = e.what();  // the nesting limit is reported by an exception
        }
        if (!ok) {
            WS_LOG(Error, "HandleRecvWsMsg", kAcceptorTag) << "exception: Failed to parse JSON: " << errors;
            const Json::Value readable = ReadableEnvelope(boost::string_view(begin, size));
            d_->SendJsonCmd(ErrorReply(&readable, 400, "Failed to parse JSON: " + errors));
            return;
        }
        d_->HandleRecvWsMsg(cmd);
    } catch (const std::exception& e) {
        WS_LOG(Error, "HandleRecvWsMsg", kAcceptorTag) << "exception: " << e.what();
    }
}

void WebsocketSession::OnCancelled() { d_->OnCancelled(); }

void WebsocketSessionAcceptor::RegisterContext(const boost::shared_ptr<utils::mbus::MsgBus>& bus, unsigned limit) {
    utils::mbus::Result r = bus->CreateContext(kCtxName, static_cast<unsigned long>(limit),
                                               utils::mbus::GroupParams::kRefuse);
    if (r || r == utils::mbus::kAlreadyExists) return;
    std::ostringstream os;
    os << "RegisterContext failed with res: " << r;
    throw std::runtime_error(os.str());
}

std::shared_ptr<WebsocketSession> WebsocketSessionAcceptor::operator()(const std::shared_ptr<WsConnection>& conn) const {
    try {
        return std::make_shared<WebsocketSession>(bus_, conn, options_);
    } catch (const std::exception& e) {
        WS_LOG(Error, "operator()", kAcceptorTag) << "exception: " << e.what();
        return nullptr;
    }
}

}  // namespace cc_jsoncmd
