#include "analytics/AnalyticsGeneral.h"

#include "startup/Log.h"

namespace {

const char* ModuleTypeName(int32_t type) {
    switch (type) {
    case 1: return "frame_saver";
    case 3: return "tampering_detector";
    case 4: return "camera_tampering";
    case 5: return "vl_face_best_shot";
    default: return nullptr;
    }
}

}  // namespace

AvailableAnalytics GetAvailableAnalytics(const cc_vca::AnalyticsCapabilities& caps) {
    AvailableAnalytics out;
    if (!caps.available) return out;
    for (const cc_vca::ModuleInfo& module : caps.module_infos) {
        if (module.type == 2) {
            out.emplace_back(QStringLiteral("faces"), static_cast<cc_vca::ModuleInfo::LoadMode>(module.load_mode));
        } else if (const char* name = ModuleTypeName(module.type)) {
            QNORVIK_LOG(Info) << "Analytics module [" << name << "] is not supported in the GUI yet!";
        } else {
            QNORVIK_LOG(Info) << "Unknown analytics module type: " << module.type;
        }
    }
    return out;
}

bool AnalyticsGeneral::HaveAnyAnalytics() { return !GetAvailableAnalytics(cc_vca::GetAnalyticsCapabilities()).empty(); }
