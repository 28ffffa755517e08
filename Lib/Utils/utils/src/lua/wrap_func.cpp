#include "utils/lua/wrap_func.h"

#include <memory>
#include <string>

#include <boost/make_shared.hpp>

#include "lua_api.h"
#include "utils/lua/object_ref.h"

namespace utils {
namespace lua {

namespace wrap_impl {

// Argument lists are reused per thread: a call from Lua into native code
// should not pay for a fresh vector each time. Calls nest (a native function
// may run Lua that calls native code again), so each call takes its own list.
class ArgListPool {
public:
    ~ArgListPool() {
        for (ObjectRefList* list : free_) delete list;
    }
    ObjectRefList* Take() {
        if (free_.empty()) return new ObjectRefList();
        ObjectRefList* list = free_.back();
        free_.pop_back();
        return list;
    }
    void Give(ObjectRefList* list) {
        list->clear();
        if (free_.size() < 16 && list->capacity() <= 64) {
            free_.push_back(list);
        } else {
            delete list;
        }
    }

private:
    std::vector<ObjectRefList*> free_;
};

thread_local ArgListPool tArgListPool;

class PooledArgs {
public:
    PooledArgs() : list_(tArgListPool.Take()) {}
    ~PooledArgs() { tArgListPool.Give(list_); }
    PooledArgs(const PooledArgs&) = delete;
    PooledArgs& operator=(const PooledArgs&) = delete;
    ObjectRefList& List() { return *list_; }

private:
    ObjectRefList* list_;
};

enum class CallFailure { kNone, kException, kNegative, kUnderflow };

int CallLuaCppFuncObj(boost::shared_ptr<RunTime>& runtime, const ObjectRefList& args) {
    boost::shared_ptr<ObjectRef> up = runtime->GetUpValue(1);
    auto* func = static_cast<NativeFuncObj*>(const_cast<void*>(up->AsPointer()));
    if (!func || func->empty()) throw boost::bad_function_call();
    return (*func)(runtime, args);
}

}  // namespace wrap_impl

namespace detail {

int CallNative(lua_State* L, NativeFunc func) {
    wrap_impl::CallFailure failure = wrap_impl::CallFailure::kNone;
    std::string text;
    int n = 0;
    int top = 0;
    try {
        RunTime* owner = GetRuntimeRawPtr(L);
        boost::shared_ptr<RunTime> runtime = owner ? owner->ViewFor(L) : RunTime::Wrap(L);
        wrap_impl::PooledArgs pooled;
        ObjectRefList& args = pooled.List();
        int count = lua_gettop(L);
        args.reserve(static_cast<size_t>(count));
        for (int i = 1; i <= count; ++i) args.push_back(runtime->ObjectAtStack(i));
        n = func(runtime, args);
        top = lua_gettop(L);
        if (n < 0) {
            failure = wrap_impl::CallFailure::kNegative;
        } else if (top < n) {
            failure = wrap_impl::CallFailure::kUnderflow;
        }
    } catch (const std::exception& e) {
        failure = wrap_impl::CallFailure::kException;
        text = e.what();
    }
    // Raised here, after the references and the runtime view are gone.
    switch (failure) {
        case wrap_impl::CallFailure::kNone: return n;
        case wrap_impl::CallFailure::kException: detail::RaiseError(L, "Cpp: %s", text.c_str());
        case wrap_impl::CallFailure::kNegative: detail::RaiseError(L, "Negative results count: %d", n);
        case wrap_impl::CallFailure::kUnderflow:
            detail::RaiseError(L, "Stack underflow: the results count is greater than the stack size: %d > %d", n,
                              top);
    }
    return n;
}

void* FinalizerBlock(const boost::shared_ptr<RunTime>& runtime, const ObjectRefList& args, size_t size,
                     lua_CFunction self) {
    if (args.size() != 1) runtime->Error("Expected 1 argument");
    lua_State* L = runtime->State();
    int index = args[0]->StackIndex();
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) != size) return nullptr;
    CheckStack(L, 3);
    if (!lua_getmetatable(L, index)) return nullptr;
    lua_pushliteral(L, "__gc");
    lua_rawget(L, -2);
    bool ours = lua_tocfunction(L, -1) == self;
    lua_pop(L, 2);
    return ours ? lua_touserdata(L, index) : nullptr;
}

}  // namespace detail

void* RunTime::NewUserDataBlock(size_t size) {
    return lua_newuserdata(L_, size);
}

boost::shared_ptr<ObjectRef> RunTime::FinishUserData(int udIndex, const boost::shared_ptr<TableRef>& metatable,
                                                     lua_CFunction finalizer) {
    {
        detail::TopGuard guard(L_);
        int meta;
        if (metatable && metatable->StackIndex() != 0 && lua_type(L_, metatable->StackIndex()) == LUA_TTABLE) {
            meta = metatable->StackIndex();
        } else {
            lua_newtable(L_);
            meta = lua_gettop(L_);
        }
        lua_pushliteral(L_, "__gc");
        if (lua_rawget(L_, meta) == LUA_TNIL) {
            lua_pushliteral(L_, "__gc");
            lua_pushcfunction(L_, finalizer);
            lua_rawset(L_, meta);
        }
        lua_pushvalue(L_, meta);
        lua_setmetatable(L_, udIndex);
    }
    return MakeRef(udIndex);
}

boost::shared_ptr<ObjectRef> RunTime::CreateAtStack(const NativeFuncObj& func) {
    EnsureFreeStackSlots(10);
    CreateUserDataAtStack(func, boost::shared_ptr<TableRef>());
    lua_pushcclosure(L_, &WrapFunc<&wrap_impl::CallLuaCppFuncObj>, 1);
    return MakeRef(lua_gettop(L_));
}

}  // namespace lua
}  // namespace utils
