// The device service registry: a fixed, process-wide table of factories by
// URL scheme, filled during static initialisation and read-only afterwards.
// QueryCdiService turns a registration record into a service: the Lua device
// module of the scheme first (when the modules are on or forced), then the
// scheme's own factory. It never throws and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>

#include "utils/property_map.h"

namespace cc_cdi {
class Service;
}

namespace device_db {

typedef std::int32_t Error_t;
enum : Error_t {
    kNoErrors = 0,
    kQueryDeviceFailed = 1,
    kDeviceNotFound = 2,
    kDeviceConfigFailed = 3,
};
const char* ErrorCodeToString(Error_t error);

namespace impl {

template <class Product>
class AbstractFactory {
public:
    virtual ~AbstractFactory() = default;
    virtual boost::string_view GetName() const = 0;
    virtual Product Query(const utils::PropertyMap& settings, Error_t* error) = 0;
};

typedef boost::shared_ptr<cc_cdi::Service> ServicePtr;
typedef AbstractFactory<ServicePtr> ServiceFactory;

// The table of service factories (1024 entries at most, never freed).
class FactoryDatabase {
public:
    static const std::size_t DB_SIZE_MAX = 1024;
    static void RegisterFactory(ServiceFactory* factory);
    // The first factory of the name (exact bytes), or null.
    static ServiceFactory* Find(boost::string_view name);
    // The last factory of the name, or null.
    static ServiceFactory* FindLast(boost::string_view name);
    static std::size_t Size();
};

// A factory of one scheme forwarding to a creation function; a static object
// of it registers itself.
class FunctionFactory : public ServiceFactory {
public:
    typedef ServicePtr (*Function)(const utils::PropertyMap&, Error_t*);
    FunctionFactory(const char* name, Function function);
    boost::string_view GetName() const override { return name_; }
    ServicePtr Query(const utils::PropertyMap& settings, Error_t* error) override {
        return function_(settings, error);
    }

private:
    const char* name_;
    Function function_;
};

}  // namespace impl

// Where the Lua device modules are: a provider that answers false when no
// core facade is installed, else fills the switch and the folder.
typedef boost::function<bool(bool* useModules, std::string* modulesPath)> ModulesSettingsProvider;
void SetModulesSettingsProvider(const ModulesSettingsProvider& provider);

boost::shared_ptr<cc_cdi::Service> QueryCdiService(const utils::PropertyMap& settings);

// Creation functions of the registry's entries (the Lua, plate-list and
// access-control ones are in cdi_services).
boost::shared_ptr<cc_cdi::Service> QueryOnvifCdiService(const utils::PropertyMap&, Error_t*);
boost::shared_ptr<cc_cdi::Service> QueryOnvifRelayOutputsCdiService(const utils::PropertyMap&, Error_t*);
boost::shared_ptr<cc_cdi::Service> QueryLuaCdiService(const utils::PropertyMap&, Error_t*);
boost::shared_ptr<cc_cdi::Service> QueryKdspCdiService(const utils::PropertyMap&, Error_t*);
boost::shared_ptr<cc_cdi::Service> QueryHikvisionAnprCdiService(const utils::PropertyMap&, Error_t*);
boost::shared_ptr<cc_cdi::Service> QueryDahuaAnprCdiService(const utils::PropertyMap&, Error_t*);
boost::shared_ptr<cc_cdi::Service> QueryHikvisionAcsCdiService(const utils::PropertyMap&, Error_t*);
boost::shared_ptr<cc_cdi::Service> QueryDahuaAcsCdiService(const utils::PropertyMap&, Error_t*);

}  // namespace device_db
