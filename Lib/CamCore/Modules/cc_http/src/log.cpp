#include "log.h"

namespace http_backend {
ORV_LOG_DEFINE_NAMED_LOGGER(http_backend, "http_backend")
}
