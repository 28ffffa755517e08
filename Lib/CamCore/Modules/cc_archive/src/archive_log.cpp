#include "archive_log.h"

ORV_LOG_DEFINE_LOGGER_EX(ccdll_archive, "ccdll_archive", true)
