// The processors of the device command manager: the standard processor finds
// the one service that announced a command for its target (falling back to
// the server-wide target "ccid"); the configuration processor fans
// "config.get" and "config.update" out over the services of a unit and
// merges their answers into one reply.
//
// Threads: AddCommand, RemoveCommands and Accept run only on the manager's
// context ("CdiCtx"); the tables they touch have no lock. Reply callbacks run
// on the answering services' threads and touch only what they are bound to
// (a setting index and a merge state, each with its own lock). Cancel may
// come from any thread.
#pragma once

#include <functional>

#include <atomic>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <json/value.h>

#include "cc_cdi/types.h"
#include "utils/json_persistent_storage.h"
#include "utils/mutex.h"

namespace utils {
namespace mbus {
class MsgBus;
class Msg;
}  // namespace mbus
}  // namespace utils

namespace cc_cdi {

// The reason of a command the device refused the credentials for (status 401).
constexpr const char kAuthFailedReason[] = "Authentication on device has failed";

// The status a reply gives a command that ended with this error.
inline int ReplyStatusOf(Error error) {
    return error == kErrorNone         ? 200
           : error == kErrorAuthFailed ? 401
           : error == kErrorBusy       ? 429
           : error == kErrorBadArgs    ? 400
                                       : 500;
}

typedef boost::shared_ptr<utils::mbus::Msg> MsgPtr;
typedef boost::shared_ptr<utils::mbus::MsgBus> BusPtr;

class Processor : public boost::enable_shared_from_this<Processor> {
public:
    explicit Processor(const BusPtr& bus) : msgBus_(bus) {}
    virtual ~Processor() = default;
    virtual void AddCommand(const CmdMetaPtr& meta) = 0;
    virtual void RemoveCommands(const boost::shared_ptr<Service>& service) = 0;
    virtual bool Accept(const Json::Value& cmd, const MsgPtr& msg) = 0;

    // Hands one command to its service on the caller's thread.
    void Run(const Id& id, const CmdMetaPtr& meta, const Json::Value& cmd, const ResultCallback& callback);
    void Cancel() { cancelled_.store(true); }
    bool IsCancelled() const { return cancelled_.load(); }
    const BusPtr& GetMsgBus() const { return msgBus_; }

    // The JSON part of a reply: posts the value to the message's response
    // type, or hands the result to a CmdWithCb's callback. An error result
    // for a message with a response type becomes the ".reply" envelope with
    // status 429 (busy), 401 (credentials refused) or 500 and "Cdi error N".
    // False when the result has no JSON value
    // and the message a response type.
    static bool SendResult(const ResultRef& result, const BusPtr& bus, const MsgPtr& msg);
    // The command carried by the message: its JSON, or a CmdWithCb's command.
    static const Json::Value& GetCmdDesc(const MsgPtr& msg);

protected:
    std::atomic<bool> cancelled_{false};
    BusPtr msgBus_;
};

class StdProcessor : public Processor {
public:
    explicit StdProcessor(const BusPtr& bus) : Processor(bus) {}
    void AddCommand(const CmdMetaPtr& meta) override;
    void RemoveCommands(const boost::shared_ptr<Service>& service) override;
    bool Accept(const Json::Value& cmd, const MsgPtr& msg) override;

    CmdMetaPtr FindCmd(const Json::Value& cmd, Id& id) const;
    CmdMetaPtr FindCmd(const Id& id, const std::string& name) const;
    bool IsCmdRegistered(const std::vector<Id>& ids, const std::string& name) const;
    static void OnResult(const ResultRef& result, const BusPtr& bus, const MsgPtr& msg, const CmdMetaPtr& meta);

private:
    // Sends the manager's own reply (a refusal) as a service's is sent.
    void Answer(const MsgPtr& msg, Json::Value reply) const;

    boost::unordered_map<Id, boost::unordered_map<std::string, CmdMetaPtr>> cmds_;
};

class ConfigProcessor : public Processor {
public:
    class SettingIndex {
    public:
        bool AddCmd(const CmdMetaPtr& meta);
        void AddSettingsRef(const ResultRef& result, const CmdMetaPtr& meta);
        void AddSettings(const Json::Value& list, const CmdMetaPtr& meta);
        std::vector<CmdMetaPtr> GetCmds() const;
        void GetCmdsBySetting(const std::string& name, std::vector<CmdMetaPtr>& out);
        bool RemoveCmds(const boost::shared_ptr<Service>& service);

    private:
        mutable utils::Mutex mutex_;
        boost::unordered_map<std::string, CmdMetaPtr> settings_;
        boost::unordered_map<const Service*, CmdMetaPtr> services_;
    };
    typedef boost::shared_ptr<SettingIndex> SettingIndexPtr;

    struct MergeData {
        bool isUpdate_ = false;
        std::uint64_t repliesLeft_ = 0;
        std::uint64_t failed_ = 0;   // services that answered with no settings
        std::uint64_t refused_ = 0;  // of them, those the device refused the credentials
        MsgPtr msg_;
        boost::unordered_set<Id> restartIds_;
        utils::JsonPersistentStorage reply_;
    };
    typedef boost::shared_ptr<MergeData> MergeDataPtr;

    // One service's part of an update for one unit.
    typedef std::tuple<CmdMetaPtr, Json::Value, SettingIndexPtr, Id> Share;
    typedef std::map<std::pair<const Service*, Id>, Share> ShareMap;

    explicit ConfigProcessor(const BusPtr& bus) : Processor(bus) {}
    // Whether a camera's unit (its stream id) names a camera of the server,
    // served by a device or not; without it only units a service serves are
    // cameras. Set before the first command; called on "CdiCtx".
    void SetCameraCheck(std::function<bool(const Id&)> check) { cameraCheck_ = std::move(check); }
    void AddCommand(const CmdMetaPtr& meta) override;
    void RemoveCommands(const boost::shared_ptr<Service>& service) override;
    bool Accept(const Json::Value& cmd, const MsgPtr& msg) override;

    SettingIndexPtr FindSettingIndex(const std::vector<Id>& ids) const;
    void AcceptConfigGet(const Json::Value& cmd, const MsgPtr& msg);
    void AcceptConfigUpdate(const Json::Value& cmd, const MsgPtr& msg);
    void SendEmptyConfig(const Json::Value& cmd, const MsgPtr& msg) const;
    static MergeDataPtr CreateMergeData(const Json::Value& cmd, std::uint64_t replies, const MsgPtr& msg,
                                        bool isUpdate);
    void MergeReply(const ResultRef& result, const CmdMetaPtr& meta, const MergeDataPtr& data,
                    const SettingIndexPtr& index, const Id& unit);
    void SplitConfigUpdate(ShareMap& shares, const Json::Value& cmd) const;
    void RestartStreams(const boost::unordered_set<Id>& ids);

private:
    void SendError(const Json::Value& cmd, const MsgPtr& msg, int status, const std::string& reason) const;

    // A camera's unit that names no camera of the server (404).
    bool IsUnknownCamera(const Id& unit) const;

    boost::unordered_map<Id, SettingIndexPtr> indexes_;
    std::function<bool(const Id&)> cameraCheck_;
};

}  // namespace cc_cdi
