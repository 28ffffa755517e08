#include "CamCore/module_places.h"

#include <map>
#include <mutex>

namespace CamCore {
namespace {

struct Registry {
    std::mutex mutex;
    ModuleFactory factories[static_cast<int>(Place::kCount)];
    ModuleFactory builtIn[static_cast<int>(Place::kCount)];
    bool suppressBuiltIn = false;
    std::multimap<int, std::function<void()>> endStops;
};

Registry& GetRegistry() {
    static Registry* registry = new Registry;  // outlives every facade
    return *registry;
}

}  // namespace

std::vector<std::string> ArchiveRoots(const CoreContext& ctx) {
    std::vector<std::string> roots;
    if (ctx.settings)
        for (const ArchiveSettings& a : ctx.settings->archives)
            if (!a.path.empty()) roots.push_back(a.path);
    return roots;
}

const char* PlaceName(Place place) {
    static const char* const kNames[] = {
        "device protocol", "discovery session", "cloud session", "event storage", "message accounter",
        "external modules", "HTTP server", "archive manager", "stream pools", "raw-stream encoder control",
        "network kernel", "device command manager", "analytics", "archive recording", "archive monitoring",
        "inspection", "discovery commands", "channel manager", "HTTP proxy handler", "file proxy handler",
        "file operations handler", "system monitor", "system monitor log", "cloud command processor",
        "media streams", "source manager", "stream watch", "sound detection", "scheduler", "benchmark",
        "motion detectors", "stream sniffers", "hardware acceleration", "PTZ", "info service"};
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(Place::kCount), "one name per place");
    const int i = static_cast<int>(place);
    return i >= 0 && i < static_cast<int>(Place::kCount) ? kNames[i] : "unknown";
}

void RegisterModule(Place place, const ModuleFactory& factory) {
    const int i = static_cast<int>(place);
    if (i < 0 || i >= static_cast<int>(Place::kCount)) return;
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.factories[i] = factory;
}

ModuleFactory GetModuleFactory(Place place) {
    const int i = static_cast<int>(place);
    if (i < 0 || i >= static_cast<int>(Place::kCount)) return {};
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.factories[i]) return r.factories[i];
    return r.suppressBuiltIn ? ModuleFactory() : r.builtIn[i];
}

BuiltInModule::BuiltInModule(Place place, const ModuleFactory& factory) {
    const int i = static_cast<int>(place);
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.builtIn[i] = factory;
}

AtCoreEnd::AtCoreEnd(int order, const std::function<void()>& stop) {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.endStops.emplace(order, stop);
}

void RunCoreEndStops() {
    std::multimap<int, std::function<void()>> stops;
    {
        Registry& r = GetRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        stops = r.endStops;
    }
    for (auto& s : stops) s.second();
}

void ClearModules(bool withBuiltIn) {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (ModuleFactory& f : r.factories) f = nullptr;
    r.suppressBuiltIn = withBuiltIn;
}


}  // namespace CamCore
