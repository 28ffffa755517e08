#include "utils/lua/runtime.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <boost/make_shared.hpp>
#include <json/value.h>

#include "call_slots.h"
#include "lua_api.h"
#include "builtin_libs.h"
#include "lua_deps.h"
#include "utils/int_to_string.h"
#include "utils/lua/lib_registry.h"
#include "utils/lua/object_ref.h"

namespace utils {
namespace lua {

RunTimeError::~RunTimeError() = default;
RunTimePanic::~RunTimePanic() = default;

namespace runtime_impl {

using detail::CheckStack;
using detail::TopGuard;

// Replacements that keep every chunk a script loads to source text:
// precompiled chunks bypass the compiler's checks and can break the VM.
// Calls the original loader (upvalue 1) with its mode argument, at position
// modeArg, forced to "t".
int CallLoaderInTextMode(lua_State* L, int modeArg) {
    int n = lua_gettop(L);
    if (n < modeArg) lua_settop(L, modeArg);
    lua_pushliteral(L, "t");
    lua_replace(L, modeArg);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, std::max(n, modeArg), LUA_MULTRET);
    return lua_gettop(L);
}

int TextOnlyLoad(lua_State* L) { return CallLoaderInTextMode(L, 3); }

int TextOnlyLoadFile(lua_State* L) { return CallLoaderInTextMode(L, 2); }

int TextOnlyDoFile(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (luaL_loadfilex(L, name, "t") != LUA_OK) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// Module searcher over package.path (upvalue 1: the package table, upvalue 2:
// the original package.searchpath).
int TextOnlySearcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "path");
    if (lua_type(L, -1) != LUA_TSTRING) return luaL_error(L, "'package.path' must be a string");
    int pathIndex = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushstring(L, name);
    lua_pushvalue(L, pathIndex);
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2)) return 1;  // the "no file" text
    lua_pop(L, 1);
    const char* file = lua_tostring(L, -1);
    if (luaL_loadfilex(L, file, "t") != LUA_OK) {
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file, lua_tostring(L, -1));
    }
    lua_pushstring(L, file);
    return 2;
}

void ReplaceGlobal(lua_State* L, const char* name, lua_CFunction f) {
    lua_getglobal(L, name);
    lua_pushcclosure(L, f, 1);
    lua_setglobal(L, name);
}

// Scripts load as text, and modules only from the folders the owner adds:
// no search path from the environment or the current directory, no C modules.
void RestrictLoading(lua_State* L) {
    TopGuard guard(L);
    ReplaceGlobal(L, "load", &TextOnlyLoad);
    ReplaceGlobal(L, "loadfile", &TextOnlyLoadFile);
    lua_pushcfunction(L, &TextOnlyDoFile);
    lua_setglobal(L, "dofile");
    if (lua_getglobal(L, "package") != LUA_TTABLE) return;
    int package = lua_gettop(L);
    lua_pushliteral(L, "");
    lua_setfield(L, package, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, package, "cpath");
    if (lua_getfield(L, package, "searchers") != LUA_TTABLE) return;
    int searchers = lua_gettop(L);
    lua_pushvalue(L, package);
    lua_getfield(L, package, "searchpath");
    lua_pushcclosure(L, &TextOnlySearcher, 2);
    lua_rawseti(L, searchers, 2);
}

}  // namespace runtime_impl

// Lua calls it for an error outside any protected call; throwing leaves Lua
// before it would abort the process.
int PanicHandler(lua_State* L) {
    RunTime* owner = GetRuntimeRawPtr(L);
    if (owner) owner->valid_ = false;
    ThrowError(L, ErrorKind::kPanic);
}

RunTime* GetRuntimeRawPtr(lua_State* L) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<RunTime*>(ud);
}

int PcallErrMsgHandler(lua_State* L) {
    std::string message;
    if (lua_type(L, -1) == LUA_TSTRING) {
        message = lua_tostring(L, -1);
        lua_pop(L, 1);
    } else {
        message = std::string("Error object is ") + luaL_typename(L, -1) + " value";
    }
    luaL_traceback(L, L, message.c_str(), 1);
    return 1;
}

void ThrowError(lua_State* L, ErrorKind kind) {
    std::string text = kind == ErrorKind::kPanic ? "Lua panic: " : "Lua: ";
    int t = lua_type(L, -1);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
        const char* s = lua_tostring(L, -1);  // a number becomes its text in place
        text += s ? s : "";
    } else if (kind == ErrorKind::kPanic || !lua_checkstack(L, 2)) {
        // No metamethods here: running Lua code inside a panic could raise again.
        text += std::string("Error object is ") + luaL_typename(L, -1) + " value";
    } else {
        const char* s = luaL_tolstring(L, -1, nullptr);
        text += s ? s : "";
        lua_pop(L, 1);
    }
    if (kind == ErrorKind::kPanic) throw RunTimePanic(text);
    throw RunTimeError(text);
}

// ---------------------------------------------------------------------------
// Creation

RunTime::RunTime(lua_State* L, bool wrapped) : wrapped_(wrapped), valid_(true), L_(L) {}

RunTime::~RunTime() {
    if (!wrapped_ && L_) lua_close(L_);
    if (view_) view_->self_.reset();
}

boost::shared_ptr<RunTime> RunTime::Create() {
    lua_State* L = luaL_newstate();
    if (!L) throw RunTimeError("Create(): cannot allocate a Lua state");
    boost::shared_ptr<RunTime> rt;
    try {
        rt.reset(new RunTime(L, false));
    } catch (...) {
        lua_close(L);
        throw;
    }
    rt->view_.reset(new RunTime(L, true));
    rt->view_->self_ = rt->view_;
    rt->Init();
    return rt;
}

boost::shared_ptr<RunTime> RunTime::Wrap(lua_State* L) {
    return boost::shared_ptr<RunTime>(new RunTime(L, true));
}

boost::shared_ptr<RunTime> RunTime::ViewFor(lua_State* L) {
    if (L == L_ && view_) return view_;
    return Wrap(L);
}

void RunTime::Init() {
    lua_Alloc alloc = lua_getallocf(L_, nullptr);
    lua_setallocf(L_, alloc, this);
    lua_atpanic(L_, &PanicHandler);
    EnsureFreeStackSlots(200);
    LoadLibs();
    AddPackagePath(utils::GetProgramExeDir() + "?.lua");
}

namespace runtime_impl {

struct LoadLibsCall {
    std::exception_ptr failure;
};

}  // namespace runtime_impl

// Opening runs under a protected call so that Lua's own state stays sound
// whatever a library's set-up throws; a Lua error there still counts as a
// panic of this runtime, and a native exception leaves with its own type.
void RunTime::LoadLibs() {
    TopGuard guard(L_);
    runtime_impl::LoadLibsCall call{nullptr};
    lua_pushcfunction(L_, [](lua_State* L) -> int {
        auto* c = static_cast<runtime_impl::LoadLibsCall*>(lua_touserdata(L, 1));
        lua_settop(L, 0);
        try {
            luaL_openlibs(L);
            runtime_impl::RestrictLoading(L);
            detail::OpenRegisteredLibs(L);
        } catch (const std::exception&) {
            c->failure = std::current_exception();
        }
        return 0;
    });
    lua_pushlightuserdata(L_, &call);
    int status = lua_pcall(L_, 1, 0, 0);
    std::exception_ptr hookFailure = detail::TakeLibOpenFailure();
    if (hookFailure) std::rethrow_exception(hookFailure);
    if (call.failure) std::rethrow_exception(call.failure);
    if (status != LUA_OK) {
        valid_ = false;
        ThrowError(L_, ErrorKind::kPanic);
    }
}

// ---------------------------------------------------------------------------
// Running chunks and functions

boost::shared_ptr<ObjectRef> RunTime::MakeRef(int absIndex) {
    return MakeRef(absIndex, lua_type(L_, absIndex));
}

boost::shared_ptr<ObjectRef> RunTime::MakeRef(int absIndex, int type) {
    if (self_) {
        boost::shared_ptr<ObjectRef> recycled = detail::CallAccess::Recycle(this, absIndex, type);
        if (recycled) return recycled;
        if (type == LUA_TTABLE) return boost::make_shared<TableRef>(self_, absIndex);
        return boost::make_shared<ObjectRef>(self_, absIndex);
    }
    boost::shared_ptr<RunTime> self = shared_from_this();
    if (type == LUA_TTABLE) return boost::make_shared<TableRef>(self, absIndex);
    return boost::make_shared<ObjectRef>(self, absIndex);
}

ObjectRefList RunTime::RunChunk(bool isFile, const std::string& chunk, bool clearStack) {
    if (lua_type(L_, -1) != LUA_TTABLE) {
        if (lua_gettop(L_) > 0) lua_pop(L_, 1);
        throw RunTimeError("RunImpl(): invalid args type are passed");
    }
    lua_setglobal(L_, "init_data");
    if (clearStack) lua_settop(L_, 0);
    int top = lua_gettop(L_);
    EnsureFreeStackSlots(10);
    int status;
    if (isFile) {
        status = luaL_loadfilex(L_, chunk.c_str(), "t");
    } else {
        const char* text = chunk.c_str();
        status = luaL_loadbufferx(L_, text, std::strlen(text), text, "t");
    }
    if (status != LUA_OK) ThrowError(L_, ErrorKind::kError);
    Pcall(0, LUA_MULTRET);
    return ExtractRetVals(top);
}

namespace runtime_impl {

void PushCopy(lua_State* L, const ObjectRef* ref) {
    if (!ref || ref->StackIndex() == 0) {
        lua_pushnil(L);
    } else {
        lua_pushvalue(L, ref->StackIndex());
    }
}

void AppendTop(lua_State* L, int table) {
    lua_Integer n = luaL_len(L, table);
    lua_seti(L, table, n + 1);
}

// A new table with copies of the referenced values, appended in order.
void PushArgArray(lua_State* L, const ObjectRefList& args) {
    CheckStack(L, 10);
    lua_newtable(L);
    int table = lua_gettop(L);
    for (const auto& arg : args) {
        CheckStack(L, 10);
        PushCopy(L, arg.get());
        AppendTop(L, table);
    }
}

// A new table with the texts, appended in order.
template <class Text>
void PushTextArray(lua_State* L, size_t count, Text text) {
    CheckStack(L, 10);
    lua_newtable(L);
    int table = lua_gettop(L);
    for (size_t i = 0; i < count; ++i) {
        lua_pushstring(L, text(i));
        AppendTop(L, table);
    }
}

}  // namespace runtime_impl

ObjectRefList RunTime::RunFile(const std::string& path, bool clearStack) {
    EnsureFreeStackSlots(10);
    lua_newtable(L_);
    return RunChunk(true, path, clearStack);
}

ObjectRefList RunTime::RunFile(const std::string& path, const Json::Value& args, bool clearStack) {
    CreateAtStack(args);
    return RunChunk(true, path, clearStack);
}

ObjectRefList RunTime::RunFile(const std::string& path, const ObjectRefList& args, bool clearStack) {
    runtime_impl::PushArgArray(L_, args);
    return RunChunk(true, path, clearStack);
}

ObjectRefList RunTime::RunFile(const std::string& path, const std::vector<std::string>& args, bool clearStack) {
    runtime_impl::PushTextArray(L_, args.size(), [&](size_t i) { return args[i].c_str(); });
    return RunChunk(true, path, clearStack);
}

ObjectRefList RunTime::RunFile(const std::string& path, int argc, const char** argv, bool clearStack) {
    runtime_impl::PushTextArray(L_, argc > 0 ? static_cast<size_t>(argc) : 0, [&](size_t i) { return argv[i]; });
    return RunChunk(true, path, clearStack);
}

ObjectRefList RunTime::RunFile(const std::string& path, const boost::shared_ptr<TableRef>& args, bool clearStack) {
    EnsureFreeStackSlots(10);
    runtime_impl::PushCopy(L_, args.get());
    return RunChunk(true, path, clearStack);
}

ObjectRefList RunTime::RunString(const std::string& source, bool clearStack) {
    EnsureFreeStackSlots(10);
    lua_newtable(L_);
    return RunChunk(false, source, clearStack);
}

ObjectRefList RunTime::RunString(const std::string& source, const ObjectRefList& args, bool clearStack) {
    runtime_impl::PushArgArray(L_, args);
    return RunChunk(false, source, clearStack);
}

ObjectRefList RunTime::RunFunc(const std::string& name, const ObjectRefList& args) {
    int top = lua_gettop(L_);
    EnsureFreeStackSlots(10);
    lua_getglobal(L_, name.c_str());
    return CallPushed(top, args);
}

ObjectRefList RunTime::RunFunc(const boost::shared_ptr<ObjectRef>& func, const ObjectRefList& args) {
    int top = lua_gettop(L_);
    EnsureFreeStackSlots(10);
    runtime_impl::PushCopy(L_, func.get());
    return CallPushed(top, args);
}

// Calls the value on top with copies of args; results above `top`.
ObjectRefList RunTime::CallPushed(int top, const ObjectRefList& args) {
    if (lua_type(L_, -1) != LUA_TFUNCTION) {
        throw RunTimeError(std::string("RunFunc(): expected type: function, got type: ") + luaL_typename(L_, -1));
    }
    for (const auto& arg : args) {
        EnsureFreeStackSlots(10);
        runtime_impl::PushCopy(L_, arg.get());
    }
    Pcall(static_cast<int>(args.size()), LUA_MULTRET);
    return ExtractRetVals(top);
}

void RunTime::Pcall(int nargs, int nresults) {
    EnsureFreeStackSlots(10);
    int func = lua_gettop(L_) - nargs;
    lua_pushcfunction(L_, &PcallErrMsgHandler);
    lua_insert(L_, func);
    int status = lua_pcall(L_, nargs, nresults, func);
    lua_remove(L_, func);
    if (status != LUA_OK) ThrowError(L_, ErrorKind::kError);
}

ObjectRefList RunTime::ExtractRetVals(int index) {
    ObjectRefList result;
    int top = lua_gettop(L_);
    int from = AbsStackIndex(index);
    if (top > from) result.reserve(static_cast<size_t>(top - from));
    for (int i = from + 1; i <= top; ++i) result.push_back(MakeRef(i));
    return result;
}

// ---------------------------------------------------------------------------
// Globals and search path

boost::shared_ptr<ObjectRef> RunTime::GetGlobalObject(const std::string& name) {
    EnsureFreeStackSlots(10);
    lua_getglobal(L_, name.c_str());
    return MakeRef(lua_gettop(L_));
}

void RunTime::SetGlobalObject(const std::string& name, const boost::shared_ptr<ObjectRef>& value) {
    EnsureFreeStackSlots(10);
    runtime_impl::PushCopy(L_, value.get());
    lua_setglobal(L_, name.c_str());
}

void RunTime::AddPackagePath(const std::string& pattern) {
    if (pattern.empty()) return;
    AddPackagePaths(std::vector<std::string>{pattern});
}

void RunTime::AddPackagePaths(const std::vector<std::string>& patterns) {
    if (patterns.empty()) return;
    TopGuard guard(L_);
    EnsureFreeStackSlots(10);
    if (lua_getglobal(L_, "package") != LUA_TTABLE) throw RunTimeError("Invalid reference");
    int package = lua_gettop(L_);
    lua_getfield(L_, package, "path");
    std::string path = lua_type(L_, -1) == LUA_TSTRING ? lua_tostring(L_, -1) : "";
    for (const auto& pattern : patterns) {
        if (pattern.empty()) continue;
        if (!path.empty()) path += ";";
        path += pattern;
    }
    lua_pushstring(L_, path.c_str());
    lua_setfield(L_, package, "path");
}

// ---------------------------------------------------------------------------
// Stack

RunTime::StackCleaner::StackCleaner(const boost::shared_ptr<RunTime>& runtime)
    : index_(runtime->StackTopIndex()), runtime_(runtime) {}

RunTime::StackCleaner::StackCleaner(const boost::shared_ptr<RunTime>& runtime, int index)
    : index_(runtime->AbsStackIndex(index)), runtime_(runtime) {}

RunTime::StackCleaner::~StackCleaner() {
    if (runtime_) lua_settop(runtime_->State(), index_);
}

int RunTime::StackTopIndex() const {
    return lua_gettop(L_);
}

int RunTime::AbsStackIndex(int index) const {
    if (index == 0) return 0;
    return lua_absindex(L_, index);
}

void RunTime::PopFromStack(int n) {
    lua_pop(L_, n);
}

void RunTime::Remove(int index) {
    lua_remove(L_, index);
}

void RunTime::Remove(const boost::shared_ptr<ObjectRef>& ref) {
    if (ref && ref->IsValid()) lua_remove(L_, ref->StackIndex());
}

void RunTime::ClearStack() {
    lua_settop(L_, 0);
}

void RunTime::EnsureFreeStackSlots(int n) {
    CheckStack(L_, n);
}

bool RunTime::ReserveFreeStackSlots(int n) {
    return lua_checkstack(L_, n) != 0;
}

int RunTime::ObjType(int index) const {
    if (index == 0) return LUA_TNONE;
    return lua_type(L_, index);
}

const void* RunTime::ObjPointer(int index) const {
    if (index == 0) return nullptr;
    return lua_topointer(L_, index);
}

boost::shared_ptr<ObjectRef> RunTime::ObjectAtStack(int index) {
    if (index == 0) throw RunTimeError("ObjectAtStack(): invalid stack index: 0");
    int top = lua_gettop(L_);
    // A negative index below the bottom would wrap onto a live slot.
    if (index < 0 && index > LUA_REGISTRYINDEX && -index > top) {
        throw RunTimeError("ObjectAtStack(): invalid stack index: " + IntToString(index));
    }
    int abs = lua_absindex(L_, index);
    if (lua_type(L_, abs) == LUA_TNONE) {
        throw RunTimeError("ObjectAtStack(): invalid stack index: " + IntToString(index));
    }
    return MakeRef(abs);
}

boost::shared_ptr<ObjectRef> RunTime::ObjectAtStackTop() {
    return ObjectAtStack(-1);
}

// ---------------------------------------------------------------------------
// Pushing values

boost::shared_ptr<ObjectRef> RunTime::CreateAtStack(bool value) {
    EnsureFreeStackSlots(10);
    lua_pushboolean(L_, value ? 1 : 0);
    return MakeRef(lua_gettop(L_), LUA_TBOOLEAN);
}

boost::shared_ptr<ObjectRef> RunTime::CreateAtStack(int value) {
    return CreateAtStack(static_cast<long long>(value));
}

boost::shared_ptr<ObjectRef> RunTime::CreateAtStack(long long value) {
    EnsureFreeStackSlots(10);
    lua_pushinteger(L_, static_cast<lua_Integer>(value));
    return MakeRef(lua_gettop(L_), LUA_TNUMBER);
}

boost::shared_ptr<ObjectRef> RunTime::CreateAtStack(double value) {
    EnsureFreeStackSlots(10);
    lua_pushnumber(L_, value);
    return MakeRef(lua_gettop(L_), LUA_TNUMBER);
}

boost::shared_ptr<ObjectRef> RunTime::CreateAtStack(void* lightUserData) {
    EnsureFreeStackSlots(10);
    lua_pushlightuserdata(L_, lightUserData);
    return MakeRef(lua_gettop(L_));
}

boost::shared_ptr<ObjectRef> RunTime::CreateAtStack(const char* text) {
    EnsureFreeStackSlots(10);
    lua_pushstring(L_, text);
    return MakeRef(lua_gettop(L_));
}

boost::shared_ptr<ObjectRef> RunTime::CreateAtStack(const std::string& text) {
    return CreateAtStack(text.c_str());
}

boost::shared_ptr<ObjectRef> RunTime::CreateAtStack(const boost::shared_ptr<ObjectRef>& ref) {
    return CreateAtStack(ref.get());
}

boost::shared_ptr<ObjectRef> RunTime::CreateAtStack(const ObjectRef* ref) {
    EnsureFreeStackSlots(10);
    runtime_impl::PushCopy(L_, ref);
    return MakeRef(lua_gettop(L_));
}

boost::shared_ptr<ObjectRef> RunTime::CreateAtStack(const boost::shared_ptr<TableRef>& ref) {
    return CreateAtStack(static_cast<const ObjectRef*>(ref.get()));
}

boost::shared_ptr<ObjectRef> RunTime::CreateAtStack(lua_CFunction func) {
    return CreateAtStack(func, ObjectRefList());
}

boost::shared_ptr<ObjectRef> RunTime::CreateAtStack(lua_CFunction func, const ObjectRefList& upvalues) {
    EnsureFreeStackSlots(static_cast<int>(upvalues.size()) + 10);
    for (const auto& up : upvalues) runtime_impl::PushCopy(L_, up.get());
    lua_pushcclosure(L_, func, static_cast<int>(upvalues.size()));
    return MakeRef(lua_gettop(L_));
}

boost::shared_ptr<ObjectRef> RunTime::CreateNilAtStack() {
    EnsureFreeStackSlots(10);
    lua_pushnil(L_);
    return MakeRef(lua_gettop(L_));
}

boost::shared_ptr<TableRef> RunTime::CreateTableAtStack() {
    EnsureFreeStackSlots(10);
    lua_newtable(L_);
    return boost::make_shared<TableRef>(shared_from_this(), lua_gettop(L_));
}

boost::shared_ptr<TableRef> RunTime::CreateWeakTableAtStack(WeakTableType type) {
    const char* mode;
    switch (type) {
        case WeakKeys: mode = "k"; break;
        case WeakValues: mode = "v"; break;
        case WeakKeysAndValues: mode = "kv"; break;
        default:
            throw RunTimeError("CreateWeakTableAtStack(): invalid weak table type: " +
                               IntToString(static_cast<int>(type)));
    }
    EnsureFreeStackSlots(10);
    lua_newtable(L_);
    lua_newtable(L_);
    lua_pushstring(L_, mode);
    lua_setfield(L_, -2, "__mode");
    lua_setmetatable(L_, -2);
    return boost::make_shared<TableRef>(shared_from_this(), lua_gettop(L_));
}

boost::shared_ptr<TableRef> RunTime::CreateLibTable(const std::vector<luaL_Reg>& entries) {
    luaL_checkversion(L_);
    EnsureFreeStackSlots(10);
    if (entries.empty()) {
        lua_newtable(L_);
    } else {
        if (entries.back().name != nullptr) throw RunTimeError("CreateLibTable(): entry list without its end mark");
        lua_createtable(L_, 0, static_cast<int>(entries.size() - 1));
        for (const luaL_Reg& entry : entries) {
            if (!entry.name) break;
            // A placeholder holds false until the library's hook fills it
            // (Lua 5.3's luaL_setfuncs would store a null C function).
            if (entry.func) {
                lua_pushcfunction(L_, entry.func);
            } else {
                lua_pushboolean(L_, 0);
            }
            lua_setfield(L_, -2, entry.name);
        }
    }
    return boost::make_shared<TableRef>(shared_from_this(), lua_gettop(L_));
}

boost::shared_ptr<ObjectRef> RunTime::CreateResultAtStack(const std::string& text) {
    if (text.empty()) return CreateNilAtStack();
    return CreateAtStack(text.c_str());
}

boost::shared_ptr<ObjectRef> RunTime::CreateResultAtStack(const char* text) {
    if (!text || !*text) return CreateNilAtStack();
    return CreateAtStack(text);
}

boost::shared_ptr<ObjectRef> RunTime::CreateResultAtStack(const boost::shared_ptr<ObjectRef>& ref) {
    if (ref && ref->Type() == LUA_TSTRING && ref->StackIndex() != 0 && lua_type(L_, ref->StackIndex()) == LUA_TSTRING &&
        lua_rawlen(L_, ref->StackIndex()) == 0) {
        return CreateNilAtStack();
    }
    return CreateAtStack(ref.get());
}

boost::shared_ptr<ObjectRef> RunTime::CreateResultAtStack(const boost::shared_ptr<TableRef>& ref) {
    if (!ref || ref->Empty()) return CreateNilAtStack();
    return CreateAtStack(static_cast<const ObjectRef*>(ref.get()));
}

boost::shared_ptr<ObjectRef> RunTime::CreateResultAtStack(const NilResultPlaceholder&) {
    return CreateNilAtStack();
}

int RunTime::NilResult() {
    EnsureFreeStackSlots(10);
    lua_pushnil(L_);
    return 1;
}

boost::shared_ptr<ObjectRef> RunTime::GetUpValue(int n) {
    return ObjectAtStack(lua_upvalueindex(n));
}

// ---------------------------------------------------------------------------
// Checks

void RunTime::CheckType(int index, int type, const std::string& name) {
    int actual = lua_type(L_, index);
    if (actual == type) return;
    detail::RaiseError(L_, "%s: expected type '%s', got '%s'", name.c_str(), lua_typename(L_, type),
               lua_typename(L_, actual));
}

void RunTime::CheckType(const boost::shared_ptr<ObjectRef>& ref, int type, const std::string& name) {
    if (!ref || ref->StackIndex() == 0) {
        detail::RaiseError(L_, "%s: expected type '%s', got '%s'", name.c_str(), lua_typename(L_, type),
                   lua_typename(L_, LUA_TNONE));
    }
    CheckType(ref->StackIndex(), type, name);
}

void RunTime::CheckArgsCount(int n) {
    if (lua_gettop(L_) != n) detail::RaiseError(L_, "expected %d args", n);
}

void RunTime::CheckArgsCount(const ObjectRefList& args, size_t n) {
    if (args.size() != n) detail::RaiseError(L_, "expected %d args", static_cast<int>(n));
}

void RunTime::Error(const std::string& message) {
    detail::RaiseError(L_, "%s", message.c_str());
}

// ---------------------------------------------------------------------------
// Garbage collector

void RunTime::SetGcPause(int percent) {
    lua_gc(L_, LUA_GCSETPAUSE, percent);
}

void RunTime::SetGcStepMultiplier(int percent) {
    lua_gc(L_, LUA_GCSETSTEPMUL, percent);
}

void RunTime::CollectGarbage() {
    lua_gc(L_, LUA_GCCOLLECT, 0);
}

}  // namespace lua
}  // namespace utils
