#include "video_archive/video_arch2.h"

#include <exception>
#include <map>
#include <memory>
#include <mutex>

#include <utils/logging.h>

#include "creators.h"
#include "video_archive/logging.h"

ORV_LOG_DEFINE_LOGGER(RecStore)
ORV_LOG_DEFINE_LOGGER(archive)

namespace video_arch2 {
namespace {

typedef std::map<std::string, RecStoreCreator> KindMap;

std::mutex g_kindsMutex;
std::unique_ptr<const KindMap> g_kinds;

// Built once; a failure leaves it unbuilt so that the next call tries again.
const KindMap& Kinds() {
    std::lock_guard<std::mutex> lock(g_kindsMutex);
    if (!g_kinds) {
        std::unique_ptr<KindMap> kinds(new KindMap);
        (*kinds)["async-sqlite"] = &async_sqlite::CreateRecStore;
        (*kinds)["isapi"] = &isapi::CreateRecStore;
        (*kinds)["dahua"] = &dahua::CreateRecStore;
        (*kinds)["onvif"] = &onvif::CreateRecStore;
        (*kinds)["kdsp"] = &kdsp_arch::CreateRecStore;
        (*kinds)["kdsp-local"] = &kdsp_arch::CreateRecStore;
        (*kinds)["uniview"] = &uniview::CreateRecStore;
        (*kinds)["lapi"] = &uniview::CreateRecStore;
        g_kinds.reset(kinds.release());
    }
    return *g_kinds;
}

}  // namespace

namespace details {

RecStoreCreator FindRecStoreCreator(const std::string& kind) {
    const KindMap& kinds = Kinds();
    KindMap::const_iterator it = kinds.find(kind);
    return it == kinds.end() ? nullptr : it->second;
}

}  // namespace details

boost::shared_ptr<AbstractRecStore> CreateRecStoreInstance(const std::string& kind, const RecStoreSettings& settings,
                                                           int* err) {
    try {
        RecStoreCreator creator = details::FindRecStoreCreator(kind);
        if (!creator) {
            if (err) *err = kNotImplemented;
            return boost::shared_ptr<AbstractRecStore>();
        }
        return creator(settings, err);
    } catch (const std::exception& e) {
        UTILS_LOG_ERROR("create_arch") << "Caught an exception: " << e.what();
        if (err) *err = kFailed;
        return boost::shared_ptr<AbstractRecStore>();
    }
}

}  // namespace video_arch2
