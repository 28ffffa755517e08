#include "velmora/log.h"

ORV_LOG_DEFINE_LOGGER(velmi);
