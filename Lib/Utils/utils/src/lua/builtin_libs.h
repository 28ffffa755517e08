// The script libraries every runtime opens, declared with the registry.
#pragma once

#include <exception>

namespace utils {
namespace lua {
namespace detail {

void DeclareBuiltinLibs();
// The native exception a library's set-up threw on this thread, once.
std::exception_ptr TakeLibOpenFailure();

}  // namespace detail
}  // namespace lua
}  // namespace utils
