// One Lua 5.3 state and the operations native code works it with: running
// scripts and functions, the stack, pushing values and argument checks.
//
// A runtime has no lock and starts no thread: one thread at a time may use it
// and every reference into it (a module context's lock gives that exclusion).
// Lua errors unwind native frames as C++ exceptions; a failure that reaches a
// protected call comes out as RunTimeError, an error raised outside any
// protected call as RunTimePanic, after which the runtime is not valid.
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "utils/lua/types.h"
#include "utils/lua/wrap_func.h"

namespace Json {
class Value;
}

namespace utils {
namespace lua {

namespace detail {
struct CallAccess;
}

// Any failure of the binding, and every Lua error that reached a protected call.
class RunTimeError : public std::runtime_error {
public:
    explicit RunTimeError(const std::string& what) : std::runtime_error(what) {}
    ~RunTimeError() override;
};

// A Lua error raised outside any protected call; the runtime is spent.
class RunTimePanic : public std::runtime_error {
public:
    explicit RunTimePanic(const std::string& what) : std::runtime_error(what) {}
    ~RunTimePanic() override;
};

// Pushing it as a result pushes nil.
struct NilResultPlaceholder {};

class RunTime : public boost::enable_shared_from_this<RunTime> {
public:
    enum WeakTableType { WeakKeys = 0, WeakValues = 1, WeakKeysAndValues = 2 };

    // Restores the stack top it saved when it goes.
    class StackCleaner {
    public:
        explicit StackCleaner(const boost::shared_ptr<RunTime>& runtime);
        StackCleaner(const boost::shared_ptr<RunTime>& runtime, int index);
        ~StackCleaner();
        StackCleaner(const StackCleaner&) = delete;
        StackCleaner& operator=(const StackCleaner&) = delete;
        void Disable() { runtime_.reset(); }

    private:
        int index_;
        boost::shared_ptr<RunTime> runtime_;
    };

    // A new state with the standard and every registered script library.
    static boost::shared_ptr<RunTime> Create();
    // A non-owning view of a state made by Create (or of one of its threads).
    static boost::shared_ptr<RunTime> Wrap(lua_State* L);

    ~RunTime();
    RunTime(const RunTime&) = delete;
    RunTime& operator=(const RunTime&) = delete;

    bool IsValid() const { return valid_; }
    lua_State* State() const { return L_; }

    // Running chunks: the argument table becomes the global init_data; the
    // chunk's results stay on the stack and come back as references.
    ObjectRefList RunFile(const std::string& path, bool clearStack);
    ObjectRefList RunFile(const std::string& path, const Json::Value& args, bool clearStack);
    ObjectRefList RunFile(const std::string& path, const ObjectRefList& args, bool clearStack);
    ObjectRefList RunFile(const std::string& path, const std::vector<std::string>& args, bool clearStack);
    ObjectRefList RunFile(const std::string& path, int argc, const char** argv, bool clearStack);
    ObjectRefList RunFile(const std::string& path, const boost::shared_ptr<TableRef>& args, bool clearStack);
    ObjectRefList RunString(const std::string& source, bool clearStack);
    ObjectRefList RunString(const std::string& source, const ObjectRefList& args, bool clearStack);

    ObjectRefList RunFunc(const std::string& name, const ObjectRefList& args);
    ObjectRefList RunFunc(const boost::shared_ptr<ObjectRef>& func, const ObjectRefList& args);
    // Protected call of the function below the top nargs values; throws on failure.
    void Pcall(int nargs, int nresults);
    ObjectRefList ExtractRetVals(int index);

    boost::shared_ptr<ObjectRef> GetGlobalObject(const std::string& name);
    void SetGlobalObject(const std::string& name, const boost::shared_ptr<ObjectRef>& value);
    void AddPackagePath(const std::string& pattern);
    void AddPackagePaths(const std::vector<std::string>& patterns);

    // Stack.
    int StackTopIndex() const;
    int AbsStackIndex(int index) const;
    bool IsStackEmpty() const { return StackTopIndex() == 0; }
    void PopFromStack(int n);
    void Remove(int index);
    void Remove(const boost::shared_ptr<ObjectRef>& ref);
    void ClearStack();
    void EnsureFreeStackSlots(int n);
    bool ReserveFreeStackSlots(int n);
    int ObjType(int index) const;
    const void* ObjPointer(int index) const;
    boost::shared_ptr<ObjectRef> ObjectAtStack(int index);
    boost::shared_ptr<ObjectRef> ObjectAtStackTop();

    // Pushing values; each returns a reference to the new top slot.
    boost::shared_ptr<ObjectRef> CreateAtStack(bool value);
    boost::shared_ptr<ObjectRef> CreateAtStack(int value);
    boost::shared_ptr<ObjectRef> CreateAtStack(long long value);
    boost::shared_ptr<ObjectRef> CreateAtStack(double value);
    boost::shared_ptr<ObjectRef> CreateAtStack(void* lightUserData);
    // Text is zero-terminated: bytes after an embedded zero are not pushed.
    boost::shared_ptr<ObjectRef> CreateAtStack(const char* text);
    boost::shared_ptr<ObjectRef> CreateAtStack(const std::string& text);
    boost::shared_ptr<ObjectRef> CreateAtStack(const boost::shared_ptr<ObjectRef>& ref);
    boost::shared_ptr<ObjectRef> CreateAtStack(const ObjectRef* ref);
    boost::shared_ptr<ObjectRef> CreateAtStack(const boost::shared_ptr<TableRef>& ref);
    boost::shared_ptr<ObjectRef> CreateAtStack(lua_CFunction func);
    boost::shared_ptr<ObjectRef> CreateAtStack(lua_CFunction func, const ObjectRefList& upvalues);
    boost::shared_ptr<ObjectRef> CreateAtStack(const Json::Value& value);
    boost::shared_ptr<ObjectRef> CreateAtStack(const NativeFuncObj& func);
    boost::shared_ptr<ObjectRef> CreateNilAtStack();
    boost::shared_ptr<TableRef> CreateTableAtStack();
    boost::shared_ptr<TableRef> CreateWeakTableAtStack(WeakTableType type);
    boost::shared_ptr<TableRef> CreateLibTable(const std::vector<luaL_Reg>& entries);

    // Full user data holding a copy of value; without a metatable it gets a
    // new one. A "__gc" is added (destroying the value) unless one is there.
    template <class T>
    boost::shared_ptr<ObjectRef> CreateUserDataAtStack(const T& value,
                                                       const boost::shared_ptr<TableRef>& metatable);

    // Results of native functions: empty values arrive in Lua as nil.
    boost::shared_ptr<ObjectRef> CreateResultAtStack(const std::string& text);
    boost::shared_ptr<ObjectRef> CreateResultAtStack(const char* text);
    boost::shared_ptr<ObjectRef> CreateResultAtStack(const boost::shared_ptr<ObjectRef>& ref);
    boost::shared_ptr<ObjectRef> CreateResultAtStack(const boost::shared_ptr<TableRef>& ref);
    boost::shared_ptr<ObjectRef> CreateResultAtStack(const NilResultPlaceholder&);

    // Upvalue n of the running C closure (only inside a native function).
    boost::shared_ptr<ObjectRef> GetUpValue(int n);

    // Checks inside native functions: they raise Lua errors.
    void CheckType(int index, int type, const std::string& name);
    void CheckType(const boost::shared_ptr<ObjectRef>& ref, int type, const std::string& name);
    void CheckArgsCount(int n);
    void CheckArgsCount(const ObjectRefList& args, size_t n);
    [[noreturn]] void Error(const std::string& message);
    int VoidResult() { return 0; }
    int NilResult();

    void SetGcPause(int percent);
    void SetGcStepMultiplier(int percent);
    void CollectGarbage();

    // The worker behind CreateAtStack(const Json::Value&); throws the JSON
    // library's exceptions.
    boost::shared_ptr<ObjectRef> ConvertToLuaObject(const Json::Value& value);

    // Lua type codes.
    enum { kTypeNone = -1, kTypeNil = 0, kTypeBoolean, kTypeLightUserData, kTypeNumber, kTypeString,
           kTypeTable, kTypeFunction, kTypeUserData, kTypeThread };

    // The non-owning view handed to native functions running on L (a cached
    // one for the state's main thread).
    boost::shared_ptr<RunTime> ViewFor(lua_State* L);

private:
    RunTime(lua_State* L, bool wrapped);
    void Init();
    void LoadLibs();
    boost::shared_ptr<ObjectRef> MakeRef(int absIndex);
    // The same for a slot whose current type the caller knows.
    boost::shared_ptr<ObjectRef> MakeRef(int absIndex, int type);
    ObjectRefList RunChunk(bool isFile, const std::string& chunk, bool clearStack);
    ObjectRefList CallPushed(int top, const ObjectRefList& args);
    void* NewUserDataBlock(size_t size);
    boost::shared_ptr<ObjectRef> FinishUserData(int udIndex, const boost::shared_ptr<TableRef>& metatable,
                                                lua_CFunction finalizer);

    bool wrapped_;
    bool valid_;
    lua_State* L_;
    boost::shared_ptr<RunTime> view_;
    // The view's own shared pointer (the owner breaks the cycle when it
    // goes), so that references made in native calls skip a weak lock.
    boost::shared_ptr<RunTime> self_;
    // The native call running on this view, if any (see wrap_func.cpp).
    void* callSlot_ = nullptr;

    friend int PanicHandler(lua_State* L);
    friend struct detail::CallAccess;
};

// The owning runtime of a state made by RunTime::Create, or null.
RunTime* GetRuntimeRawPtr(lua_State* L);
// Message handler of protected calls: the message with a traceback.
int PcallErrMsgHandler(lua_State* L);
enum class ErrorKind { kError, kPanic };
[[noreturn]] void ThrowError(lua_State* L, ErrorKind kind);

template <class T>
boost::shared_ptr<ObjectRef> RunTime::CreateUserDataAtStack(const T& value,
                                                            const boost::shared_ptr<TableRef>& metatable) {
    EnsureFreeStackSlots(10);
    void* block = NewUserDataBlock(sizeof(T));
    int udIndex = StackTopIndex();
    try {
        new (block) T(value);
    } catch (...) {
        PopFromStack(1);
        throw;
    }
    return FinishUserData(udIndex, metatable, &WrapFunc<&detatils::UserDataDefaultFinalizer<T, true>::Exec>);
}

}  // namespace lua
}  // namespace utils
