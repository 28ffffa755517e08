// The script library "xml": an event parser, a tree parser building plain
// tables, element helpers, a writer and escaping, all in Lua source that
// every runtime runs when it opens its libraries.
#pragma once

namespace utils {
namespace lua_xml {

extern const char* const kLuaXmlImpl;

// Declares the library in the registry (done once when the registry is made).
void RegisterXmlLib();

}  // namespace lua_xml
}  // namespace utils
