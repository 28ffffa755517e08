#include "utils/lua/wrap_func.h"

#include <deque>
#include <memory>
#include <string>

#include <boost/make_shared.hpp>

#include "lua_api.h"
#include "utils/lua/object_ref.h"

namespace utils {
namespace lua {

namespace wrap_impl {

// What a native call keeps between calls at the same nesting depth of the
// same thread: the runtime view and the argument references. A reference
// that nobody else kept is bound to the next call's slot instead of being
// made anew, so a call from Lua costs no allocation for its arguments.
// Calls nest (a native function may run Lua that calls native code again);
// each depth has its own slot, and a deque keeps outer slots in place.
struct CallSlot {
    boost::shared_ptr<RunTime> runtime;
    ObjectRefList args;
    ObjectRefList spare;  // references the call made and its caller dropped
};

struct CallSlots {
    std::deque<CallSlot> slots;
    size_t depth = 0;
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
    DepthGuard() : calls_(ThreadCallSlots()) {
        if (calls_->depth == calls_->slots.size()) calls_->slots.emplace_back();
        slot_ = &calls_->slots[calls_->depth++];
    }
    ~DepthGuard() { --calls_->depth; }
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

struct CallAccess {
    // Marks the slot as the view's running call for the call's duration.
    class CurrentSlot {
    public:
        explicit CurrentSlot(wrap_impl::CallSlot& slot) : view_(slot.runtime.get()), previous_(view_->callSlot_) {
            view_->callSlot_ = &slot;
        }
        ~CurrentSlot() { view_->callSlot_ = previous_; }
        CurrentSlot(const CurrentSlot&) = delete;
        CurrentSlot& operator=(const CurrentSlot&) = delete;

    private:
        RunTime* view_;
        void* previous_;
    };

    static void Rebind(ObjectRef& ref, lua_State* L, int index, int type) {
        ref.index_ = index;
        ref.type_ = type;
        ref.ptr_ = (type >= LUA_TTABLE || type == LUA_TLIGHTUSERDATA) ? lua_topointer(L, index) : nullptr;
    }

    // A reference for a slot pushed during a native call on its runtime view,
    // taken from the references made earlier in calls at this depth that
    // nobody holds any more; empty when there is none to take.
    static boost::shared_ptr<ObjectRef> Recycle(RunTime* runtime, int index, int type) {
        auto* current = static_cast<wrap_impl::CallSlot*>(runtime->callSlot_);
        if (!current || current->runtime.get() != runtime) return boost::shared_ptr<ObjectRef>();
        wrap_impl::CallSlot& slot = *current;
        for (boost::shared_ptr<ObjectRef>& ref : slot.spare) {
            if (ref.use_count() == 1 && ref->runtime_.get() == runtime &&
                (ref->type_ == LUA_TTABLE) == (type == LUA_TTABLE)) {
                Rebind(*ref, runtime->L_, index, type);
                return ref;
            }
        }
        if (slot.spare.size() >= 4) return boost::shared_ptr<ObjectRef>();
        if (type == LUA_TTABLE) {
            slot.spare.push_back(boost::make_shared<TableRef>(slot.runtime, index));
        } else {
            slot.spare.push_back(boost::make_shared<ObjectRef>(slot.runtime, index));
        }
        return slot.spare.back();
    }

    static void Prepare(lua_State* L, wrap_impl::CallSlot& slot) {
        RunTime* owner = GetRuntimeRawPtr(L);
        if (owner && owner->L_ == L && owner->view_) {
            if (slot.runtime != owner->view_) {
                slot.runtime = owner->view_;
                slot.spare.clear();
            }
        } else if (!slot.runtime || slot.runtime->L_ != L || slot.runtime->self_) {
            slot.runtime = RunTime::Wrap(L);
            slot.spare.clear();
        }
        const boost::shared_ptr<RunTime>& runtime = slot.runtime;
        int count = lua_gettop(L);
        slot.args.resize(static_cast<size_t>(count));
        for (int i = 1; i <= count; ++i) {
            boost::shared_ptr<ObjectRef>& ref = slot.args[static_cast<size_t>(i - 1)];
            int type = lua_type(L, i);
            if (ref && ref.use_count() == 1 && ref->runtime_ == runtime &&
                (ref->type_ == LUA_TTABLE) == (type == LUA_TTABLE)) {
                Rebind(*ref, L, i, type);
            } else if (type == LUA_TTABLE) {
                ref = boost::make_shared<TableRef>(runtime, i);
            } else {
                ref = boost::make_shared<ObjectRef>(runtime, i);
            }
        }
    }
};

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
