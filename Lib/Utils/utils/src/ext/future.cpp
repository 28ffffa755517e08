#include "utils/future.h"

#include "utils/logging.h"

namespace utils {
namespace detail {

void LogPromiseNotReady(const char* type) {
    UTILS_LOG_ERROR("Promise") << "value of type " << type << " not ready in dtor";
}

}  // namespace detail
}  // namespace utils
