#include "utils/lua/object_ref.h"

#include <boost/make_shared.hpp>

#include "lua_api.h"

namespace utils {
namespace lua {

using detail::CheckStack;
using detail::TopGuard;

// ---------------------------------------------------------------------------
// Pushing native values

namespace detail {

void PushBool(RunTime& rt, bool value) {
    lua_pushboolean(rt.State(), value ? 1 : 0);
}

void PushInteger(RunTime& rt, long long value) {
    lua_pushinteger(rt.State(), static_cast<lua_Integer>(value));
}

void PushNumber(RunTime& rt, double value) {
    lua_pushnumber(rt.State(), value);
}

void PushText(RunTime& rt, const char* text) {
    lua_pushstring(rt.State(), text);
}

void PushText(RunTime& rt, const std::string& text) {
    lua_pushstring(rt.State(), text.c_str());
}

void PushRef(RunTime& rt, const ObjectRef* ref) {
    if (!ref || ref->StackIndex() == 0) {
        lua_pushnil(rt.State());
    } else {
        lua_pushvalue(rt.State(), ref->StackIndex());
    }
}

void PushCFunction(RunTime& rt, lua_CFunction func) {
    lua_pushcfunction(rt.State(), func);
}

void PushJson(RunTime& rt, const Json::Value& value) {
    rt.CreateAtStack(value);
}

void PushNil(RunTime& rt) {
    lua_pushnil(rt.State());
}

}  // namespace detail

// ---------------------------------------------------------------------------
// ObjectRef

namespace object_ref_impl {

// Tables, functions, user data and threads have an identity; nil, booleans,
// numbers and strings are compared by type alone.
inline bool HasIdentity(int type) {
    return type >= LUA_TTABLE || type == LUA_TLIGHTUSERDATA;
}

// The validity test, inlined into the conversions: they run on every native
// call, and the exported IsValid cannot be inlined into a shared library.
inline bool SlotHolds(lua_State* L, int index, int type, const void* ptr) {
    if (type == LUA_TNONE || index == 0) return false;
    if (lua_type(L, index) != type) return false;
    return !HasIdentity(type) || lua_topointer(L, index) == ptr;
}

inline bool RefHolds(const ObjectRef& ref) {
    return SlotHolds(ref.GetRunTime()->State(), ref.StackIndex(), ref.Type(), ref.AsPointer());
}

}  // namespace object_ref_impl

ObjectRef::ObjectRef(const boost::shared_ptr<RunTime>& runtime, int index)
    : type_(LUA_TNONE), index_(0), runtime_(runtime), ptr_(nullptr) {
    if (index == 0 || !runtime_) return;
    lua_State* L = runtime_->State();
    index_ = lua_absindex(L, index);
    type_ = lua_type(L, index_);
    if (object_ref_impl::HasIdentity(type_)) ptr_ = lua_topointer(L, index_);
}

ObjectRef::~ObjectRef() = default;

bool ObjectRef::IsValid() const {
    return object_ref_impl::SlotHolds(runtime_->State(), index_, type_, ptr_);
}

std::string ObjectRef::TypeName() const {
    lua_State* L = runtime_->State();
    return lua_typename(L, index_ == 0 ? LUA_TNONE : lua_type(L, index_));
}

bool ObjectRef::IsInteger() const {
    return index_ != 0 && lua_isinteger(runtime_->State(), index_);
}

long long ObjectRef::Len() const {
    if (type_ != LUA_TSTRING && type_ != LUA_TTABLE) return 0;
    lua_State* L = runtime_->State();
    int t = lua_type(L, index_);
    if (t != LUA_TSTRING && t != LUA_TTABLE) return 0;
    CheckStack(L, 2);
    return luaL_len(L, index_);
}

bool ObjectRef::IsAtStackTop() const {
    int top = lua_gettop(runtime_->State());
    return top != 0 && index_ == top;
}

bool ObjectRef::AsBool() const {
    if (type_ != LUA_TBOOLEAN || !object_ref_impl::RefHolds(*this)) throw RunTimeError("Invalid reference");
    return lua_toboolean(runtime_->State(), index_) != 0;
}

long long ObjectRef::AsInteger() const {
    if (type_ != LUA_TNUMBER || !object_ref_impl::RefHolds(*this)) throw RunTimeError("Invalid reference");
    int isnum = 0;
    lua_Integer v = lua_tointegerx(runtime_->State(), index_, &isnum);
    return isnum ? static_cast<long long>(v) : 0;
}

double ObjectRef::AsReal() const {
    if (type_ != LUA_TNUMBER || !object_ref_impl::RefHolds(*this)) throw RunTimeError("Invalid reference");
    return static_cast<double>(lua_tonumber(runtime_->State(), index_));
}

std::string ObjectRef::AsString() const {
    if (!object_ref_impl::RefHolds(*this)) throw RunTimeError("Invalid reference");
    return detail::ToText(runtime_->State(), index_);
}

boost::shared_ptr<TableRef> ObjectRef::AsTableRef() const {
    if (type_ != LUA_TTABLE || !object_ref_impl::RefHolds(*this)) throw RunTimeError("Invalid reference");
    return boost::make_shared<TableRef>(runtime_, index_);
}

void ObjectRef::Check(int type, const std::string& message) const {
    if (type_ != type || !object_ref_impl::RefHolds(*this)) throw RunTimeError(message);
}

// ---------------------------------------------------------------------------
// TableRef

TableRef::TableRef(const boost::shared_ptr<RunTime>& runtime, int index) : ObjectRef(runtime, index) {
    if (type_ != LUA_TTABLE) throw RunTimeError("TableRef(): create TableRef from non-table value");
}

TableRef::~TableRef() = default;

boost::shared_ptr<ObjectRef> TableRef::RawGetAtTop() const {
    lua_State* L = runtime_->State();
    lua_rawget(L, index_);
    return runtime_->ObjectAtStackTop();
}

void TableRef::SetFromTop() {
    lua_settable(runtime_->State(), index_);
}

void TableRef::AppendFromTop() {
    lua_State* L = runtime_->State();
    lua_Integer n = luaL_len(L, index_);
    lua_seti(L, index_, n + 1);
}

bool TableRef::Empty() const {
    lua_State* L = runtime_->State();
    TopGuard guard(L);
    CheckStack(L, 3);
    lua_pushnil(L);
    return lua_next(L, index_) == 0;
}

TableRef::ConstIterator::ConstIterator(const boost::shared_ptr<RunTime>& runtime, int tableIndex)
    : position_(1), table_(tableIndex), runtime_(runtime) {}

bool TableRef::ConstIterator::Next() {
    lua_State* L = runtime_->State();
    CheckStack(L, 3);
    if (position_ == 1) {
        lua_pushnil(L);
    } else if (position_ == 2) {
        int keyIndex = key_->StackIndex();
        int top = lua_gettop(L);
        if (top == keyIndex + 1) {
            lua_pop(L, 1);
        } else if (top != keyIndex) {
            lua_pushvalue(L, keyIndex);
        }
    } else {
        throw RunTimeError("Next(): invalid iterator position");
    }
    if (lua_next(L, table_)) {
        position_ = 2;
        key_ = runtime_->ObjectAtStack(-2);
        value_ = runtime_->ObjectAtStack(-1);
        return true;
    }
    position_ = 0;
    key_.reset();
    value_.reset();
    return false;
}

const boost::shared_ptr<ObjectRef>& TableRef::ConstIterator::Key() const {
    if (position_ != 2) throw RunTimeError("Key(): invalid iterator position");
    return key_;
}

const boost::shared_ptr<ObjectRef>& TableRef::ConstIterator::Val() const {
    if (position_ != 2) throw RunTimeError("Val(): invalid iterator position");
    return value_;
}

TableRef::ConstArrayIterator::ConstArrayIterator(const boost::shared_ptr<RunTime>& runtime, int tableIndex)
    : runtime_(runtime), table_(tableIndex), current_(0), first_(1), end_(1) {
    lua_State* L = runtime_->State();
    int t = lua_type(L, table_);
    if (t == LUA_TTABLE || t == LUA_TSTRING) {
        CheckStack(L, 2);
        end_ = static_cast<long long>(luaL_len(L, table_)) + 1;
    }
}

bool TableRef::ConstArrayIterator::Next() {
    long long previous = current_;
    ++current_;
    if (current_ == end_) return false;
    if (previous >= end_) throw RunTimeError("Next(): invalid iterator position");
    lua_State* L = runtime_->State();
    CheckStack(L, 2);
    if (lua_type(L, table_) == LUA_TTABLE) {
        lua_rawgeti(L, table_, static_cast<lua_Integer>(current_));
    } else {
        lua_pushnil(L);  // a string has a length but no elements
    }
    value_ = runtime_->ObjectAtStack(-1);
    return true;
}

long long TableRef::ConstArrayIterator::Index() const {
    if (current_ < first_ || current_ >= end_) throw RunTimeError("Index(): invalid iterator position");
    return current_;
}

const boost::shared_ptr<ObjectRef>& TableRef::ConstArrayIterator::Val() const {
    if (current_ < first_ || current_ >= end_) throw RunTimeError("Val(): invalid iterator position");
    return value_;
}

}  // namespace lua
}  // namespace utils
