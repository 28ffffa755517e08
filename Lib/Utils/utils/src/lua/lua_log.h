// Log statements of the Lua binding.
#pragma once

#if __has_include(<utils/logging.h>)
#include <utils/logging.h>
#define LUA_LOG_INFO(component) UTILS_LOG_INFO(component)
#else  // TEMP until the utility logger lands
#include <iostream>
#define LUA_LOG_INFO(component) \
    if (true) {                 \
    } else                      \
        std::cerr << "<" << (component) << "> "
#endif
