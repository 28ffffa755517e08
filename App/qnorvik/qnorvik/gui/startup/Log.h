// The desktop program's own logger ("qnorvik"), made on first use; any
// thread may log through it.
#pragma once

#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(qnorvik);

#define QNORVIK_LOG(severity) ORV_LOG(qnorvik, ::orvlog::severity)
