// The trampoline that turns a native function into a lua_CFunction, and the
// default finalizer of user data made by RunTime::CreateUserDataAtStack.
//
// A trampoline runs on the thread that called into Lua. It hands the native
// function a non-owning runtime and one reference per argument, turns a
// standard exception into the Lua error "Cpp: <text>" and checks the result
// count. Lua errors raised by the function travel on unchanged.
#pragma once

#include <cstddef>
#include <new>

#include <boost/shared_ptr.hpp>

#include "utils/lua/types.h"

namespace utils {
namespace lua {

namespace detail {
int CallNative(lua_State* L, NativeFunc func);
// A reference recycled from the running native call's earlier ones; empty
// when there is none (the caller then makes a new one).
boost::shared_ptr<ObjectRef> RecycledRef(RunTime* runtime, int index, int type);
// The block of the single user-data argument when it was made with the
// finalizer self for a value of the given size; null for any other value.
// Raises "Expected 1 argument" unless exactly one argument came.
void* FinalizerBlock(const boost::shared_ptr<RunTime>& runtime, const ObjectRefList& args, size_t size,
                     lua_CFunction self);
}  // namespace detail

template <NativeFunc F>
int WrapFunc(lua_State* L) {
    return detail::CallNative(L, F);
}

namespace detatils {

template <class T, bool kDestroy>
struct UserDataDefaultFinalizer;

// Destroys the held value and leaves its empty state behind, so that a
// second run (a script can call "__gc" by hand) does nothing.
template <class T>
struct UserDataDefaultFinalizer<T, true> {
    static int Exec(boost::shared_ptr<RunTime>& runtime, const ObjectRefList& args) {
        void* block = detail::FinalizerBlock(runtime, args, sizeof(T), &WrapFunc<&Exec>);
        if (block) {
            T* value = static_cast<T*>(block);
            value->~T();
            new (value) T();
        }
        return 0;
    }
};

}  // namespace detatils

}  // namespace lua
}  // namespace utils
