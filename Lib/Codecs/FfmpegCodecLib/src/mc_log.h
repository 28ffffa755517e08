// Loggers of the codec library and the statement macros its sources use.
#pragma once

#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(mediacodec);
ORV_LOG_DECLARE_LOGGER(ffmpeg);
ORV_LOG_DECLARE_LOGGER(mediacodec_ipp);

#define MC_LOG(sev, accessor, expr)              \
    do {                                         \
        ORV_LOG_WITH(accessor, sev, true) << expr; \
    } while (0)

#define MC_TRACE(accessor, expr) MC_LOG(::orvlog::Trace, accessor, expr)
#define MC_DEBUG(accessor, expr) MC_LOG(::orvlog::Debug, accessor, expr)
#define MC_INFO(accessor, expr) MC_LOG(::orvlog::Info, accessor, expr)
#define MC_WARN(accessor, expr) MC_LOG(::orvlog::Warning, accessor, expr)
#define MC_ERROR(accessor, expr) MC_LOG(::orvlog::Error, accessor, expr)
