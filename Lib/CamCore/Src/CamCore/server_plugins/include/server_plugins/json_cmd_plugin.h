// The "json_cmd" plug-in: runs any JSON command of the server over the bus,
// waiting for its answer ("POST") or collecting it later ("PUT" gives a
// request id, "GET" with {"id": ...} gives "NOT_READY" or the answer).
//
// Commands go out with the origin "plugin", whatever the caller wrote, and
// with the plug-in's own reply address, so commands that only the cloud may
// send are refused to it. A command without its "cmd" or "uid", or one no
// handler serves, fails at once with {"status", "reason"} as the reply.
//
// Threading: run may be called from any thread (POST blocks its caller up to
// 10 s); replies are handled on the bus context "json_cmd_plugin".
#pragma once

#include <map>
#include <string>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include <orvlog/logger.h>
#include <plugins2/plugin.h>
#include <utils/future.h>
#include <utils/mbus/params.h>
#include <utils/mbus/sbs_id.h>
#include <utils/mutex.h>

ORV_LOG_DECLARE_LOGGER(json_cmd_plugin);

namespace utils {
namespace mbus {
class Msg;
class MsgBus;
}  // namespace mbus
}  // namespace utils

class JsonCmdPlugin : public Koravel::Plugin::AbstractPlugin {
public:
    // Throws std::runtime_error when the bus refuses the context or the
    // subscription.
    JsonCmdPlugin(const boost::shared_ptr<utils::mbus::MsgBus>& bus, unsigned maxPending);
    ~JsonCmdPlugin() override;

    bool run(const std::string& method, const Json::Value& args, std::string* reply) override;

    std::string Put(const Json::Value& cmd);
    std::string Post(const Json::Value& cmd);
    std::string Get(const Json::Value& args);

private:
    typedef utils::Promise<Json::Value> Promise;
    void PostCmd(const std::string& id, const Json::Value& cmd, const boost::shared_ptr<Promise>& promise, bool keep);
    utils::mbus::HandlerResult HandleMessage(const boost::shared_ptr<utils::mbus::Msg>& msg);

    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::map<std::string, boost::shared_ptr<Promise>> promises_;
    std::map<std::string, boost::shared_ptr<utils::SharedFuture<Json::Value>>> kept_;
    utils::ThreadMutex lock_;
    unsigned maxPending_;
    utils::mbus::SbsId subscription_;
};
