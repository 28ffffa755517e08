// The bases of every device service.
//
// Service is what the manager, the processors and the probe controller see.
// BaseService reads the registration settings and keeps the bus, the stores,
// the channel map and the subscriptions. SingleCtxService runs everything a
// service does on one bus context of its own (a unique name made from
// "cdi." + scheme, at most 200 waiting messages).
//
// Threads: constructors, AnnounceCaps and Accept run on the creator's thread
// ("CdiCtx" for the manager); OnCmd, OnCapsRequested, OnProbeRequested and
// posted callbacks run one at a time on the service's own context. Cancel,
// Stop and Deleter may run on any thread; Stop waits for the context's thread,
// so a service whose last reference drops on its own context is released
// from "CdiCtx" instead (or from a thread of its own when the manager is gone).
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>
#include <json/value.h>

#include "cc_cdi/types.h"
#include "utils/mbus/addr.h"
#include "utils/mbus/params.h"
#include "utils/mbus/sbs_id.h"
#include "utils/property_map.h"

namespace utils {
class JsonPersistentStorage;
namespace mbus {
class MsgBus;
class Msg;
}  // namespace mbus
}  // namespace utils
namespace cc_msg {
class StreamMeta;
}

namespace cc_cdi {

class Service : public boost::enable_shared_from_this<Service> {
public:
    virtual ~Service() = default;
    virtual void Accept(CmdData& cmd) = 0;
    virtual void AnnounceCaps() {}
    virtual bool Probe(const CmdWithCb&) { return false; }
    virtual void Cancel() = 0;
    virtual void Stop() {}
    virtual const ChannelMap* GetChannelMap() const { return nullptr; }
    virtual DeviceType GetDeviceType() const { return kDeviceTypeNone; }
    virtual boost::shared_ptr<utils::mbus::MsgBus> GetMsgBus() const = 0;
    virtual utils::mbus::Addr GetCdiManAddr() const = 0;
    virtual boost::shared_ptr<utils::JsonPersistentStorage> GetSharedStorage() const;
    virtual boost::shared_ptr<utils::JsonPersistentStorage> GetCacheStorage() const;
    virtual boost::string_view GetLogTag() const { return boost::string_view(); }
    // True on the service's own context thread, where Stop cannot wait for it.
    virtual bool IsOwnThread() const { return false; }

    // Cancel, Stop, delete; handed to the manager's context when called on
    // the service's own thread.
    static void Deleter(Service* service);

    void SendCaps(const ServiceCaps& caps);
    static void AddCcInfo(const ServiceCaps& caps, Json::Value& info);
    void SendCcInfo(const Json::Value& info, boost::string_view tag);
    Json::Value MakePatch(const Json::Value& data, boost::string_view tag, const Id& id) const;
    Id GetLocalChannelId(const Id& id) const;

    // Reply cache: "cache" -> [id ->] key -> {"value", "ttl", "deadline"}.
    void ClearChannelCache(const Id& id);
    bool GetCacheValue(boost::string_view key, const Id& id, Json::Value& out);
    void UpdateCache(boost::string_view key, const Id& id, const Json::Value& value);
    void ClearCache(boost::string_view key, const Id& id);
    void SetCacheTtl(boost::string_view key, const Id& id, const boost::optional<unsigned long>& ttl);

    std::vector<Id> GetAllChannelIds() const;
    Id GetChannelStreamId(const Id& localId) const;
    std::vector<Id> GetAllChannelStreamIds() const;
    void SendDeviceInfo(const Json::Value& info, const Id& id, const std::string& key);
    void SendStreamInfo(const Json::Value& info, const Id& id, const std::string& key);
    void SendFirmwareInfo(const std::string&) {}
    void RequestFeatureService(const std::string& scheme, utils::PropertyMap& settings);
};

// Owns a new service with Service::Deleter as deleter.
template <class T>
boost::shared_ptr<Service> MakeServicePtr(T* service) {
    try {
        return boost::shared_ptr<Service>(static_cast<Service*>(service), &Service::Deleter);
    } catch (...) {
        service->Cancel();
        service->Stop();
        delete service;
        throw;
    }
}

class BaseService : public Service {
public:
    void Cancel() override;
    void Stop() override;
    const ChannelMap* GetChannelMap() const override { return &channels_; }
    DeviceType GetDeviceType() const override { return deviceType_; }
    boost::shared_ptr<utils::mbus::MsgBus> GetMsgBus() const override { return msgBus_; }
    utils::mbus::Addr GetCdiManAddr() const override { return cdiManAddr_; }
    boost::shared_ptr<utils::JsonPersistentStorage> GetSharedStorage() const override { return sharedStorage_; }
    boost::shared_ptr<utils::JsonPersistentStorage> GetCacheStorage() const override { return cacheStorage_; }
    bool IsCancelled() const { return cancelled_; }
    bool IsProbe() const { return probe_; }

    virtual void OnChannelConnInfoMsg(const cc_msg::StreamMeta& meta, bool connected);
    // Sends a JSON command to the manager for dispatch; nothing waits for it.
    void SendCmdRequest(const Json::Value& cmd);
    // The connection state of every channel's stream, on the given context.
    bool SubscribeChannelConnState(const std::string& context);

protected:
    explicit BaseService(const utils::PropertyMap& settings);

    bool probe_ = false;
    DeviceType deviceType_ = kDeviceTypeNone;
    ChannelMap channels_;
    boost::shared_ptr<utils::mbus::MsgBus> msgBus_;
    std::atomic<bool> cancelled_{false};
    boost::shared_ptr<utils::JsonPersistentStorage> sharedStorage_;
    boost::shared_ptr<utils::JsonPersistentStorage> cacheStorage_;
    utils::mbus::Addr cdiManAddr_;
    std::vector<utils::mbus::SbsId> subscriptions_;
};

class SingleCtxService : public BaseService {
public:
    static constexpr unsigned long kQueueLimit = 200;

    void Accept(CmdData& cmd) override;
    void AnnounceCaps() override;
    void Stop() override;
    bool IsOwnThread() const override { return ownThread_.load() == std::this_thread::get_id(); }
    const utils::mbus::Addr& GetCtxAddr() const { return ctxAddr_; }

    void PostCb(const boost::function<void()>& cb);
    void RequestProbe(const CmdWithCb& cmd);

protected:
    explicit SingleCtxService(const utils::PropertyMap& settings);
    // Only the base part; the subclass calls Init with its own parameters.
    SingleCtxService(const utils::PropertyMap& settings, bool);
    void Init(const utils::mbus::ContextParams& ctx, const utils::mbus::GroupParams& group);
    static utils::mbus::GroupParams MakeGroupParams();

    virtual void OnCmd(const CmdData& cmd) = 0;
    virtual void OnCapsRequested() = 0;
    virtual void OnProbeRequested(const CmdWithCb& cmd);

private:
    utils::mbus::HandlerResult OnCmdMsg(const boost::shared_ptr<utils::mbus::Msg>& msg);

    utils::mbus::Addr ctxAddr_;
    std::atomic<std::thread::id> ownThread_{};
};

}  // namespace cc_cdi
