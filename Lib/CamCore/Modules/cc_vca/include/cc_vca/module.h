// One lite analytics processor on one camera stream: a worker and the
// factory of the processor proper. A new processor is made on every connect
// event of the stream and on every settings reset while one runs; a
// disconnect drops it.
//
// Threading: every public operation and both bus handlers (on the context
// "AnalyticsCtx") take the module's lock.
#pragma once

#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <cc_jsoncmd/CcMessages.h>
#include <utils/mbus/msgbus.h>
#include <utils/mbus/sbs_id.h>

#include "cc_vca/module_base.h"
#include "cc_vca/processor_factory.h"
#include "cc_vca/processor_worker.h"

namespace cc_vca {

class Module : public ModuleInternalBase {
public:
    Module(boost::shared_ptr<ProcessorWorkerBase> worker, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
           const ModuleSettings& settings, LiteFactoryFunc factory);
    ~Module() override;

    ModuleSettings GetSettings() override;
    bool ResetSettings(const Json::Value& streamSettings) override;
    void ProcessRequest(const Json::Value& request, Json::Value* reply) override;
    bool ProcessRequestGetBool(const Json::Value& request) override;
    bool ProcessRequestGetBinary(const Json::Value& request, std::vector<uint8_t>* output) override;
    bool Init() override;
    void StopAndDeinit() override;

    utils::mbus::HandlerResult OnStreamConnInfoMsg(const boost::shared_ptr<utils::mbus::Msg>& msg,
                                                   const cc_msg::StreamMeta& meta, bool connected);
    utils::mbus::HandlerResult OnDeviceInfoMsg(const boost::shared_ptr<utils::mbus::Msg>& msg,
                                               const cc_msg::StreamMeta& meta, const Json::Value& info);

private:
    boost::shared_ptr<ProcessorLiteBase> CreateProcessor(const ModuleSettings& settings);
    ProcessorLiteBase* GetProcessorUnlocked();
    // Stop the running processor, install the new one, start again.
    bool Swap(const boost::shared_ptr<ProcessorLiteBase>& processor);

    std::recursive_mutex lock_;
    boost::shared_ptr<ProcessorWorkerBase> worker_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::vector<utils::mbus::SbsId> subscriptions_;
    ModuleSettings settings_;
    LiteFactoryFunc factory_;
};

}  // namespace cc_vca
