// The runner's logger ("velmi"). Any thread.
#pragma once

#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(velmi);

#define VELMI_LOG(sev) ORV_LOG(velmi, ::orvlog::sev)
