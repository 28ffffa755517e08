// Conversions between Lua values and JSON values.
//
// Both directions walk the raw stack rather than making a reference per value:
// a 1 MB document has hundreds of thousands of values. Both are bounded: a
// table that contains itself and nesting deeper than kMaxJsonDepth are errors,
// and a sparse integer key never makes an array as long as the key.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <json/value.h>

#include "lua_api.h"
#include "utils/int_to_string.h"
#include "utils/lua/object_ref.h"

namespace utils {
namespace lua {

namespace json_convert {

using detail::CheckStack;
using detail::TopGuard;

enum class TableMode { kAnnotated, kObject, kArray, kArrayOrObject };

// Largest array a table with `count` integer keys may become: holes are
// allowed (JSON nulls come back as holes), but not without bound.
inline long long MaxArrayLength(size_t count) {
    long long limit = 2 * static_cast<long long>(count) + (1LL << 20);
    return std::min<long long>(limit, 0x7fffffffLL);
}

std::string IntegerKeyText(long long key) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%lld", key);
    return buf;
}

class ToJson {
public:
    explicit ToJson(lua_State* L) : L_(L), store_(0) {}

    // Looks for the annotation store once per conversion; it stays pushed
    // until the caller's guard restores the top.
    void FindStore() { store_ = detail::PushAnnotationStore(L_); }

    Json::Value Value(int index) {
        switch (lua_type(L_, index)) {
            case LUA_TNUMBER:
                if (lua_isinteger(L_, index)) return Json::Value(static_cast<Json::Int64>(lua_tointeger(L_, index)));
                return Json::Value(static_cast<double>(lua_tonumber(L_, index)));
            case LUA_TBOOLEAN:
                return Json::Value(lua_toboolean(L_, index) != 0);
            case LUA_TNIL:
                return Json::Value();
            case LUA_TSTRING:
                return Json::Value(lua_tostring(L_, index));
            case LUA_TTABLE:
                return Table(index, TableMode::kAnnotated);
            default:
                return Json::Value(detail::ToText(L_, index));
        }
    }

    Json::Value Table(int index, TableMode mode) {
        const void* id = lua_topointer(L_, index);
        if (std::find(path_.begin(), path_.end(), id) != path_.end()) {
            throw RunTimeError("AsJsonValue(): the table contains itself");
        }
        if (path_.size() >= static_cast<size_t>(detail::kMaxJsonDepth)) {
            throw RunTimeError("AsJsonValue(): tables nested deeper than " + IntToString(detail::kMaxJsonDepth) +
                               " levels");
        }
        CheckStack(L_, 6);
        if (mode == TableMode::kAnnotated) {
            long long type = detail::ReadAnnotation(L_, store_, index);
            if (type == 0) {
                mode = TableMode::kObject;
            } else if (type == 1) {
                mode = TableMode::kArray;
            } else if (type == 2) {
                mode = TableMode::kArrayOrObject;
            } else {
                throw RunTimeError("AsJsonValue(): bad annotated type: '" + IntToString(type) + "'");
            }
        }
        path_.push_back(id);
        TopGuard guard(L_);
        Json::Value result;
        switch (mode) {
            case TableMode::kObject: result = Object(index); break;
            case TableMode::kArray: result = Array(index); break;
            default: result = ArrayOrObject(index); break;
        }
        path_.pop_back();
        return result;
    }

private:
    Json::Value Object(int table) {
        Json::Value out(Json::objectValue);
        lua_pushnil(L_);
        while (lua_next(L_, table)) {
            int top = lua_gettop(L_);
            std::string name = detail::ToText(L_, top - 1);
            out[name] = Value(top);
            lua_settop(L_, top - 1);
        }
        return out;
    }

    Json::Value Array(int table) {
        std::vector<std::pair<long long, Json::Value>> items;
        long long maxKey = 0;
        lua_pushnil(L_);
        while (lua_next(L_, table)) {
            int top = lua_gettop(L_);
            long long key = lua_isinteger(L_, top - 1) ? static_cast<long long>(lua_tointeger(L_, top - 1)) : 0;
            if (key < 1) {
                throw RunTimeError("AsJsonArray(): invalid array index: '" + detail::ToText(L_, top - 1) + "'");
            }
            items.emplace_back(key, Value(top));
            maxKey = std::max(maxKey, key);
            lua_settop(L_, top - 1);
        }
        if (maxKey > MaxArrayLength(items.size())) {
            throw RunTimeError("AsJsonArray(): array index out of range: '" + IntToString(maxKey) + "'");
        }
        return BuildArray(items, maxKey);
    }

    // An array while every key is an integer of at least 1 (and the largest
    // stays within the bound), an object otherwise.
    Json::Value ArrayOrObject(int table) {
        struct Item {
            long long index;  // 0 when the key is not an array index
            std::string name;
            Json::Value value;
        };
        std::vector<Item> items;
        bool isArray = true;
        long long maxKey = 0;
        lua_pushnil(L_);
        while (lua_next(L_, table)) {
            int top = lua_gettop(L_);
            Item item;
            item.index = lua_isinteger(L_, top - 1) ? static_cast<long long>(lua_tointeger(L_, top - 1)) : 0;
            if (item.index < 1) {
                item.index = 0;
                item.name = detail::ToText(L_, top - 1);
                isArray = false;
            } else {
                maxKey = std::max(maxKey, item.index);
            }
            item.value = Value(top);
            items.push_back(std::move(item));
            lua_settop(L_, top - 1);
        }
        if (isArray && maxKey <= MaxArrayLength(items.size())) {
            Json::Value out(Json::arrayValue);
            if (maxKey > 0) out.resize(static_cast<Json::ArrayIndex>(maxKey));
            for (auto& item : items) out[static_cast<Json::ArrayIndex>(item.index - 1)] = std::move(item.value);
            return out;
        }
        Json::Value out(Json::objectValue);
        for (auto& item : items) {
            if (item.index > 0) {
                out[IntegerKeyText(item.index)] = std::move(item.value);
            } else {
                out[item.name] = std::move(item.value);
            }
        }
        return out;
    }

    static Json::Value BuildArray(std::vector<std::pair<long long, Json::Value>>& items, long long length) {
        Json::Value out(Json::arrayValue);
        if (length > 0) out.resize(static_cast<Json::ArrayIndex>(length));
        for (auto& item : items) out[static_cast<Json::ArrayIndex>(item.first - 1)] = std::move(item.second);
        return out;
    }

    lua_State* L_;
    int store_;
    std::vector<const void*> path_;
};

class FromJson {
public:
    explicit FromJson(lua_State* L) : L_(L), store_(0) {}

    void FindStore() { store_ = detail::PushAnnotationStore(L_); }

    void Push(const Json::Value& value, int depth) {
        switch (value.type()) {
            case Json::intValue:
            case Json::uintValue:
                lua_pushinteger(L_, static_cast<lua_Integer>(value.asInt64()));
                break;
            case Json::realValue:
                lua_pushnumber(L_, value.asDouble());
                break;
            case Json::stringValue:
                lua_pushstring(L_, value.asCString());
                break;
            case Json::booleanValue:
                lua_pushboolean(L_, value.asBool() ? 1 : 0);
                break;
            case Json::arrayValue:
            case Json::objectValue:
                Container(value, depth + 1);
                break;
            default:
                lua_pushnil(L_);
                break;
        }
    }

private:
    void Container(const Json::Value& value, int depth) {
        if (depth > detail::kMaxJsonDepth) {
            throw std::runtime_error("JSON nested deeper than " + IntToString(detail::kMaxJsonDepth) + " levels");
        }
        CheckStack(L_, 8);
        int size = static_cast<int>(std::min<Json::ArrayIndex>(value.size(), 0x7fffffff));
        if (value.type() == Json::arrayValue) {
            lua_createtable(L_, size, 0);
            int table = lua_gettop(L_);
            Json::ArrayIndex n = value.size();
            for (Json::ArrayIndex i = 0; i < n; ++i) {
                const Json::Value& element = value[i];
                if (element.isNull()) continue;
                Push(element, depth);
                lua_seti(L_, table, static_cast<lua_Integer>(i) + 1);
            }
            detail::WriteAnnotation(L_, store_, table, 1);
        } else {
            lua_createtable(L_, 0, size);
            int table = lua_gettop(L_);
            for (auto it = value.begin(); it != value.end(); ++it) {
                lua_pushstring(L_, it.name().c_str());
                Push(*it, depth);
                lua_settable(L_, table);
            }
            detail::WriteAnnotation(L_, store_, table, 0);
        }
    }

    lua_State* L_;
    int store_;
};

}  // namespace json_convert

namespace json_convert {

Json::Value TableToJson(const boost::shared_ptr<RunTime>& runtime, int index, bool valid, TableMode mode) {
    if (!valid) throw RunTimeError("Invalid reference");
    lua_State* L = runtime->State();
    TopGuard guard(L);
    CheckStack(L, 4);
    ToJson conv(L);
    conv.FindStore();
    return conv.Table(index, mode);
}

}  // namespace json_convert

Json::Value ObjectRef::AsJsonValue() const {
    if (!IsValid()) throw RunTimeError("Invalid reference");
    lua_State* L = runtime_->State();
    if (type_ != LUA_TTABLE) return json_convert::ToJson(L).Value(index_);
    return json_convert::TableToJson(runtime_, index_, true, json_convert::TableMode::kAnnotated);
}

Json::Value TableRef::AsJsonValue() const {
    return json_convert::TableToJson(runtime_, index_, IsValid(), json_convert::TableMode::kAnnotated);
}

Json::Value TableRef::AsJsonObject() const {
    return json_convert::TableToJson(runtime_, index_, IsValid(), json_convert::TableMode::kObject);
}

Json::Value TableRef::AsJsonArray() const {
    return json_convert::TableToJson(runtime_, index_, IsValid(), json_convert::TableMode::kArray);
}

Json::Value TableRef::AsJsonArrayOrObject() const {
    return json_convert::TableToJson(runtime_, index_, IsValid(), json_convert::TableMode::kArrayOrObject);
}

boost::shared_ptr<ObjectRef> RunTime::ConvertToLuaObject(const Json::Value& value) {
    detail::CheckStack(L_, 4);
    int base = lua_gettop(L_);
    json_convert::FromJson conv(L_);
    conv.FindStore();
    int store = lua_gettop(L_) > base ? 1 : 0;
    conv.Push(value, 0);
    if (store) lua_remove(L_, base + 1);
    return MakeRef(lua_gettop(L_));
}

boost::shared_ptr<ObjectRef> RunTime::CreateAtStack(const Json::Value& value) {
    int top = lua_gettop(L_);
    try {
        return ConvertToLuaObject(value);
    } catch (const std::exception& e) {
        lua_settop(L_, top);
        throw RunTimeError(std::string("CreateAtStack(): convert from Json to Lua error: ") + e.what());
    }
}

}  // namespace lua
}  // namespace utils
