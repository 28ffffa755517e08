// Names shared by the Lua binding's headers.
#pragma once

#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

struct lua_State;
struct luaL_Reg;
typedef int (*lua_CFunction)(lua_State* L);

namespace utils {
namespace lua {

class ObjectRef;
class TableRef;
class RunTime;

typedef std::vector<boost::shared_ptr<ObjectRef>> ObjectRefList;
// The one shape of every native function offered to Lua: it pushes its
// results and returns their number.
typedef int (*NativeFunc)(boost::shared_ptr<RunTime>& runtime, const ObjectRefList& args);
typedef boost::function<int(boost::shared_ptr<RunTime>&, const ObjectRefList&)> NativeFuncObj;

}  // namespace lua
}  // namespace utils
