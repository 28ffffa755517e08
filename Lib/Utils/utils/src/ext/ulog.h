// Log statements of the utility extensions: "<component> text" on the
// "utils" logger. Nothing is formatted unless a sink wants the severity.
#pragma once

#include "utils/logging.h"

// ULOG(Error, "utils::popen") << "text";   component is a string literal
#define ULOG(sev, component) ORV_LOG(utils, ::orvlog::sev) << "<" component "> "
// The same with a component known only at run time.
#define ULOG_DYN(sev, component) ORV_LOG(utils, ::orvlog::sev) << "<" << (component) << "> "
