// The encoding benchmark in its place: run at every start when enabled.
#include <Benchmark/EncodeBenchmark.h>

#include "CamCore/module_places.h"

namespace CamCore {
namespace {

class BenchmarkPlace : public CoreModule, public BenchmarkService {
public:
    uint64_t GetEncodeFpsPerPixelH264() const override { return manager_.GetEncodeFpsPerPixelH264(); }
    uint64_t GetEncodeFpsPerPixelFLV() const override { return manager_.GetEncodeFpsPerPixelFLV(); }
    bool Start(const CoreContext&) override {
        manager_.RunBenchmark();
        return true;
    }

private:
    CBenchmarkManager manager_;
};

const BuiltInModule kBenchmark(Place::kBenchmark,
                               [](const CoreContext&) { return std::make_shared<BenchmarkPlace>(); });

}  // namespace
}  // namespace CamCore
