// Creation functions of the registry entries whose services this build does
// not have yet: each answers "device not found" and says so once.
#include <atomic>

#include <device_db/logger.h>

#include "cc_cdi/query_cdi_service.h"
#include "cc_cdi/service.h"

namespace device_db {

namespace {

boost::shared_ptr<cc_cdi::Service> NotBuilt(std::atomic<bool>& said, const char* what, Error_t* error) {
    if (error) *error = kDeviceNotFound;
    if (!said.exchange(true))
        ORV_LOG(device_db, ::orvlog::Warning) << what << ": no such device service in this build";
    return {};
}

}  // namespace

#define KV_PENDING_SERVICE(fn)                                                          \
    boost::shared_ptr<cc_cdi::Service> fn(const utils::PropertyMap&, Error_t* error) {  \
        static std::atomic<bool> said{false};                                           \
        return NotBuilt(said, #fn, error);                                              \
    }

// The device-protocol service lives in the device-services library, which
// registers "kdsp" factories of its own when it loads: the registry's entries
// hand the registration on to the last one registered.
boost::shared_ptr<cc_cdi::Service> QueryKdspCdiService(const utils::PropertyMap& settings, Error_t* error) {
    impl::ServiceFactory* library = impl::FactoryDatabase::FindLast("kdsp");
    if (library && library != impl::FactoryDatabase::Find("kdsp")) return library->Query(settings, error);
    static std::atomic<bool> said{false};
    return NotBuilt(said, "QueryKdspCdiService", error);
}

#undef KV_PENDING_SERVICE

}  // namespace device_db
