// The "relay_outputs" feature of a Lua device: one Lua device service per
// output port, all running the feature's module, behind one service that
// announces one command set for all of them and routes each command to the
// port named by its "args"."port" (404 for a port the device lacks).
//
// Threads: no context of its own. Accept runs on the caller's thread and only
// reads the port table, fixed at creation; the announcement runs on the port
// services' contexts. Cancel and Stop reach every port service.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/unordered_map.hpp>

#include "cc_cdi/query_cdi_service.h"
#include "cc_cdi/service.h"
#include "utils/property_map.h"

namespace device_db {
namespace lua_cdi {

class LuaCdiService;

class RelayOutService : public cc_cdi::Service {
public:
    static boost::shared_ptr<cc_cdi::Service> Create(const std::string& scriptPath, const utils::PropertyMap& settings,
                                                     Error_t* error);
    ~RelayOutService() override;

    void Accept(cc_cdi::CmdData& cmd) override;
    void AnnounceCaps() override;
    void Cancel() override;
    // Stops every port service (their contexts go); the relay's commands are
    // gone with them.
    void Stop() override;
    boost::shared_ptr<utils::mbus::MsgBus> GetMsgBus() const override { return {}; }
    utils::mbus::Addr GetCdiManAddr() const override { return utils::mbus::Addr(); }
    bool IsOwnThread() const override;

    static void LoadCaps(const boost::shared_ptr<LuaCdiService>& port);
    static void LoadAndAnnounceCaps(const boost::shared_ptr<LuaCdiService>& port,
                                    const boost::shared_ptr<cc_cdi::Service>& relay);
    static void OnPassError(const cc_cdi::CmdData& cmd);

private:
    RelayOutService();

    boost::unordered_map<std::string, boost::shared_ptr<LuaCdiService>> ports_;
    std::string logTag_;
    boost::shared_ptr<cc_cdi::Request> errorPass_;
};

}  // namespace lua_cdi
}  // namespace device_db
