// The logger of the FLV writer and its bitstream code ("mediacodec_flv",
// tag path mediacodec.flv).
#pragma once

#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(mediacodec_flv);
