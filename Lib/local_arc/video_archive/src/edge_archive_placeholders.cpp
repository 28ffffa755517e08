// The edge-archive kinds (recordings kept on cameras and NVRs) plug in here.
// Until their module is part of the build each creator says so once in the
// log and answers "not implemented".
#include <atomic>

#include "creators.h"
#include "video_archive/logging.h"

namespace {

boost::shared_ptr<video_arch2::AbstractRecStore> NoEdgeArchive(const char* kind, std::atomic<bool>* logged,
                                                               int* err) {
    if (!logged->exchange(true))
        ORV_LOG_WARNING(archive) << "<create_arch> CreateRecStore: no module for the archive kind \"" << kind
                                 << "\" in this build";
    if (err) *err = video_arch2::kNotImplemented;
    return boost::shared_ptr<video_arch2::AbstractRecStore>();
}

}  // namespace

#define KV_EDGE_PLACEHOLDER(ns, kind)                                                                   \
    namespace ns {                                                                                      \
    boost::shared_ptr<video_arch2::AbstractRecStore> CreateRecStore(const RecStoreSettings&, int* err) { \
        static std::atomic<bool> logged(false);                                                         \
        return NoEdgeArchive(kind, &logged, err);                                                       \
    }                                                                                                   \
    }

KV_EDGE_PLACEHOLDER(onvif, "onvif")
KV_EDGE_PLACEHOLDER(kdsp_arch, "kdsp")
