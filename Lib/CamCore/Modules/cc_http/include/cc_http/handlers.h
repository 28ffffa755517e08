// The control and information handlers of the HTTP API. Each object serves one
// request (see RequestHandler for the threading contract).
#pragma once

#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>
#include <json/value.h>
#include <utils/mbus/msgbus.h>
#include <utils/mbus/sbs_id.h>

#include "cc_http/core_hooks.h"
#include "cc_http/request_handler.h"

namespace utils {
class AsyncTaskResult;
}
namespace Koravel {
namespace Plugin {
class AbstractPlugin;
}
}  // namespace Koravel

namespace cc_http_backend {

using BusPtr = boost::shared_ptr<utils::mbus::MsgBus>;
using HooksPtr = std::shared_ptr<const CoreHooks>;

// POST "/jsoncmd": posts the body's command on the bus and answers with its
// reply envelope. Each request gets a reply type of its own. A reply in
// chunks is answered once, when its last chunk is in; a command not
// answered within its time (cc_jsoncmd::CommandAnswerTimeMs) gets 504.
class JsonCmdHandler : public RequestHandler {
public:
    JsonCmdHandler(http_backend::HttpSession& session, BusPtr bus);
    ~JsonCmdHandler() override;
    void HandleRequest() override;
    bool IsSupportedHttpMethod(boost::beast::http::verb method) const override;

private:
    utils::mbus::HandlerResult Handle(const boost::shared_ptr<utils::mbus::Msg>& msg);
    // Adds a reply chunk to gathered_; true when gathered_ is the answer.
    bool Gather(Json::Value chunk);
    BusPtr bus_;
    utils::mbus::SbsId subscription_;
    Json::Value command_;   // what was posted, for the reply's envelope
    Json::Value gathered_;  // the reply so far (context thread only)
    long long chunks_ = 0;  // how many chunks gathered_ holds
    bool answered_ = false; // the one answer is sent (context thread only)
};

// POST "/event": posts a cloud-format event under "orv.http.event." and
// answers null at once.
class EventHandler : public RequestHandler {
public:
    EventHandler(http_backend::HttpSession& session, BusPtr bus);
    void HandleRequest() override;
    bool IsSupportedHttpMethod(boost::beast::http::verb method) const override;

private:
    BusPtr bus_;
};

// "/plugin/<name>": runs the plugin on a task of its own and answers with its
// result. The handler's destruction waits for the task; it never runs on the
// task's own thread.
class PluginHandler : public RequestHandler {
public:
    PluginHandler(http_backend::HttpSession& session, HooksPtr hooks);
    ~PluginHandler() override;
    void HandleRequest() override;
    bool IsSupportedHttpMethod(boost::beast::http::verb method) const override;

    struct Data {
        std::shared_ptr<Koravel::Plugin::AbstractPlugin> plugin;
        std::string method;
        Json::Value args;
        boost::shared_ptr<utils::AsyncTaskResult> task;
    };

private:
    void ProcessRequest();
    HooksPtr hooks_;
    Data data_;
};

// "/koravel_connect_info": {"connection": bool}.
class ConnectInfoHandler : public RequestHandler {
public:
    ConnectInfoHandler(http_backend::HttpSession& session, HooksPtr hooks);
    void HandleRequest() override;

private:
    HooksPtr hooks_;
};

// "/status": null.
class StatusHandler : public RequestHandler {
public:
    explicit StatusHandler(http_backend::HttpSession& session);
    void HandleRequest() override;
};

// "/cc_uptime": milliseconds since the core finished starting. The shared
// storage is read on a task of its own: its lock may be held by a file sync.
class CcUptimeHandler : public RequestHandler {
public:
    CcUptimeHandler(http_backend::HttpSession& session, HooksPtr hooks);
    ~CcUptimeHandler() override;
    void HandleRequest() override;

private:
    void Answer();
    HooksPtr hooks_;
    boost::shared_ptr<utils::AsyncTaskResult> task_;
};

// Asks the information service on the bus and answers with its reply.
class InfoServiceHandler : public RequestHandler {
public:
    ~InfoServiceHandler() override;
    void HandleRequest() override;

protected:
    InfoServiceHandler(http_backend::HttpSession& session, BusPtr bus, HooksPtr hooks, const char* replyType);
    virtual bool Request() = 0;
    virtual Json::Value MakeReply(const Json::Value& payload) = 0;
    BusPtr bus_;
    HooksPtr hooks_;

private:
    utils::mbus::HandlerResult Handle(const boost::shared_ptr<utils::mbus::Msg>& msg);
    const char* replyType_;
    utils::mbus::SbsId subscription_;
};

// "/streams/info", "/streams_info": the array of all stream descriptions.
class StreamsInfoHandler : public InfoServiceHandler {
public:
    StreamsInfoHandler(http_backend::HttpSession& session, BusPtr bus, HooksPtr hooks);

protected:
    bool Request() override;
    Json::Value MakeReply(const Json::Value& payload) override;
};

// "/cc_info": the server information document.
class CcInfoHandler : public InfoServiceHandler {
public:
    CcInfoHandler(http_backend::HttpSession& session, BusPtr bus, HooksPtr hooks);

protected:
    bool Request() override;
    Json::Value MakeReply(const Json::Value& payload) override;
};

// A route whose module is not part of this server yet: 404 for every method.
// 404 "The resource '<path>' was not found." for the request target.
[[noreturn]] void ThrowNotFound(const std::string& target);

class UnavailableHandler : public RequestHandler {
public:
    explicit UnavailableHandler(http_backend::HttpSession& session);
    void HandleRequest() override;
    bool IsSupportedHttpMethod(boost::beast::http::verb) const override { return true; }
};

// Bus names of the handlers.
extern const char* const kJsonCmdHttpCtx;       // "jsoncmd_http_backend_ctx"
extern const char* const kJsonCmdHttpRespType;  // "orv.jsoncmd.http.backend"
extern const char* const kStreamerInfoCtx;      // "StreamerInfoCtx"
extern const char* const kHttpEventPrefix;      // "orv.http.event."

}  // namespace cc_http_backend
