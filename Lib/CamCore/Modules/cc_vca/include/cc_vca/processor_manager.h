// The registry of the server's analytics processors: at most one per camera
// stream and module name. It makes them when they are added, initialises
// them all when the core starts and stops them all when it stops, and keeps
// the settings each was added with for the analytics configuration routes.
//
// Threading: one recursive lock guards the registry and the settings
// tables; it is held across AddProcessor, InitAll and StopAndDeinitAll.
// ResetStreamProcessorSettings runs the processor's reset outside it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include <utils/entity_id.h>
#include <utils/mbus/msgbus.h>

#include "cc_vca/core_access.h"
#include "cc_vca/module_base.h"

namespace cc_vca {

class ProcessorManager {
public:
    // Throws std::runtime_error when the bus refuses the context "AnalyticsCtx"
    // or its connection-state group (cc_vca/analytics_context.h).
    ProcessorManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const CoreAccess& core);
    ~ProcessorManager();
    ProcessorManager(const ProcessorManager&) = delete;
    ProcessorManager& operator=(const ProcessorManager&) = delete;

    std::string LogTag() const { return "processor_manager"; }
    // True when added or when the settings disable the module; false (with
    // an error line naming camera and module) when nothing could be made.
    // Never throws: one bad camera never stops a start.
    bool AddProcessor(const utils::StreamId& stream, const std::string& name, const ModuleSettings& settings);
    boost::shared_ptr<ModuleInternalBase> GetProcessor(const utils::StreamId& stream, const std::string& name);
    boost::shared_ptr<ModuleInternalBase> FindProcessor(const utils::StreamId& stream, const std::string& name);
    std::vector<boost::shared_ptr<ModuleInternalBase>> GetAllProcessors();
    void InitAll();
    void StopAndDeinitAll();
    Json::Value GetGlobalProcessorSettings(const std::string& name) const;
    Json::Value GetStreamProcessorSettings(const std::string& name, const utils::StreamId& stream) const;
    // Hands the settings to the stream's processor of that name and keeps
    // them; false (nothing kept) when the processor refuses them. With no
    // such processor they are kept all the same: nothing runs to refuse them.
    bool ResetStreamProcessorSettings(const std::string& name, const utils::StreamId& stream,
                                      const Json::Value& settings);

private:
    mutable std::recursive_mutex lock_;
    std::map<utils::StreamId, std::map<std::string, boost::shared_ptr<ModuleInternalBase>>> registry_;
    std::map<std::string, Json::Value> global_;
    std::map<utils::StreamId, std::map<std::string, Json::Value>> streams_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    CoreAccess core_;
};

// The analytics part of the server information (unset stream) or of one
// stream's information: {"modules": {...}}.
Json::Value GetAnalyticsInfo(utils::StreamId stream, ProcessorManager* manager);

}  // namespace cc_vca
