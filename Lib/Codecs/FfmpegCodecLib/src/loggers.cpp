#include "mc_log.h"

ORV_LOG_DEFINE_LOGGER(mediacodec)
ORV_LOG_DEFINE_LOGGER(ffmpeg)
ORV_LOG_DEFINE_LOGGER(mediacodec_ipp)
