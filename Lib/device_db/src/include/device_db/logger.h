// The device library's logger ("devdb") and the statement macro its drivers
// use. Any thread may log; the logger is created once, on first use.
//
//   DEVDB_LOG_ERROR("rtsp") << "Start: " << tag << ": failed";   // "<rtsp> Start: ..."
#pragma once

#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(device_db);

#define DEVDB_LOG(severity, module) ORV_LOG(device_db, ::orvlog::severity) << "<" << (module) << "> "
#define DEVDB_LOG_TRACE(module) DEVDB_LOG(Trace, module)
#define DEVDB_LOG_DEBUG(module) DEVDB_LOG(Debug, module)
#define DEVDB_LOG_INFO(module) DEVDB_LOG(Info, module)
#define DEVDB_LOG_WARNING(module) DEVDB_LOG(Warning, module)
#define DEVDB_LOG_ERROR(module) DEVDB_LOG(Error, module)
