#include "device_db/logger.h"

ORV_LOG_DEFINE_NAMED_LOGGER(device_db, "devdb")
