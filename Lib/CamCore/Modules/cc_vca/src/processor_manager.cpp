#include "cc_vca/processor_manager.h"

#include <stdexcept>

#include "cc_vca/analytics_context.h"
#include "cc_vca/module.h"
#include "cc_vca/processor_factory.h"
#include "cc_vca/processor_worker.h"
#include "vca_log.h"

namespace cc_vca {

namespace {
const char kPmTag[] = "processor_manager";
#define PM_LOG(sev) ORV_LOG(ccdll_analyt, ::orvlog::sev) << "<" << kPmTag << "> "
}  // namespace

ProcessorManager::ProcessorManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const CoreAccess& core)
    : bus_(bus), core_(core) {
    // A core made again on the same bus finds its context still there.
    if (!RegisterAnalyticsContext(bus_)) throw std::runtime_error("Failed to register context AnalyticsCtx");
    VCA_LOG(Trace, "ProcessorManager", kPmTag) << "Constructed";
}

ProcessorManager::~ProcessorManager() { VCA_LOG(Trace, "~ProcessorManager", kPmTag) << "Destructed"; }

bool ProcessorManager::AddProcessor(const utils::StreamId& stream, const std::string& name,
                                    const ModuleSettings& settings) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (FindProcessor(stream, name))
        PM_LOG(Debug) << "Replacing existing AnalyticsProcessor: " << stream << ", processorName='" << name << "'";
    const Json::Value& config = settings.stream_config;
    if (!config.isNull() && !config.isObject()) {
        PM_LOG(Error) << "Failed to create AnalyticsProcessor: " << stream << ", processorName='" << name
                      << "': the settings must be an object";
        return false;
    }
    const Json::Value& enabled = config["enabled"];
    if (!enabled.isNull() && !enabled.isBool()) {
        PM_LOG(Error) << "Failed to create AnalyticsProcessor: " << stream << ", processorName='" << name
                      << "': \"enabled\" must be true or false";
        return false;
    }
    if (enabled.isBool() && !enabled.asBool()) {
        PM_LOG(Debug) << "AnalyticsProcessor is disabled: " << stream << ", processorName='" << name << "'";
        return true;
    }
    boost::shared_ptr<ModuleInternalBase> processor;
    try {
        if (LiteFactoryFunc factory = ProcessorFactory::QueryFactoryFunc(name)) {
            boost::shared_ptr<ProcessorWorkerBase> worker(new ProcessorWorker(stream, config["core"], core_));
            processor.reset(new Module(worker, bus_, settings, factory));
        } else {
            PM_LOG(Debug) << "Failed to create processor `" << name << "', falling back to legacy implementation...";
            processor = ProcessorFactory::QueryFactoryFunc(stream, name, bus_, settings, core_);
        }
    } catch (const std::exception& e) {
        PM_LOG(Error) << "Failed to create AnalyticsProcessor: " << stream << ", processorName='" << name
                      << "': " << e.what();
        return false;
    } catch (...) {
        PM_LOG(Error) << "Failed to create AnalyticsProcessor: " << stream << ", processorName='" << name
                      << "': unknown exception";
        return false;
    }
    if (!processor) {
        PM_LOG(Error) << "Failed to create AnalyticsProcessor: " << stream << ", processorName='" << name << "'";
        return false;
    }
    registry_[stream][name] = processor;
    global_[name] = settings.global_config;
    streams_[stream][name] = settings.stream_config;
    PM_LOG(Debug) << "Added processor: " << name << ", global config:\n"
                  << settings.global_config.toStyledString() << ", stream config:\n"
                  << settings.stream_config.toStyledString();
    return true;
}

boost::shared_ptr<ModuleInternalBase> ProcessorManager::FindProcessor(const utils::StreamId& stream,
                                                                      const std::string& name) {
    auto s = registry_.find(stream);
    if (s == registry_.end()) return nullptr;
    auto p = s->second.find(name);
    return p == s->second.end() ? nullptr : p->second;
}

boost::shared_ptr<ModuleInternalBase> ProcessorManager::GetProcessor(const utils::StreamId& stream,
                                                                     const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return FindProcessor(stream, name);
}

std::vector<boost::shared_ptr<ModuleInternalBase>> ProcessorManager::GetAllProcessors() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    std::vector<boost::shared_ptr<ModuleInternalBase>> out;
    for (const auto& s : registry_)
        for (const auto& p : s.second) out.push_back(p.second);
    return out;
}

void ProcessorManager::InitAll() {
    PM_LOG(Debug) << "Init() begin...";
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (const auto& s : registry_) {
        for (const auto& p : s.second) {
            if (!p.second->Init())
                PM_LOG(Error) << "Init(): failed to init processor, " << s.first << ", name=" << p.first;
        }
    }
    PM_LOG(Debug) << "Init() success!";
}

void ProcessorManager::StopAndDeinitAll() {
    PM_LOG(Debug) << "StopAll() begin...";
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Every processor is told to end before any is waited for: their frame
    // threads end together, not each after the one before.
    for (const auto& s : registry_)
        for (const auto& p : s.second) p.second->BeginStop();
    for (const auto& s : registry_)
        for (const auto& p : s.second) p.second->StopAndDeinit();
    PM_LOG(Debug) << "StopAll() success!";
}

Json::Value ProcessorManager::GetGlobalProcessorSettings(const std::string& name) const {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto it = global_.find(name);
    if (it != global_.end()) return it->second;
    PM_LOG(Warning) << "no settings for '" << name << "' processor";
    return Json::Value();
}

Json::Value ProcessorManager::GetStreamProcessorSettings(const std::string& name,
                                                         const utils::StreamId& stream) const {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto s = streams_.find(stream);
    if (s != streams_.end()) {
        auto it = s->second.find(name);
        if (it != s->second.end()) {
            PM_LOG(Debug) << "Found config for module '" << name << "' with " << stream;
            return it->second;
        }
    }
    PM_LOG(Warning) << "settings for processor '" << name << "' for " << stream << " not found";
    return Json::Value();
}

bool ProcessorManager::ResetStreamProcessorSettings(const std::string& name, const utils::StreamId& stream,
                                                    const Json::Value& settings) {
    if (name.empty()) return false;
    boost::shared_ptr<ModuleInternalBase> processor = GetProcessor(stream, name);
    if (!processor) {
        // Nothing runs that could refuse them: kept for the camera all the same.
        PM_LOG(Info) << "No analytics processor '" << name << "' runs for " << stream << "; its settings are kept";
    } else if (!processor->ResetSettings(settings)) {
        return false;
    }
    PM_LOG(Debug) << "Updating config for module '" << name << "' for " << stream;
    std::lock_guard<std::recursive_mutex> lock(lock_);
    streams_[stream][name] = settings;
    return true;
}

Json::Value GetAnalyticsInfo(utils::StreamId stream, ProcessorManager* manager) {
    Json::Value all(Json::objectValue);
    all["faces"]["tevian"]["version"] = Json::Value();
    all["face_private"]["face_private"]["version"] = Json::Value();
    all["tampering"]["tampering"]["version"] = Json::Value();
    Json::Value out(Json::objectValue);
    if (!stream.IsValid()) {
        out["modules"] = all;
        return out;
    }
    Json::Value modules(Json::objectValue);
    if (manager)
        for (const std::string& name : all.getMemberNames())
            if (manager->GetProcessor(stream, name)) modules[name] = all[name];
    out["modules"] = modules;
    return out;
}

}  // namespace cc_vca
