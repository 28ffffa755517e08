// Small real device services for the tests: each runs on its own context and
// answers from a table, stays silent, throws, answers twice or answers
// with a value that is no JSON. Header-only so
// that the runner's tests register the same service under a test scheme.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <json/value.h>

#include "cc_cdi/service.h"
#include "utils/property_map.h"

namespace cdi_test {

enum class Kind { kAnswer, kSilent, kThrow, kTwice, kBlock, kOddReply };

struct Behaviour {
    std::string tag;
    Kind kind = Kind::kAnswer;
    // Command key -> targets; an empty list means the service's channel ids.
    std::vector<std::pair<std::string, std::vector<cc_cdi::Id>>> cmds;
    // Settings by unit: unit -> name -> value.
    std::map<std::string, std::map<std::string, Json::Value>> settings;
    // Setting names whose change restarts the unit's streams.
    std::set<std::string> restart;
    // kBlock: the first command waits until this is set, then it answers.
    std::shared_ptr<std::atomic<bool>> gate = std::make_shared<std::atomic<bool>>(false);
    // When given, the announcement waits until it is set.
    std::shared_ptr<std::atomic<bool>> capsGate;
    // Set when the service is deleted.
    std::shared_ptr<std::atomic<bool>> deleted = std::make_shared<std::atomic<bool>>(false);
};

class TestService : public cc_cdi::SingleCtxService {
public:
    TestService(const utils::PropertyMap& settings, const Behaviour& behaviour) : SingleCtxService(settings), behaviour_(behaviour) {}
    ~TestService() override { *behaviour_.deleted = true; }

    static boost::shared_ptr<cc_cdi::Service> Make(const utils::PropertyMap& settings, const Behaviour& behaviour) {
        return cc_cdi::MakeServicePtr(new TestService(settings, behaviour));
    }
    boost::string_view GetLogTag() const override { return behaviour_.tag; }

    std::vector<cc_cdi::CmdData> Received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    size_t ReceivedCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_.size();
    }
    bool Announced() const { return announced_.load(); }
    std::map<std::string, std::map<std::string, Json::Value>> Settings() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return behaviour_.settings;
    }

protected:
    void OnCapsRequested() override {
        while (behaviour_.capsGate && !*behaviour_.capsGate) std::this_thread::yield();
        cc_cdi::ServiceCaps caps;
        for (const auto& c : behaviour_.cmds) {
            std::vector<cc_cdi::Id> ids = c.second.empty() ? GetAllChannelIds() : c.second;
            if (ids.empty()) ids.push_back(cc_cdi::Id());
            auto meta = boost::make_shared<cc_cdi::CmdMeta>(c.first, ids[0], shared_from_this(), false, false,
                                                            boost::none);
            meta->ids = ids;
            caps.cmds[c.first] = meta;
        }
        SendCaps(caps);
        announced_ = true;
    }

    void OnCmd(const cc_cdi::CmdData& cmd) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(cmd);
            // A record, not a second owner of the answer or of this service.
            received_.back().callback.clear();
            received_.back().meta.reset();
        }
        switch (behaviour_.kind) {
        case Kind::kSilent:
            return;
        case Kind::kThrow:
            throw std::runtime_error("test service fails");
        case Kind::kBlock:
            while (!*behaviour_.gate) std::this_thread::yield();
            break;
        case Kind::kOddReply: {
            const std::string text = "not JSON";
            cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &text, false));
            return;
        }
        case Kind::kAnswer:
        case Kind::kTwice:
            break;
        }
        const Json::Value reply = Answer(cmd);
        cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &reply, false));
        if (behaviour_.kind == Kind::kTwice) cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &reply, false));
    }

private:
    Json::Value Answer(const cc_cdi::CmdData& cmd) {
        const std::string name = cmd.cmd["cmd"].asString();
        std::lock_guard<std::mutex> lock(mutex_);
        Json::Value list(Json::arrayValue);
        if (name == "config.get") {
            const Json::Value& args = cmd.cmd["args"];
            const std::string unit = args["type"] == "server" ? "ccid" : std::to_string(args["camera"].asInt());
            for (const auto& s : behaviour_.settings[unit]) {
                Json::Value item(Json::objectValue);
                item["name"] = s.first;
                item["value"] = s.second;
                list.append(item);
            }
            return list;
        }
        if (name == "config.update") {
            for (const Json::Value& item : cmd.cmd["args"]["config"]) {
                const std::string unit = item["type"] == "server" ? "ccid" : std::to_string(item["camera"].asInt());
                behaviour_.settings[unit][item["name"].asString()] = item["value"];
                Json::Value out = item;
                if (behaviour_.restart.count(item["name"].asString())) out["is_stream_restarted"] = true;
                list.append(out);
            }
            return list;
        }
        Json::Value reply = cmd.cmd;
        reply["cmd"] = name + ".reply";
        reply["args"]["service"] = behaviour_.tag;
        reply["args"]["id"] = cmd.id.Str();
        reply["args"]["localId"] = cmd.localId.Str();
        reply["args"]["deviceType"] = static_cast<int>(GetDeviceType());
        Json::Value channels(Json::arrayValue);
        for (const auto& ch : channels_) channels.append(ch.first.Str());
        reply["args"]["channels"] = channels;
        return reply;
    }

    mutable std::mutex mutex_;
    Behaviour behaviour_;
    std::vector<cc_cdi::CmdData> received_;
    std::atomic<bool> announced_{false};
};

}  // namespace cdi_test
