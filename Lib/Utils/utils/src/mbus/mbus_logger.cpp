#include "mbus_log.h"

ORV_LOG_DEFINE_LOGGER(mbus)
