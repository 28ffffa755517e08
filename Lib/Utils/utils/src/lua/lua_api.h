// The Lua C API for the binding's sources, and small helpers they share.
#pragma once

#include <string>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include "utils/lua/runtime.h"

namespace utils {
namespace lua {
namespace detail {

// Puts the stack top back when it goes, also when an exception passes.
class TopGuard {
public:
    explicit TopGuard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
    TopGuard(lua_State* L, int top) : L_(L), top_(top) {}
    ~TopGuard() {
        if (L_) lua_settop(L_, top_);
    }
    TopGuard(const TopGuard&) = delete;
    TopGuard& operator=(const TopGuard&) = delete;
    void Release() { L_ = nullptr; }
    int Top() const { return top_; }

private:
    lua_State* L_;
    int top_;
};

inline void CheckStack(lua_State* L, int n) {
    if (!lua_checkstack(L, n < 10 ? 10 : n)) throw RunTimeError("EnsureFreeStackSlots(): stack overflow");
}

// Lua's tostring of a slot, up to the first zero byte; honours __tostring.
inline std::string ToText(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING) return std::string(lua_tostring(L, index));
    CheckStack(L, 2);
    const char* s = luaL_tolstring(L, index, nullptr);
    std::string text(s ? s : "");
    lua_pop(L, 1);
    return text;
}

// Raises a Lua error whose message is the formatted text alone (no position
// prefix, unlike luaL_error).
template <class... Args>
[[noreturn]] inline void RaiseError(lua_State* L, const char* format, Args... args) {
    lua_pushfstring(L, format, args...);
    lua_error(L);
    throw RunTimeError("lua_error returned");  // never reached: Lua errors unwind
}

// Deepest nesting of tables a JSON conversion follows, either way.
constexpr int kMaxJsonDepth = 1000;

// The annotation store of the state: pushes it and returns its index, or
// pushes nothing and returns 0 when there is none. Throws "Invalid reference"
// when the global "json" holds something other than a table or nil.
int PushAnnotationStore(lua_State* L);
// 0 object, 1 array, 2 none (or whatever integer a script stored).
long long ReadAnnotation(lua_State* L, int store, int table);
void WriteAnnotation(lua_State* L, int store, int table, long long type);

}  // namespace detail
}  // namespace lua
}  // namespace utils
