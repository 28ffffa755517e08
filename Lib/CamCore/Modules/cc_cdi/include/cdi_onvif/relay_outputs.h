// The relay outputs of an ONVIF camera as the feature service of the scheme
// "onvif_relay_outputs": one port service (its own bus context) per relay
// output, behind one service that announces "device.ctl.relay_output.trigger"
// once and routes each command to the port its "args"."port" names (404 for
// a port the registration does not list).
//
// A trigger switches the output once (monostable) or along a pattern of
// "0"/"1" (each flips the output) and "." (a pause of "delay" ms); it logs
// in and reads the outputs anew each time, each exchange through a socket
// client of its own.
//
// Threads: Accept runs on the caller's thread and only reads the port table,
// fixed at creation. A trigger runs on its port's context; triggers of
// different ports run at once. Cancel (any thread) stops every trigger at
// its next step, wakes a pause and breaks the exchange in flight. Stop stops
// the port services from the caller's thread (never from a port's own).
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/unordered_map.hpp>
#include <json/value.h>
#include <onvif_utils/connect.h>
#include <onvif_utils/relay_outputs.h>

#include "cc_cdi/service.h"
#include "cdi_onvif/calls.h"

namespace cdi_onvif {

class CmdExecutor {
public:
    CmdExecutor(const onvif_utils::OnvifConnectParams& connection, const std::string& logTag,
                const boost::shared_ptr<CancellableCalls>& calls);
    virtual ~CmdExecutor() = default;
    virtual void Execute(const Json::Value& cmd, Json::Value& result) = 0;
    // Runs Execute on the command and answers it with the result object.
    void operator()(const cc_cdi::CmdData& cmd);
    const std::string& GetLogTag() const { return logTag_; }

protected:
    bool Login(onvif_utils::UserData& user);
    bool GetRelayOutputs(const onvif_utils::UserData& user, std::vector<onvif_utils::relay_outputs::Properties>& list);
    bool SetRelayOutputState(const onvif_utils::UserData& user, const std::string& token, bool active);

    std::string logTag_;
    onvif_utils::OnvifConnectParams connection_;
    boost::shared_ptr<CancellableCalls> calls_;
};

class TriggerExecutor : public CmdExecutor {
public:
    static const std::size_t kMaxPattern = 64;
    static const unsigned kMaxDelayMs = 60000;
    using CmdExecutor::CmdExecutor;
    // cmd is the whole command (its "origin" and "args").
    void Execute(const Json::Value& cmd, Json::Value& result) override;
};

class CmdHandlerService : public cc_cdi::SingleCtxService {
public:
    CmdHandlerService(const onvif_utils::OnvifConnectParams& connection, const utils::PropertyMap& settings,
                      const boost::shared_ptr<CancellableCalls>& calls);
    void LoadCaps(cc_cdi::ServiceCaps& caps);
    boost::string_view GetLogTag() const override { return logTag_; }

protected:
    void OnCmd(const cc_cdi::CmdData& cmd) override;
    void OnCapsRequested() override;

private:
    std::string logTag_;
    onvif_utils::OnvifConnectParams connection_;
    boost::shared_ptr<CancellableCalls> calls_;
};

class OnvifRelayOutputs : public cc_cdi::Service {
public:
    OnvifRelayOutputs(const onvif_utils::OnvifConnectParams& connection, const utils::PropertyMap& settings);
    ~OnvifRelayOutputs() override;

    void Accept(cc_cdi::CmdData& cmd) override;
    void AnnounceCaps() override;
    void Cancel() override;
    void Stop() override;
    boost::shared_ptr<utils::mbus::MsgBus> GetMsgBus() const override { return {}; }
    utils::mbus::Addr GetCdiManAddr() const override { return utils::mbus::Addr(); }
    bool IsOwnThread() const override;

    static void LoadCaps(const boost::shared_ptr<CmdHandlerService>& port,
                         const boost::shared_ptr<cc_cdi::Service>& relay, bool last);
    static void OnPassError(const cc_cdi::CmdData& cmd);

private:
    std::string logTag_;
    boost::shared_ptr<CancellableCalls> calls_;
    boost::unordered_map<std::string, boost::shared_ptr<CmdHandlerService>> ports_;
};

}  // namespace cdi_onvif
