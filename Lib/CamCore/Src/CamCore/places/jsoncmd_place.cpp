// The server information service, the cloud command processor and the file
// operations handler in their places. Each works while it exists.
#include <cc_jsoncmd/cc_info_service.h>
#include <cc_jsoncmd/cloud_processor.h>
#include <cc_jsoncmd/file_ops_handler.h>

#include "CamCore/module_places.h"
#include "module_holder.h"

namespace CamCore {
namespace {

const BuiltInModule kInfo(Place::kInfoService, [](const CoreContext& ctx) {
    return std::make_shared<Holder<cc_msg::CcInfoService>>(std::make_unique<cc_msg::CcInfoService>(ctx.bus));
});

const BuiltInModule kCloud(Place::kCloudCommands, [](const CoreContext& ctx) {
    cc_jsoncmd::CloudProcessor::Params params{ctx.cloudPacketLimit, ctx.cloudPacketLimit};
    return std::make_shared<Holder<cc_jsoncmd::CloudProcessor>>(
        std::make_unique<cc_jsoncmd::CloudProcessor>(ctx.bus, params));
});

const BuiltInModule kFileOps(Place::kFileOpsHandler, [](const CoreContext& ctx) {
    return std::make_shared<Holder<cc_jsoncmd::FileOpsHandler>>(
        std::make_unique<cc_jsoncmd::FileOpsHandler>(ctx.bus, ArchiveRoots(ctx)));
});

}  // namespace
}  // namespace CamCore
