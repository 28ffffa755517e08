// What the trampoline keeps between native calls, and the friend that binds
// references to stack slots without making new ones. Private to the binding:
// the runtime's push operations reuse references through it inline.
#pragma once

#include <memory>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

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
// each depth has its own slot, chained to the next deeper one, so that
// outer slots stay in place.
struct CallSlot {
    boost::shared_ptr<RunTime> runtime;
    ObjectRefList args;
    ObjectRefList spare;  // references the call made and its caller dropped
    std::unique_ptr<CallSlot> deeper;
};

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

    static bool HasIdentity(int type) { return type >= LUA_TTABLE || type == LUA_TLIGHTUSERDATA; }

    static void Rebind(ObjectRef& ref, lua_State* L, int index, int type) {
        ref.index_ = index;
        ref.type_ = type;
        ref.ptr_ = HasIdentity(type) ? lua_topointer(L, index) : nullptr;
    }

    // Whether a kept reference can be bound to a slot of the given type:
    // nobody else holds it, it shares the runtime, and its class fits.
    static bool Reusable(const boost::shared_ptr<ObjectRef>& ref, const RunTime* runtime, int type) {
        return ref.use_count() == 1 && ref->runtime_.get() == runtime &&
               (ref->type_ == LUA_TTABLE) == (type == LUA_TTABLE);
    }

    // A reference for a slot pushed during a native call on its runtime view,
    // taken from the references made earlier in calls at this depth that
    // nobody holds any more; empty when there is none to take.
    static boost::shared_ptr<ObjectRef> Recycle(RunTime* runtime, int index, int type) {
        auto* current = static_cast<wrap_impl::CallSlot*>(runtime->callSlot_);
        if (!current || current->runtime.get() != runtime) return boost::shared_ptr<ObjectRef>();
        wrap_impl::CallSlot& slot = *current;
        for (boost::shared_ptr<ObjectRef>& ref : slot.spare) {
            if (Reusable(ref, runtime, type)) {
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

    static void Prepare(lua_State* L, wrap_impl::CallSlot& slot);
};

}  // namespace detail
}  // namespace lua
}  // namespace utils
