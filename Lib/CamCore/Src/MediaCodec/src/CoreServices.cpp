#include "MediaCodec/CoreServices.h"

#include <atomic>

namespace cc_codec {

namespace {
std::atomic<CCodecLoader*> g_loader{nullptr};
std::atomic<cc_hwaccel::Manager*> g_manager{nullptr};
}  // namespace

void RegisterCoreServices(CCodecLoader* loader, cc_hwaccel::Manager* manager) {
    g_loader.store(loader);
    g_manager.store(manager);
}

CCodecLoader& CodecLoader() {
    static CCodecLoader own;
    CCodecLoader* registered = g_loader.load();
    return registered ? *registered : own;
}

cc_hwaccel::Manager* HwAccelManager() {
    return g_manager.load();
}

}  // namespace cc_codec
