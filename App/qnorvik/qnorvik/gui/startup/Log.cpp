#include "startup/Log.h"

ORV_LOG_DEFINE_LOGGER(qnorvik);
