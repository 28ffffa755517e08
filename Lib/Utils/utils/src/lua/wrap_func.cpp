#include "utils/lua/wrap_func.h"

#include <memory>
#include <string>

#include <boost/make_shared.hpp>

#include "call_slots.h"
#include "lua_api.h"
#include "utils/lua/object_ref.h"

namespace utils {
namespace lua {

namespace wrap_impl {

struct CallSlots {
    CallSlot root;
    CallSlot* next = &root;  // the slot the next call on this thread takes
};

// A plain pointer keeps the per-call access cheap; the owner object only
// frees the slots when the thread ends.
thread_local CallSlots* tCalls = nullptr;

struct CallSlotsOwner {
    ~CallSlotsOwner() {
        delete tCalls;
        tCalls = nullptr;
    }
};
thread_local CallSlotsOwner tCallsOwner;

CallSlots* ThreadCallSlots() {
    CallSlots* calls = tCalls;
    if (!calls) {
        calls = new CallSlots();
        tCalls = calls;
        (void)&tCallsOwner;  // registers the clean-up at thread exit
    }
    return calls;
}

class DepthGuard {
public:
    DepthGuard() : calls_(ThreadCallSlots()), slot_(calls_->next) {
        if (!slot_->deeper) slot_->deeper.reset(new CallSlot());
        calls_->next = slot_->deeper.get();
    }
    ~DepthGuard() { calls_->next = slot_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    CallSlot& Slot() { return *slot_; }

private:
    CallSlots* calls_;
    CallSlot* slot_;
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

// The runtime view for L and one reference per argument, bound afresh to
// the slots 1 .. top.
void CallAccess::Prepare(lua_State* L, wrap_impl::CallSlot& slot) {
    RunTime* kept = slot.runtime.get();
    // A view that still has its own pointer belongs to a live owner of this
    // very state: the owner clears it when it goes.
    if (!kept || kept->L_ != L || !kept->self_) {
        RunTime* owner = GetRuntimeRawPtr(L);
        if (owner && owner->L_ == L && owner->view_) {
            if (slot.runtime != owner->view_) {
                slot.runtime = owner->view_;
                slot.spare.clear();
            }
        } else if (!kept || kept->L_ != L || kept->self_) {
            slot.runtime = RunTime::Wrap(L);
            slot.spare.clear();
        }
    }
    const RunTime* runtime = slot.runtime.get();
    int count = lua_gettop(L);
    slot.args.resize(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i) {
        boost::shared_ptr<ObjectRef>& ref = slot.args[static_cast<size_t>(i - 1)];
        int type = lua_type(L, i);
        if (ref && Reusable(ref, runtime, type)) {
            Rebind(*ref, L, i, type);
        } else if (type == LUA_TTABLE) {
            ref = boost::make_shared<TableRef>(slot.runtime, i);
        } else {
            ref = boost::make_shared<ObjectRef>(slot.runtime, i);
        }
    }
}

boost::shared_ptr<ObjectRef> RecycledRef(RunTime* runtime, int index, int type) {
    return CallAccess::Recycle(runtime, index, type);
}

int CallNative(lua_State* L, NativeFunc func) {
    wrap_impl::CallFailure failure = wrap_impl::CallFailure::kNone;
    std::string text;
    int n = 0;
    int top = 0;
    try {
        wrap_impl::DepthGuard depth;
        wrap_impl::CallSlot& slot = depth.Slot();
        CallAccess::Prepare(L, slot);
        CallAccess::CurrentSlot current(slot);
        n = func(slot.runtime, slot.args);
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
