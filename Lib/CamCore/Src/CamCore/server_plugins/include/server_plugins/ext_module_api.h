// What an external module exports, and how the core calls it.
//
// A module is a shared library in the modules folder. It exports the
// version value below and, for each object it offers, a query function with
// C linkage named "run_" + module + "_" + kind + "_query" (module: the name
// its callers spell, with "-" turned into "_"; kind: "protocol",
// "async_archive" or "discovery"). A query function fills *out with a new
// object that the caller then owns and returns 0, or returns the module's own
// failure code. The core calls query functions one at a time.
//
// A module built against another value of the version is refused.
#pragma once

#include <boost/shared_ptr.hpp>

#include "utils/property_map.h"

#define KV_EXT_MODULE_API_VERSION 1u
#define KV_EXT_MODULE_VERSION_SYMBOL "kv_ext_module_api_version"

// Put once into one source of a module.
#define KV_EXT_MODULE_EXPORT_VERSION() \
    extern "C" __attribute__((visibility("default"))) const unsigned kv_ext_module_api_version = KV_EXT_MODULE_API_VERSION

namespace device_db {
class Protocol;
}
namespace video_arch2 {
class AbstractRecStore;
}
namespace discovery {
class Discovery;
}

namespace ext_modules {

// The shape of every query function, for the object type T of its kind.
template <class T>
using QueryFunc = int (*)(const utils::PropertyMap& params, boost::shared_ptr<T>* out);

// The shapes of the three kinds.
typedef QueryFunc<device_db::Protocol> ProtocolQuery;             // "protocol"
typedef QueryFunc<video_arch2::AbstractRecStore> AsyncArchiveQuery;  // "async_archive"
typedef QueryFunc<discovery::Discovery> DiscoveryQuery;              // "discovery"

}  // namespace ext_modules
