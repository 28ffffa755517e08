#include "local_arc/operation_profiler.h"

#include <utils/logging.h>
#include <utils/time.h>

namespace utils {

OperationProfiler::OperationProfiler(const char* component, const char* operation, uint32_t thresholdMs)
    : component_(component), operation_(operation), thresholdMs_(thresholdMs),
      startMs_(static_cast<uint32_t>(GetLocalTimeInMs())) {}

OperationProfiler::~OperationProfiler() {
    const uint32_t duration = Elapsed(startMs_, static_cast<uint32_t>(GetLocalTimeInMs()));
    if (duration >= thresholdMs_)
        UTILS_LOG_TRACE(component_) << "Operation `" << operation_ << "' is completed: duration=" << duration
                                    << ", threshold=" << thresholdMs_;
}

}  // namespace utils
