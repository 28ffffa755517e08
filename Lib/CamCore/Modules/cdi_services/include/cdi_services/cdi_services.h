// The device services of this library register their factories in the
// device service registry when the library loads: the Lua device modules
// ("lua_module"), the plate lists ("isapi_anpr", "dahua_anpr", "dh_anpr"),
// access control ("isapi_acs", "dahua_acs", "dh_acs") and the devices of the
// device protocol ("kdsp", "kdsp_local").
#pragma once

#include <cstddef>

namespace cdi_services {

// The number of factories this library registered; calling it keeps the
// library linked into a program that names nothing else of it.
std::size_t RegisteredFactories();

}  // namespace cdi_services
