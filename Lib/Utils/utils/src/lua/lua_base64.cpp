#include "utils/lua/lua_base64.h"

#include <string>

#include "lua_api.h"
#include "utils/b64/b64.h"
#include "utils/lua/lib_registry.h"
#include "utils/lua/object_ref.h"

namespace utils {
namespace lua_base64 {

using lua::ObjectRefList;
using lua::RunTime;

namespace base64_lib {

// Bytes travel as arrays of integers (one per byte, lowest 8 bits) because
// strings cross the binding zero-terminated.
std::string CollectBytes(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    lua_State* L = rt->State();
    int index = args[0]->StackIndex();
    int type = lua_type(L, index);
    if (type == LUA_TSTRING) return std::string(lua_tostring(L, index));
    if (type != LUA_TTABLE) rt->Error("Invalid argument: expected type 'array' or 'string'");
    lua::detail::CheckStack(L, 4);
    lua_Integer n = luaL_len(L, index);
    std::string bytes;
    if (n > 0) bytes.reserve(static_cast<size_t>(n));
    for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(L, index, i);
        if (!lua_isinteger(L, -1)) rt->Error("Invalid array value");
        bytes.push_back(static_cast<char>(lua_tointeger(L, -1) & 0xff));
        lua_pop(L, 1);
    }
    return bytes;
}

int Encode(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    std::string bytes = CollectBytes(rt, args);
    size_t length = b64_encode(bytes.data(), bytes.size(), nullptr, 0);
    if (length == 0) return rt->NilResult();
    std::string text(length, '\0');
    size_t written = b64_encode(bytes.data(), bytes.size(), &text[0], text.size());
    if (written == 0) return rt->NilResult();
    text.resize(written);
    rt->CreateAtStack(text);
    return 1;
}

int Decode(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    if (args.empty() || args.size() > 2) rt->Error("Bad arguments, expected: (base64[, byte_array = false])");
    rt->CheckType(args[0], LUA_TSTRING, "Invalid argument");
    bool byteArray = false;
    if (args.size() == 2) {
        rt->CheckType(args[1], LUA_TBOOLEAN, "Invalid argument");
        byteArray = args[1]->AsBool();
    }
    std::string text = args[0]->AsString();
    size_t capacity = b64_decode(text.data(), text.size(), nullptr, 0);
    if (capacity == 0) return rt->NilResult();
    std::string bytes(capacity, '\0');
    const char* bad = nullptr;
    int rc = 0;
    size_t n = b64_decode2(text.data(), text.size(), &bytes[0], bytes.size(), B64_STRICT_ALPHABET | B64_STRICT_BLANKS,
                           &bad, &rc);
    bytes.resize(n);
    if (byteArray) {
        if (bytes.empty()) return rt->NilResult();
        lua_State* L = rt->State();
        rt->EnsureFreeStackSlots(10);
        lua_createtable(L, static_cast<int>(bytes.size()), 0);
        lua_Integer i = 0;
        for (char c : bytes) {
            lua_pushinteger(L, static_cast<signed char>(c));
            lua_rawseti(L, -2, ++i);
        }
        return 1;
    }
    rt->CreateResultAtStack(bytes);
    return 1;
}

}  // namespace base64_lib

void RegisterBase64Lib() {
    lua::GlobalLib::Create("base64")
        .AddFunc("encode", &lua::WrapFunc<&base64_lib::Encode>)
        .AddFunc("decode", &lua::WrapFunc<&base64_lib::Decode>);
}

}  // namespace lua_base64
}  // namespace utils
