// The plug-in's three exported query functions and its version value; every
// other symbol of the module stays hidden.
#include <boost/make_shared.hpp>

#include <server_plugins/ext_module_api.h>
#include <video_archive/rec_store_settings.h>

#include "dahua_bridge/archive.h"
#include "dahua_bridge/discovery.h"
#include "dahua_bridge/loggers.h"
#include "dahua_bridge/protocol.h"

KV_EXT_MODULE_EXPORT_VERSION();

#define DH_EXPORT extern "C" __attribute__((visibility("default")))

DH_EXPORT int run_dahua_bridge_protocol_query(const utils::PropertyMap&,
                                              boost::shared_ptr<device_db::Protocol>* out) {
    if (!out) return -1;
    try {
        *out = boost::make_shared<dahua_bridge::Protocol>();
        return 0;
    } catch (const std::exception& e) {
        DH_LOG(dahua_bridge, Error) << "run_dahua_bridge_protocol_query: " << e.what();
    }
    return -1;
}

DH_EXPORT int run_dahua_bridge_async_archive_query(const utils::PropertyMap& params,
                                                   boost::shared_ptr<video_arch2::AbstractRecStore>* out) {
    if (!out) return -1;
    try {
        if (dahua_sdk::GetDahuaSdkInstance().GetState() != 1) {
            DH_TAG_LOG(dahua_bridge_arch, Error, "dh_bridge_archive", "run_dahua_bridge_async_archive_query")
                << "Init sdk failed";
            return -1;
        }
        RecStoreSettings settings("", "", "", 0, 0, 0, 10, 100, 0, 0, 0, false, 60, 0, nullptr);
        ConvertPropMapToRss(params, &settings);
        auto store = boost::make_shared<dahua_bridge::AsyncDahuaBridgeRecStore>(settings);
        store->SetSelfWeakPtr(store);
        *out = store;
        return 0;
    } catch (const std::exception& e) {
        DH_TAG_LOG(dahua_bridge_arch, Error, "dh_bridge_archive", "run_dahua_bridge_async_archive_query")
            << "Create archive failed: " << e.what();
    }
    return -1;
}

DH_EXPORT int run_dahua_bridge_discovery_query(const utils::PropertyMap&,
                                               boost::shared_ptr<discovery::Discovery>* out) {
    if (!out) return -1;
    try {
        if (dahua_sdk::GetDahuaSdkInstance().GetState() != 1) {
            DH_LOG(discovery_dahua, Info) << "Init sdk failed";
            return -1;
        }
        *out = boost::make_shared<discovery::DahuaDiscovery>();
        return 0;
    } catch (const std::exception& e) {
        DH_LOG(discovery_dahua, Error) << "run_dahua_bridge_discovery_query: " << e.what();
    }
    return -1;
}
