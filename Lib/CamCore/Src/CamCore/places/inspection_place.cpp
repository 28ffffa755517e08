// The device-details commands in their place: made at every start (after
// the plug-in service), released at every stop.
#include <cc_cdi/inspection.h>

#include <stdexcept>

#include "CamCore/module_places.h"
#include "utils/legacy/ccdll_logger.h"
#include <orvlog/logger.h>

namespace CamCore {
namespace {

class InspectionPlace : public CoreModule {
public:
    bool Create(const CoreContext& ctx) override {
        try {
            executor_.reset(new cc_inspection::Executor(ctx.bus));
        } catch (const std::exception& e) {
            // The server runs on without the commands.
            ORV_LOG(ccdll, ::orvlog::Error) << "InspectionPlace::Create: device details: " << e.what();
        }
        return true;
    }
    void Stop(const CoreContext&) override { executor_.reset(); }

private:
    std::unique_ptr<cc_inspection::Executor> executor_;
};

const BuiltInModule kInspection(Place::kInspection, [](const CoreContext&) { return std::make_shared<InspectionPlace>(); });

}  // namespace
}  // namespace CamCore
