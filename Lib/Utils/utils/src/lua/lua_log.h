// Log statements of the Lua binding.
#pragma once

#include "utils/logging.h"

#define LUA_LOG_INFO(component) UTILS_LOG_INFO(component)
