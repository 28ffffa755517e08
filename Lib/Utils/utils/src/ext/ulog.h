// Log statements of the utility extensions: "<component> text" on the
// "utils" logger. Nothing is formatted unless a sink wants the severity.
#pragma once

#if __has_include(<utils/logging.h>)
#include <orvlog/logger.h>
#include <utils/logging.h>

ORV_LOG_DECLARE_LOGGER(utils);

// ULOG(Error, "utils::popen") << "text";   component is a string literal
#define ULOG(sev, component) ORV_LOG(utils, ::orvlog::sev) << "<" component "> "
// The same with a component known only at run time.
#define ULOG_DYN(sev, component) ORV_LOG(utils, ::orvlog::sev) << "<" << (component) << "> "
#else  // TEMP until the utility logger lands
#include <iostream>
#define ULOG(sev, component) if (true) {} else std::cerr << "<" component "> "
#define ULOG_DYN(sev, component) if (true) {} else std::cerr << "<" << (component) << "> "
#endif
