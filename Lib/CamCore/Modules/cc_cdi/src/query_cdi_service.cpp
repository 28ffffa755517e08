#include "cc_cdi/query_cdi_service.h"

#include <cassert>
#include <cctype>
#include <mutex>

#include <device_db/logger.h>

#include "cc_cdi/service.h"
#include "cc_cdi/types.h"

#define QUERY_LOG(sev) ORV_LOG(device_db, ::orvlog::sev) << "QueryCdiService: "

namespace device_db {

const char* ErrorCodeToString(Error_t error) {
    switch (error) {
    case kNoErrors:
        return "no errors";
    case kQueryDeviceFailed:
        return "query device failed";
    case kDeviceNotFound:
        return "device not found";
    case kDeviceConfigFailed:
        return "device configuration failed";
    default:
        return "unknown error";
    }
}

namespace impl {

namespace {
ServiceFactory* g_db[FactoryDatabase::DB_SIZE_MAX];
std::size_t g_dbSize = 0;
}  // namespace

void FactoryDatabase::RegisterFactory(ServiceFactory* factory) {
    assert((g_dbSize < DB_SIZE_MAX) && "too many factories");
    g_db[g_dbSize++] = factory;
}

ServiceFactory* FactoryDatabase::Find(boost::string_view name) {
    for (std::size_t i = 0; i < g_dbSize; ++i)
        if (g_db[i]->GetName() == name) return g_db[i];
    return nullptr;
}

ServiceFactory* FactoryDatabase::FindLast(boost::string_view name) {
    for (std::size_t i = g_dbSize; i > 0; --i)
        if (g_db[i - 1]->GetName() == name) return g_db[i - 1];
    return nullptr;
}

std::size_t FactoryDatabase::Size() { return g_dbSize; }

FunctionFactory::FunctionFactory(const char* name, Function function) : name_(name), function_(function) {
    FactoryDatabase::RegisterFactory(this);
}

}  // namespace impl

namespace {

std::mutex g_providerMutex;
ModulesSettingsProvider& Provider() {
    static ModulesSettingsProvider* provider = new ModulesSettingsProvider;
    return *provider;
}

// Scheme names are plain words: anything else is refused before a lookup.
bool IsSchemeName(const std::string& scheme) {
    for (char c : scheme)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return !scheme.empty();
}

// The registry's own table, index 0 first; the libraries of the other
// services add theirs when they load (cdi_services).
const impl::FunctionFactory kOnvif("onvif", &QueryOnvifCdiService);
const impl::FunctionFactory kOnvifRelayOutputs("onvif_relay_outputs", &QueryOnvifRelayOutputsCdiService);
const impl::FunctionFactory kKdsp("kdsp", &QueryKdspCdiService);
const impl::FunctionFactory kKdspLocal("kdsp_local", &QueryKdspCdiService);

}  // namespace

void SetModulesSettingsProvider(const ModulesSettingsProvider& provider) {
    std::lock_guard<std::mutex> lock(g_providerMutex);
    Provider() = provider;
}

boost::shared_ptr<cc_cdi::Service> QueryCdiService(const utils::PropertyMap& settings) {
    std::string scheme;
    settings.GetValue(cc_cdi::keys::kSchemes, &scheme);
    if (scheme.empty()) {
        QUERY_LOG(Error) << "Got empty scheme";
        return {};
    }
    if (!IsSchemeName(scheme)) {
        QUERY_LOG(Error) << "Got invalid scheme '" << cc_cdi::MaskedText(Json::Value(scheme)) << "'";
        return {};
    }
    try {
        Error_t error = kNoErrors;
        bool force = false;
        settings.GetValue(cc_cdi::keys::kForceUseCdiModules, &force);
        ModulesSettingsProvider provider;
        {
            std::lock_guard<std::mutex> lock(g_providerMutex);
            provider = Provider();
        }
        bool useModules = false;
        std::string modulesPath;
        const bool facade = !provider.empty() && provider(&useModules, &modulesPath);
        if (force || (facade && useModules)) {
            utils::PropertyMap copy(settings);
            if (facade && !copy.HasValue(cc_cdi::keys::kModulesPath))
                copy.SetValue(cc_cdi::keys::kModulesPath, modulesPath);
            boost::shared_ptr<cc_cdi::Service> service;
            if (impl::ServiceFactory* lua = impl::FactoryDatabase::Find("lua_module"))
                service = lua->Query(copy, &error);
            else
                error = kDeviceNotFound;
            if (service) return service;
        }
        QUERY_LOG(Info) << "No loadable cdi service for scheme " << scheme << " (code " << error
                        << "). Searching for the local cdi service";
        error = kNoErrors;
        boost::shared_ptr<cc_cdi::Service> service;
        if (impl::ServiceFactory* factory = impl::FactoryDatabase::Find(scheme))
            service = factory->Query(settings, &error);
        else
            error = kDeviceNotFound;
        if (!service) QUERY_LOG(Error) << "No local cdi service for scheme " << scheme << " (code " << error << ")";
        return service;
    } catch (const std::exception& e) {
        QUERY_LOG(Error) << "[" << scheme << "]:" << e.what();
    } catch (...) {
        QUERY_LOG(Error) << "[" << scheme << "]: unknown exception";
    }
    return {};
}

}  // namespace device_db
