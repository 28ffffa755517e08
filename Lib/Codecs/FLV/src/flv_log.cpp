#include "flv_log.h"

ORV_LOG_DEFINE_LOGGER(mediacodec_flv)
