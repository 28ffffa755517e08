// The core library's main logger ("ccdll"), used by the legacy base classes.
#pragma once

namespace orvlog {
class Logger;
}

orvlog::Logger& orv_log_logger__ccdll();
