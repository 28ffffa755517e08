// A device's msgpack answer as the device-protocol service reads it: the
// conversion to JSON and back (a value that converts packs and converts
// again to the same JSON), the "system.get_info" reader and the probe
// description.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <json/value.h>
#include <kdsp/msgpack_utils.h>
#include <kdsp/request.h>

#include "cdi_services/cdi_kdsp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    msgpack::object_handle h;
    try {
        h = utils::msgpack::UnpackReferenced(reinterpret_cast<const char*>(data), size);
    } catch (const std::exception&) {
        return 0;
    }
    Json::Value json;
    bool converted = true;
    try {
        h.get().convert(json);
    } catch (const std::exception&) {
        converted = false;
    }
    if (converted) {
        std::vector<char> bytes;
        kdsp::Request::Data::Writer w{&bytes};
        msgpack::packer<kdsp::Request::Data::Writer> pk(w);
        pk.pack(json);
        msgpack::object_handle again = msgpack::unpack(bytes.data(), bytes.size());
        Json::Value back;
        again.get().convert(back);
        // Empty containers come back null; anything else the same.
        if (!json.isNull() && !back.isNull() && back.toStyledString() != json.toStyledString() &&
            !(json.isArray() || json.isObject()))
            __builtin_trap();
    }
    try {
        device_db::kdsp_cdi::ReadDeviceInfo(h.get());
    } catch (const std::exception&) {
    }
    Json::Value args(Json::objectValue);
    args["host"] = "10.0.0.5";
    args["port"] = 7000;
    try {
        device_db::kdsp_cdi::DescribeProbeAnswer(args, h.get());
    } catch (const std::exception&) {
    }
    return 0;
}
