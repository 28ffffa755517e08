// The loggers of the edge-archive kinds: "archive_edge" for what they share,
// "archive_isapi", "archive_dahua", "archive_uniview" for the Hikvision, Dahua
// and Uniview kinds, "archive_onvif" for the ONVIF kind and "kdsp_arch" for
// the device-protocol kind. Created once on first use.
#pragma once

#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(archive_edge);
ORV_LOG_DECLARE_LOGGER(archive_isapi);
ORV_LOG_DECLARE_LOGGER(archive_dahua);
ORV_LOG_DECLARE_LOGGER(archive_uniview);
ORV_LOG_DECLARE_LOGGER(archive_onvif);
ORV_LOG_DECLARE_LOGGER(kdsp_arch);
