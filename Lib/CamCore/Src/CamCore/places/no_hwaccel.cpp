// A build without the hardware acceleration module.
#include "CamCore/module_places.h"

namespace CamCore {

bool ExtractHwAccelLimits(const Json::Value&, HwAccelLimits&) { return false; }
void FillHwAccelLimits(const HwAccelLimits&, Json::Value&) {}
bool HwAccelIsSupported(bool) { return false; }
bool RunHwAccelBenchmark(HwAccelLimits&, bool) { return false; }

}  // namespace CamCore
