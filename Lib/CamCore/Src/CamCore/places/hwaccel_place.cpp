// The hardware acceleration manager and the codec loader in their place.
// While the place holds them, the codec helpers find them through the core
// services registration.
#include <MediaCodec/CoreServices.h>
#include <hwaccel/benchmark.h>
#include <hwaccel/limits.h>
#include <hwaccel/manager.h>

#include "CamCore/module_places.h"

namespace CamCore {
namespace {

class HwAccelPlace : public CoreModule, public HwAccelService {
public:
    HwAccelPlace() { cc_codec::RegisterCoreServices(&loader_, &manager_); }
    ~HwAccelPlace() override { cc_codec::RegisterCoreServices(nullptr, nullptr); }

    void SetCapabilities(const HwAccelLimits& limits) override { manager_.SetCapabilities(limits); }
    void SetCodecHwAccelMap(const std::map<int, std::vector<std::string>>& map) override {
        cc_hwaccel::CodecHwAccelMap m(map.begin(), map.end());
        manager_.SetCodecHwAccelMap(m);
    }
    bool AddDec(const utils::StreamId& camera, const std::string& name) override { return manager_.AddDec(camera, name); }
    bool AddEnc(const utils::StreamId& camera, const std::string& name) override { return manager_.AddEnc(camera, name); }

private:
    CCodecLoader loader_;
    cc_hwaccel::Manager manager_;
};

const BuiltInModule kHwAccel(Place::kHwAccel,
                             [](const CoreContext&) { return std::make_shared<HwAccelPlace>(); });

}  // namespace

bool ExtractHwAccelLimits(const Json::Value& root, HwAccelLimits& out) {
    cc_hwaccel::CodecHwLimitMap m;
    cc_hwaccel::ExtractCodecHwLimit(root, m);
    out = m;
    return true;
}

void FillHwAccelLimits(const HwAccelLimits& limits, Json::Value& out) { cc_hwaccel::FillCodecHwLimit(limits, out); }

bool HwAccelIsSupported(bool initLibrary) { return cc_hwaccel::HwAccelIsSupported(initLibrary); }

bool RunHwAccelBenchmark(HwAccelLimits& out, bool initLibrary) {
    return cc_hwaccel::HwAccelBenchmark(out, initLibrary);
}

}  // namespace CamCore
