#include "builtin_libs.h"

#include "utils/lua/lua_base64.h"
#include "utils/lua/lua_common.h"
#include "utils/lua/lua_http.h"
#include "utils/lua/lua_json.h"
#include "utils/lua/lua_xml.h"

namespace utils {
namespace lua {
namespace detail {

void DeclareBuiltinLibs() {
    lua_base64::RegisterBase64Lib();
    lua_http::RegisterHttpLib();
    lua_json::RegisterJsonLib();
    lua_xml::RegisterXmlLib();
    lua_common::RegisterCommonLib();
}

}  // namespace detail
}  // namespace lua
}  // namespace utils
