// The script library "base64": encode(text or byte array), decode(text [, byte_array]).
#pragma once

namespace utils {
namespace lua_base64 {

// Declares the library in the registry (done once when the registry is made).
void RegisterBase64Lib();

}  // namespace lua_base64
}  // namespace utils
