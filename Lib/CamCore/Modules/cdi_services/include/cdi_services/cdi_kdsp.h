// The device service of cameras and recorders that speak the device protocol
// (schemes "kdsp" and "kdsp_local"): one service a device, bound to the
// device's endpoint of the protocol client. Its bus handlers, commands and
// request answers all run as tasks on the endpoint's strand; no step waits
// for the device. Created through device_db::QueryKdspCdiService (the
// registry's "kdsp" and "kdsp_local" entries).
//
// The readers below are pure functions and may run on any thread.
#pragma once

#include <string>

#include <json/value.h>
#include <msgpack.hpp>

namespace cc_cdi {

// "streams/<index>/resolution", ".../fps", ".../codec": settings whose change
// restarts a video stream.
std::string GetStreamResolutionSName(unsigned index);
std::string GetStreamFpsSName(unsigned index);
std::string GetStreamCodecSName(unsigned index);

}  // namespace cc_cdi

namespace device_db {
namespace kdsp_cdi {

// The most targets a probe answer may describe.
constexpr unsigned kMaxProbeTargets = 256;
// The most bytes of user-list answers one listing gathers.
constexpr unsigned long kMaxUserListBytes = 1024ul * 1024;

// A MAC address from a "macs" element: bin as lower-case hex digits, str as
// it is, anything else the fallback.
std::string GetMac(const msgpack::object& value, const std::string& fallback);

// The "get_info" reply of a "system.get_info" answer: "vendor", "model",
// "fw_version", "serial_number", "mac_address" when not empty; null when none
// is. Throws msgpack::type_error for an answer that is not a map.
Json::Value ReadDeviceInfo(const msgpack::object& answer);

// The probe description of a "system.get_info" answer for the probe's args
// ("host", "port" ...): the args, "use_https", "inspection_protocol",
// "manufacturer", "model", "sn", "mac" and one channel a target with its
// device-protocol URLs. Throws std::exception for an answer it cannot read
// (not a map, too deep, more than kMaxProbeTargets targets).
Json::Value DescribeProbeAnswer(const Json::Value& probeArgs, const msgpack::object& answer);

}  // namespace kdsp_cdi
}  // namespace device_db
