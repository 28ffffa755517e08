#include "edge_archive/logging.h"

ORV_LOG_DEFINE_NAMED_LOGGER(archive_edge, "archive_edge")
ORV_LOG_DEFINE_NAMED_LOGGER(archive_isapi, "archive_isapi")
ORV_LOG_DEFINE_NAMED_LOGGER(archive_dahua, "archive_dahua")
ORV_LOG_DEFINE_NAMED_LOGGER(archive_uniview, "archive_uniview")
ORV_LOG_DEFINE_NAMED_LOGGER(archive_onvif, "archive_onvif")
ORV_LOG_DEFINE_NAMED_LOGGER(kdsp_arch, "kdsp_arch")
