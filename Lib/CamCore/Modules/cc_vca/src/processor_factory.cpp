#include "cc_vca/processor_factory.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include <json/writer.h>

#include "cc_vca/frame_processors.h"
#include "vca_log.h"

namespace cc_vca {

namespace {

const char kFactoryTag[] = "processor_factory";

struct FactoryMaps {
    std::recursive_mutex mutex;
    std::map<std::string, LegacyFactoryFunc> legacy;
    std::map<std::string, LiteFactoryFunc> lite;
};

FactoryMaps& Maps() {
    static FactoryMaps maps;
    return maps;
}

[[noreturn]] void NotFound() { throw std::out_of_range("map::at:  key not found"); }

}  // namespace

LegacyFactoryFunc ProcessorFactory::GetLegacyFactoryByName(const std::string& name) {
    FactoryMaps& m = Maps();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    if (m.legacy.empty()) {
        m.legacy[frame_fwd::Processor::ClassNameStatic()] = &NewFromStreamSettings<frame_fwd::Processor>;
        m.legacy["frame_saver"] = &frame_saver::Processor::New;
        m.legacy["dummy"] = &NewFromStreamSettings<dummy::Processor>;
    }
    auto it = m.legacy.find(name);
    if (it == m.legacy.end()) NotFound();
    return it->second;
}

LiteFactoryFunc ProcessorFactory::GetLiteFactoryByName(const std::string& name) {
    FactoryMaps& m = Maps();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    auto it = m.lite.find(name);
    if (it == m.lite.end()) NotFound();
    return it->second;
}

void ProcessorFactory::RegisterLiteFactory(const std::string& name, LiteFactoryFunc factory) {
    FactoryMaps& m = Maps();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    if (factory)
        m.lite[name] = factory;
    else
        m.lite.erase(name);
}

boost::shared_ptr<ProcessorBase> ProcessorFactory::QueryFactoryFunc(const utils::StreamId& stream,
                                                                    const std::string& name,
                                                                    const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                                    const ModuleSettings& settings,
                                                                    const CoreAccess& core) {
    VCA_LOG(Trace, "QueryFactoryFunc", kFactoryTag) << "Querying '" << name << "'...";
    try {
        return GetLegacyFactoryByName(name)(stream, bus, settings, name, core);
    } catch (const std::exception& e) {
        VCA_LOG(Error, "QueryFactoryFunc", kFactoryTag) << "Failed to query '" << name << "': " << e.what();
    } catch (...) {
        VCA_LOG(Error, "QueryFactoryFunc", kFactoryTag) << "Failed to query '" << name << "': unknown exception";
    }
    return nullptr;
}

LiteFactoryFunc ProcessorFactory::QueryFactoryFunc(const std::string& name) {
    VCA_LOG(Trace, "QueryFactoryFunc", kFactoryTag) << "Querying '" << name << "'...";
    try {
        return GetLiteFactoryByName(name);
    } catch (const std::exception& e) {
        VCA_LOG(Error, "QueryFactoryFunc", kFactoryTag) << "Failed to query '" << name << "': " << e.what();
    } catch (...) {
        VCA_LOG(Error, "QueryFactoryFunc", kFactoryTag) << "Failed to query '" << name << "': unknown exception";
    }
    return nullptr;
}

AnalyticsCapabilities GetAnalyticsCapabilities() {
    AnalyticsCapabilities c;
    c.module_infos.push_back({2, ModuleInfo::kUnavailable});
    c.module_infos.push_back({1, ModuleInfo::kAvailable});
    c.module_infos.push_back({0, ModuleInfo::kAvailable});
    c.available = true;
    return c;
}

namespace dummy {

Processor::Processor(const utils::StreamId& stream, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                     const Json::Value& settings, const CoreAccess& core)
    : ProcessorImplBase(stream, bus, settings.isObject() ? settings["core"] : Json::Value(), core) {
    Json::FastWriter writer;
    VCA_LOG_T(Info, LogTag()) << "Created: settings='" << writer.write(settings) << "'";
    EnableToRun(true);
}

Processor::~Processor() { Shutdown(); }

void Processor::OnNewFrame(void*, int64_t timeMs) { VCA_LOG_T(Debug, LogTag()) << "OnNewFrame(): ts: " << timeMs; }

}  // namespace dummy
}  // namespace cc_vca
