#include "mbus_log.h"

#ifdef MBUS_HAVE_LOGGER
ORV_LOG_DEFINE_LOGGER(mbus)
#endif
