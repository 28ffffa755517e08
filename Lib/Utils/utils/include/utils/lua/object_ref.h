// References to stack slots of a runtime, through which native code reads and
// fills Lua values, walks tables and converts between Lua values and JSON.
//
// A reference names a slot, not a value: it stays meaningful only while the
// slot holds what it was made for (IsValid). It shares its runtime, so the
// state outlives it. No lock: used by the one thread that uses the runtime;
// shared pointers to references may be released on any thread while no other
// thread uses the runtime.
#pragma once

#include <string>
#include <type_traits>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "utils/lua/runtime.h"

namespace utils {
namespace lua {

class ObjectRef {
public:
    ObjectRef(const boost::shared_ptr<RunTime>& runtime, int index);
    virtual ~ObjectRef();

    bool IsValid() const;
    int StackIndex() const { return index_; }
    // Lua type code of the slot when the reference was made.
    int Type() const { return type_; }
    // Lua's name of the slot's current type.
    std::string TypeName() const;
    bool IsNil() const { return type_ == RunTime::kTypeNil; }
    bool IsInteger() const;
    // Lua's # for a string or table (honours __len); 0 for other types.
    long long Len() const;
    bool IsAtStackTop() const;
    const boost::shared_ptr<RunTime>& GetRunTime() const { return runtime_; }
    const void* AsPointer() const { return ptr_; }

    // Each throws RunTimeError "Invalid reference" unless the reference is
    // valid and of the required type.
    bool AsBool() const;
    // A float without an integral value gives 0.
    long long AsInteger() const;
    double AsReal() const;
    // Lua's tostring of the value, up to the first zero byte; any type.
    std::string AsString() const;
    boost::shared_ptr<TableRef> AsTableRef() const;
    void Check(int type, const std::string& message) const;

    virtual Json::Value AsJsonValue() const;

protected:
    friend struct detail::CallAccess;
    int type_;
    int index_;
    boost::shared_ptr<RunTime> runtime_;
    const void* ptr_;
};

namespace detail {
void PushBool(RunTime& rt, bool value);
void PushInteger(RunTime& rt, long long value);
void PushNumber(RunTime& rt, double value);
void PushText(RunTime& rt, const char* text);
void PushText(RunTime& rt, const std::string& text);
void PushRef(RunTime& rt, const ObjectRef* ref);
void PushCFunction(RunTime& rt, lua_CFunction func);
void PushJson(RunTime& rt, const Json::Value& value);
void PushNil(RunTime& rt);

template <class T>
struct IsRefPtr : std::false_type {};
template <class T>
struct IsRefPtr<boost::shared_ptr<T>> : std::is_base_of<ObjectRef, T> {};

// Pushes a native value the way the runtime's push operations do.
template <class T>
void Push(RunTime& rt, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        PushBool(rt, value);
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        PushInteger(rt, static_cast<long long>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        PushNumber(rt, static_cast<double>(value));
    } else if constexpr (std::is_same_v<T, std::string>) {
        PushText(rt, value);
    } else if constexpr (std::is_same_v<T, Json::Value>) {
        PushJson(rt, value);
    } else if constexpr (std::is_same_v<T, NilResultPlaceholder>) {
        PushNil(rt);
    } else if constexpr (IsRefPtr<T>::value) {
        PushRef(rt, value.get());
    } else if constexpr (std::is_convertible_v<const T&, lua_CFunction>) {
        PushCFunction(rt, value);
    } else if constexpr (std::is_convertible_v<const T&, const char*>) {
        PushText(rt, static_cast<const char*>(value));
    } else {
        static_assert(!sizeof(T*), "no Lua form for this native type");
    }
}
}  // namespace detail

class TableRef : public ObjectRef {
public:
    // Walk over all pairs, in Lua's next order. The table must not gain keys
    // while it is walked.
    class ConstIterator {
    public:
        ConstIterator(const boost::shared_ptr<RunTime>& runtime, int tableIndex);
        bool Next();
        const boost::shared_ptr<ObjectRef>& Key() const;
        const boost::shared_ptr<ObjectRef>& Val() const;

    private:
        int position_;  // 1 before the first pair, 2 on a pair, 0 past the end
        int table_;
        boost::shared_ptr<ObjectRef> key_;
        boost::shared_ptr<ObjectRef> value_;
        boost::shared_ptr<RunTime> runtime_;
    };

    // Walk over positions 1 .. # (read once). Every element visited stays on
    // the stack until the caller restores the top.
    class ConstArrayIterator {
    public:
        ConstArrayIterator(const boost::shared_ptr<RunTime>& runtime, int tableIndex);
        bool Next();
        long long Index() const;
        const boost::shared_ptr<ObjectRef>& Val() const;

    private:
        boost::shared_ptr<RunTime> runtime_;
        int table_;
        long long current_;
        boost::shared_ptr<ObjectRef> value_;
        long long first_;
        long long end_;
    };

    // Throws RunTimeError unless the slot holds a table.
    TableRef(const boost::shared_ptr<RunTime>& runtime, int index);
    ~TableRef() override;

    // Raw lookup; pushes the value (nil when absent). A reference key that is
    // the top slot is consumed: its slot receives the value.
    template <class K>
    boost::shared_ptr<ObjectRef> operator[](const K& key) const {
        return Value(key);
    }
    template <class K>
    boost::shared_ptr<ObjectRef> Value(const K& key) const {
        PrepareKey(key);
        return RawGetAtTop();
    }
    // The stored value, or the default when the stored value is nil.
    template <class K, class V>
    boost::shared_ptr<ObjectRef> Value(const K& key, const V& defaultValue) const {
        boost::shared_ptr<ObjectRef> found = Value(key);
        if (!found->IsNil()) return found;
        runtime_->PopFromStack(1);
        detail::Push(*runtime_, defaultValue);
        return runtime_->ObjectAtStackTop();
    }
    // Ordinary assignment (honours __newindex).
    template <class K, class V>
    void Insert(const K& key, const V& value) {
        runtime_->EnsureFreeStackSlots(10);
        detail::Push(*runtime_, key);
        detail::Push(*runtime_, value);
        SetFromTop();
    }
    // Stores at # + 1 (honours __len and __newindex).
    template <class V>
    void Append(const V& value) {
        runtime_->EnsureFreeStackSlots(10);
        detail::Push(*runtime_, value);
        AppendFromTop();
    }
    template <class K>
    void Erase(const K& key) {
        runtime_->EnsureFreeStackSlots(10);
        detail::Push(*runtime_, key);
        detail::PushNil(*runtime_);
        SetFromTop();
    }

    bool Empty() const;
    ConstIterator Iterator() const { return ConstIterator(runtime_, index_); }
    ConstArrayIterator ArrayIterator() const { return ConstArrayIterator(runtime_, index_); }

    Json::Value AsJsonValue() const override;
    Json::Value AsJsonObject() const;
    Json::Value AsJsonArray() const;
    Json::Value AsJsonArrayOrObject() const;

private:
    template <class K>
    void PrepareKey(const K& key) const {
        runtime_->EnsureFreeStackSlots(10);
        if constexpr (detail::IsRefPtr<K>::value) {
            if (key->IsAtStackTop()) return;
        }
        detail::Push(*runtime_, key);
    }
    boost::shared_ptr<ObjectRef> RawGetAtTop() const;
    void SetFromTop();
    void AppendFromTop();
};

}  // namespace lua
}  // namespace utils
