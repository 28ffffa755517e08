// Analytics processors made by name: the legacy map ("frame_fwd",
// "frame_saver", "dummy") and the lite map, which is empty unless a lite
// processor registers itself; the capability list of the desktop program's
// analytics page; and the "dummy" test processor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "cc_vca/processor_impl_base.h"

namespace cc_vca {

class ProcessorLiteBase;

typedef boost::shared_ptr<ProcessorBase> (*LegacyFactoryFunc)(const utils::StreamId&,
                                                              const boost::shared_ptr<utils::mbus::MsgBus>&,
                                                              const ModuleSettings&, const std::string& name,
                                                              const CoreAccess&);
typedef boost::shared_ptr<ProcessorLiteBase> (*LiteFactoryFunc)(const utils::StreamId&, const ModuleSettings&);

// The factory function of a processor made from the camera's own settings
// alone: P(stream, bus, settings.stream_config, core).
template <class P>
boost::shared_ptr<ProcessorBase> NewFromStreamSettings(const utils::StreamId& stream,
                                                       const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                       const ModuleSettings& settings, const std::string&,
                                                       const CoreAccess& core) {
    return boost::shared_ptr<ProcessorBase>(new P(stream, bus, settings.stream_config, core));
}

class ProcessorFactory {
public:
    // Throw std::out_of_range for an unknown name.
    static LegacyFactoryFunc GetLegacyFactoryByName(const std::string& name);
    static LiteFactoryFunc GetLiteFactoryByName(const std::string& name);
    // Empty (or null) with an error line instead of throwing; a processor
    // whose constructor throws is reported the same way.
    static boost::shared_ptr<ProcessorBase> QueryFactoryFunc(const utils::StreamId& stream, const std::string& name,
                                                             const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                             const ModuleSettings& settings, const CoreAccess& core);
    static LiteFactoryFunc QueryFactoryFunc(const std::string& name);
    // Adds (or with null removes) a lite processor kind; the built-in kinds
    // are all legacy ones.
    static void RegisterLiteFactory(const std::string& name, LiteFactoryFunc factory);
};

struct ModuleInfo {
    enum LoadMode : int32_t { kAvailable = 0, kNotInstalled = 1, kUnavailable = 2 };
    int32_t type = 0;
    int32_t load_mode = kAvailable;
};

struct AnalyticsCapabilities {
    std::vector<ModuleInfo> module_infos;
    bool available = false;
};

AnalyticsCapabilities GetAnalyticsCapabilities();

namespace dummy {

// Logs each frame's time and nothing else.
class Processor : public ProcessorImplBase {
public:
    Processor(const utils::StreamId& stream, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
              const Json::Value& settings, const CoreAccess& core);
    ~Processor() override;
    int SupportedColorspaces() override { return -1; }
    int DefaultColorspace() override { return 16; }
    const char* ClassName() override { return "dummy"; }
    void OnNewFrame(void* picture, int64_t timeMs) override;
};

}  // namespace dummy
}  // namespace cc_vca
