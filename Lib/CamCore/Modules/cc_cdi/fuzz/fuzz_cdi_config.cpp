// JSON commands through the configuration processor over two in-process
// services that answer at once (one from a table, one with whatever the
// command carried), as the manager hands them over.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/make_shared.hpp>
#include <json/reader.h>

#include "cc_cdi/processor.h"
#include "cc_cdi/service.h"
#include "utils/mbus/msgbus.h"

namespace {

class InlineService : public cc_cdi::Service {
public:
    InlineService(const boost::shared_ptr<utils::mbus::MsgBus>& bus, bool echo) : bus_(bus), echo_(echo) {}
    void Accept(cc_cdi::CmdData& cmd) override {
        Json::Value reply(Json::arrayValue);
        if (echo_) {
            const Json::Value& args = cmd.cmd["args"];
            if (args.isObject() && args["config"].isArray()) reply = args["config"];
        } else {
            Json::Value item(Json::objectValue);
            item["name"] = "fps";
            item["value"] = 25;
            item["is_stream_restarted"] = true;
            reply.append(item);
        }
        cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &reply, true));
    }
    void Cancel() override {}
    boost::shared_ptr<utils::mbus::MsgBus> GetMsgBus() const override { return bus_; }
    utils::mbus::Addr GetCdiManAddr() const override { return utils::mbus::Addr(); }

private:
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    bool echo_;
};

struct World {
    World() : bus(boost::make_shared<utils::mbus::MsgBus>("fuzz")), proc(boost::make_shared<cc_cdi::ConfigProcessor>(bus)) {
        for (bool echo : {false, true}) {
            boost::shared_ptr<cc_cdi::Service> s(new InlineService(bus, echo));
            auto meta = boost::make_shared<cc_cdi::CmdMeta>("config", "ccid", s, false, false, boost::none);
            meta->ids.push_back("65536");
            meta->ids.push_back("front");
            proc->AddCommand(meta);
        }
    }
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    boost::shared_ptr<cc_cdi::ConfigProcessor> proc;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 64;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value cmd;
    std::string errors;
    const char* text = reinterpret_cast<const char*>(data);
    // jsoncpp throws past its stack limit: such a text never reaches a
    // processor (the transports refuse it the same way).
    try {
        if (!reader->parse(text, text + size, &cmd, &errors)) return 0;
    } catch (const Json::Exception&) {
        return 0;
    }
    // What the manager hands a processor: an object with a text "cmd".
    if (!cmd.isObject() || !cmd["cmd"].isString()) return 0;
    boost::shared_ptr<utils::mbus::Msg> msg =
        utils::mbus::MakeMsg("orv.jsoncmd.run.fuzz", cmd, utils::mbus::MsgParams().SetRespType("fuzz.reply"));
    world->proc->Accept(cmd, msg);
    return 0;
}
