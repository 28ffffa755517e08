// A module for the manager's tests: every query function reports the code
// it was built with, so a test sees which module answered.
#include <boost/shared_ptr.hpp>

#include "server_plugins/ext_module_api.h"

#ifndef KV_PROBE_VERSION
#define KV_PROBE_VERSION KV_EXT_MODULE_API_VERSION
#endif

extern "C" __attribute__((visibility("default"))) const unsigned kv_ext_module_api_version = KV_PROBE_VERSION;

namespace {
struct Answer {
    int code;
};
}  // namespace

#define KV_PROBE_QUERY(name)                                                                      \
    extern "C" __attribute__((visibility("default"))) int name(const utils::PropertyMap& params, \
                                                              boost::shared_ptr<int>* out) {      \
        out->reset(new int(KV_PROBE_CODE + static_cast<int>(params.HasValue("plus_one"))));      \
        return KV_PROBE_CODE;                                                                     \
    }

KV_PROBE_QUERY(run_shared_probe_query)
KV_PROBE_QUERY(KV_PROBE_OWN_NAME)
