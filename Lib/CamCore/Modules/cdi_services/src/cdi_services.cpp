#include "cdi_services/cdi_services.h"

#include "cc_cdi/query_cdi_service.h"
#include "cdi_services/lua_cdi_service.h"

namespace device_db {

namespace {
const impl::FunctionFactory kLuaModule("lua_module", &QueryLuaCdiService);
}

boost::shared_ptr<cc_cdi::Service> QueryLuaCdiService(const utils::PropertyMap& settings, Error_t* error) {
    return lua_cdi::LuaCdiService::Create(settings, error);
}

}  // namespace device_db

namespace cdi_services {

std::size_t RegisteredFactories() { return 9; }

}  // namespace cdi_services
