// The global Lua table "cc" that Lua code running in the server sees (device
// modules, Lua plug-ins, the active configuration): motion detectors of the
// running core, a camera's stored configuration, probing a device, attaching
// the server to an account, and a read-only view of the core's JSON storage
// whose credentials show "***".
//
// The registrations lock the script library registry and may come from any
// thread, in either order and repeatedly; every Lua state opened afterwards
// gets the table. The functions run on the thread of the state that calls
// them; "probe" blocks it until probing has ended.
#pragma once

#include <string>

#include <functional>

#include <boost/weak_ptr.hpp>
#include <json/value.h>

namespace utils {
class JsonPersistentStorage;
}

namespace cc_lua {

// (file path, e-mail, server name, interface, personalization time, extra
// data, serial number, serial format, API URL, HTTP proxy URL, device id,
// configuration in and out).
typedef std::function<int(const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&, const std::string&, const std::string&, Json::Value*)>
    AccountAttach;
// (interface, personalization time, extra data, serial number, serial format,
// API URL, HTTP proxy URL, device id, configuration in and out, snapshot URL,
// downscale, auto-binarization).
typedef std::function<int(const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&, const std::string&, const std::string&, const std::string&,
                            Json::Value*, const std::string&, int, bool)>
    HybridAttach;
// (vendor, serial number, serial format) -> extra device data.
typedef std::function<std::string(const std::string&, const std::string&, const std::string&)> ExtraData;

// "attach" (raising "attach: not in this build" when its callbacks are
// empty), "storage" and "probe", and the edition flags.
void RegisterCommonLuaFuncs(const boost::weak_ptr<utils::JsonPersistentStorage>& storage,
                            const AccountAttach& accountAttach, const HybridAttach& hybridAttach,
                            const ExtraData& extraData);
// The motion-detector functions and "get_camera_info" of the installed core;
// without one they raise a Lua error.
void RegisterSystemLuaFuncs();

}  // namespace cc_lua
