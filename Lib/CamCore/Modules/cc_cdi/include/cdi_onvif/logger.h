// The log channel of the ONVIF device services ("cdi.onvif").
#pragma once

#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(cdi_onvif);
