// A device command manager with Lua device services registered through the
// real registry, over modules written by the test into a folder of its own.
#pragma once

#include <sys/stat.h>

#include <string>

#include "cc_cdi/query_cdi_service.h"
#include "cdi_test_util.h"
#include "kvtest/kvtest.h"

namespace cdi_test {

class LuaBench : public Bench {
public:
    LuaBench() { ::chmod(dir.path().c_str(), 0755); }

    // Writes a module file (0644).
    void Module(const std::string& name, const std::string& code) {
        kvtest::WriteFile(dir.file(name), code);
        ::chmod(dir.file(name).c_str(), 0644);
    }

    // Registers the scheme through the registry with the Lua modules forced.
    void RegisterScheme(const std::string& scheme, const cc_cdi::ChannelMap& channels,
                        const std::vector<cc_cdi::Id>& units = {}, utils::PropertyMap reg = {}) {
        reg.SetValue("channels", channels);
        reg.SetValue("deviceType", cc_cdi::kDeviceTypeCamera);
        reg.SetValue("schemes", scheme);
        reg.SetValue("modulesPath", dir.path());
        reg.SetValue("forceUseCdiModules", true);
        if (!units.empty()) reg.SetValue("unitIds", units);
        reg.SetValue("factory", cc_cdi::ServiceFactory(&device_db::QueryCdiService));
        bus->Post("orv.cdi.srv.reg", reg, utils::mbus::MsgParams());
    }

    // The first reply once the command is served (not 404).
    Json::Value SendWhenServed(const Json::Value& cmd) {
        Json::Value reply;
        kvtest::WaitUntil(
            [&] {
                std::vector<Json::Value> r = Send(cmd, 1, std::chrono::milliseconds(1000));
                if (r.empty()) return false;
                reply = r[0];
                const Json::Value& a = reply["args"];
                return !a.isObject() || a["status"] != 404 || a.isMember("Reason");
            },
            std::chrono::seconds(30));
        return reply;
    }

    // The first reply, or null when none came.
    Json::Value One(const Json::Value& cmd) {
        const std::vector<Json::Value> r = Send(cmd);
        return r.empty() ? Json::Value() : r[0];
    }

    kvtest::TempDir dir;
};

}  // namespace cdi_test
