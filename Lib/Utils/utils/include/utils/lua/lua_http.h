// The script library "http": blocking requests described by one table
// (method, url, input, timeout, username, password, allowRedirect, options,
// proxy), answered with true and {code, codeDescr, httpVersion, output,
// options}, or false when no complete response came. A request blocks the
// script's thread (and the runtime's lock) for the whole exchange.
#pragma once

namespace utils {
namespace lua_http {

// Declares the library in the registry (done once when the registry is made).
void RegisterHttpLib();

}  // namespace lua_http
}  // namespace utils
