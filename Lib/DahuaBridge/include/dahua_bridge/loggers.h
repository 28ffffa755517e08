// The plug-in's loggers: "dahua_bridge" and its children "dahua_bridge_arch",
// "dahua_bridge_live", "dahua_bridge_alarm", and "discovery_dahua" under the
// discovery library's logger.
#pragma once

#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(dahua_bridge);
ORV_LOG_DECLARE_LOGGER(dahua_bridge_arch);
ORV_LOG_DECLARE_LOGGER(dahua_bridge_live);
ORV_LOG_DECLARE_LOGGER(dahua_bridge_alarm);
ORV_LOG_DECLARE_LOGGER(discovery_dahua);

#define DH_LOG(logger, severity) ORV_LOG(logger, ::orvlog::severity)
// "<tag> :function: " before the message.
#define DH_TAG_LOG(logger, severity, tag, function) \
    DH_LOG(logger, severity) << "<" << (tag) << "> " << ":" << (function) << ": "
