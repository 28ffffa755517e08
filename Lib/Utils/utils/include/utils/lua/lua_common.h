// The script library "ko": waiting, logging (logger "utils.lua"), clocks,
// URL parsing and building, camera URLs with masked credentials, a test
// assertion, table size, paths, environment, network interfaces, time
// parsing, directory listing, device numbers and disk space.
#pragma once

namespace utils {
namespace lua_common {

// Declares the library in the registry (done once when the registry is made).
void RegisterCommonLib();

}  // namespace lua_common
}  // namespace utils
