// The interface every analytics processor is held through, whatever its
// kind (a lite module around a worker, or a legacy processor), and the
// settings record handed in with it.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>

namespace cc_vca {

// One processor's settings on one stream, exactly as they were handed in:
// nothing merges the two values into each other.
struct ModuleSettings {
    Json::Value stream_config;  // this stream's settings of the processor
    Json::Value global_config;  // the processor type's settings for every stream
};

class ModuleBase {
public:
    virtual ~ModuleBase() = default;
    virtual ModuleSettings GetSettings() = 0;
    virtual bool ResetSettings(const Json::Value& streamSettings) = 0;
    virtual void ProcessRequest(const Json::Value& request, Json::Value* reply) = 0;
    virtual bool ProcessRequestGetBool(const Json::Value& request) = 0;
    virtual bool ProcessRequestGetBinary(const Json::Value& request, std::vector<uint8_t>* output) = 0;
};

class ModuleInternalBase : public ModuleBase {
public:
    // Prepares the processor for its stream (stream choice, subscriptions).
    virtual bool Init() = 0;
    // Ends the subscriptions and the processing.
    virtual void StopAndDeinit() = 0;
    // Ends the subscriptions and tells the processing to end, without
    // waiting for it; StopAndDeinit follows and waits. Lets the caller of
    // many stops have their threads end together.
    virtual void BeginStop() {}
};

}  // namespace cc_vca
