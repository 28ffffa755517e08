// The device service of a Lua device module: one object per registered
// device (or feature), answering the commands the module's `caps` announces
// with the module's functions, answering probes with its `probe`, publishing
// its server and stream information and running its main-connection hooks.
//
// Threads: Create and the constructor run on the registry's calling thread;
// everything else (commands, announcements, probes, hooks, the channel-state
// reaction) runs one at a time on the service's own bus context, "cdi." +
// scheme (made unique by the bus, so any number of devices of one scheme
// coexist). Cancel may come from any thread; a running module function sees
// it through init_data.stop_func, and its HTTP request in flight is aborted.
// A command's HTTP requests end by the command's deadline.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/unordered_map.hpp>
#include <boost/utility/string_view.hpp>
#include <json/value.h>

#include "cc_cdi/query_cdi_service.h"
#include "cc_cdi/service.h"
#include "cdi_services/lua_runtime.h"
#include "utils/lua/lua_http.h"
#include "utils/property_map.h"

namespace device_db {
namespace lua_cdi {

// One request of a module: the announced command with the name of the
// module function that answers it.
struct RequestInfo : cc_cdi::Request {
    using cc_cdi::Request::Request;
    std::string handlerName;
};

class LuaCdiService : public cc_cdi::SingleCtxService {
public:
    typedef boost::shared_ptr<cc_cdi::Service> (*FeatureFactory)(const std::string& scriptPath,
                                                                 const utils::PropertyMap& settings, Error_t* error);

    // The service of the registration's module, or null with the reason in
    // *error (0 none, 1 query failed, 2 no module for the scheme).
    static boost::shared_ptr<cc_cdi::Service> Create(const utils::PropertyMap& settings, Error_t* error);

    LuaCdiService(const std::string& scriptPath, const utils::PropertyMap& settings);
    ~LuaCdiService() override;

    std::string CreateLogTag(const std::string& scriptPath, const utils::PropertyMap& settings) const;
    boost::string_view GetLogTag() const override { return logTag_; }
    const utils::PropertyMap& GetSettings() const { return settings_; }
    bool Probe(const cc_cdi::CmdWithCb& probe) override;
    void Cancel() override;

    // Adds the module's requests to caps and leaves its `caps` as JSON in
    // capsJson. Runs on the service's context.
    void LoadCaps(cc_cdi::ServiceCaps& caps, Json::Value& capsJson);

protected:
    void OnCmd(const cc_cdi::CmdData& cmd) override;
    void OnCapsRequested() override;
    void OnProbeRequested(const cc_cdi::CmdWithCb& probe) override;

private:
    boost::shared_ptr<RequestInfo> LoadRequestInfo(const std::string& name, const Json::Value& table,
                                                   const std::vector<cc_cdi::Id>& channelIds);
    void SetupHandler(RequestInfo& info);
    void SetupConfigHandler(RequestInfo& info);
    void SetupGetInfoHandler(RequestInfo& info);
    void Run(const cc_cdi::CmdData& cmd);

    // Publishing and main-connection hooks.
    void Publish(const cc_cdi::ServiceCaps& caps, const Json::Value& capsJson);
    void SubscribeToMainConnMsg(const Json::Value& capsJson, const cc_cdi::ServiceCaps& caps);
    utils::mbus::HandlerResult OnMainConnStatusChanged(bool connected, const std::string& onConnected,
                                                       const std::string& onDisconnected);
    void OnGetInfoResult(const cc_cdi::CmdData& cmd, const cc_cdi::ResultRef& result, bool fromCache);

    typedef void (LuaCdiService::*SetupFunc)(RequestInfo&);
    static const boost::unordered_map<std::string, SetupFunc>& CmdSetupFactories();
    static const boost::unordered_map<std::string, FeatureFactory>& FeatFactories();

    std::string logTag_;
    Runtime runtime_;
    std::vector<cc_cdi::Id> unitIds_;
    utils::PropertyMap settings_;
    Json::Value requestedFeatures_;
    bool mainConnSubscribed_ = false;
    const std::shared_ptr<utils::lua_http::CallBound> httpBound_ = std::make_shared<utils::lua_http::CallBound>();
};

}  // namespace lua_cdi
}  // namespace device_db
