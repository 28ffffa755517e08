#include "log.h"

namespace cc_http_backend {
ORV_LOG_DEFINE_LOGGER(ccdll_httpbackend)
}
