// Storage handles of the json script library: user data holding a shared
// JsonPersistentStorage, with get/set/apply by path.
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "lua_api.h"
#include "utils/json_persistent_storage.h"
#include "utils/lua/lua_json.h"
#include "utils/lua/object_ref.h"

namespace utils {
namespace lua_json {

using lua::ObjectRef;
using lua::ObjectRefList;
using lua::RunTime;
using lua::TableRef;

typedef boost::shared_ptr<JsonPersistentStorage> StoragePtr;

namespace json_storage {

const char* const kMetatableName = "JsonPersistentStoragePtr";

// An index may grow an array by at most this many elements: a script's typo
// must not make the document allocate gigabytes of nulls.
constexpr Json::ArrayIndex kMaxArrayGrowth = 1u << 20;

// A path such as "a/b[1]", "/a", "a\/b" (escaped "/"), split into fragments.
class DissectedPath {
public:
    struct CharPathFragment {
        int kind;  // 1 name, 0 index
        std::string text;
    };

    explicit DissectedPath(const std::string& text) : start_(-1) {
        if (!Parse(text)) start_ = -1;
    }

    bool IsValid() const { return start_ >= 0; }
    size_t Start() const { return static_cast<size_t>(start_); }
    const std::vector<CharPathFragment>& Fragments() const { return fragments_; }

private:
    bool Parse(const std::string& s) {
        const size_t n = s.size();
        if (n == 0) return false;
        size_t i = 0;
        start_ = 0;
        if (s[0] == '/') {
            fragments_.push_back(CharPathFragment{1, std::string()});  // the root marker
            start_ = 1;
            if (!SkipSeparators(s, &i)) return true;
            if (s[i] == '[' || s[i] == ']') return false;
        }
        while (i < n) {
            if (s[i] == '[') {
                if (!ReadIndex(s, &i)) return false;
                if (i == n) return true;
                if (s[i] == '[') continue;
                if (s[i] != '/') return false;
            } else {
                if (!ReadName(s, &i)) return false;
                if (i == n) return true;
                if (s[i] == '[') continue;
            }
            // one or more separators, then a name or the end
            if (!SkipSeparators(s, &i)) return true;
            if (s[i] == '[' || s[i] == ']') return false;
        }
        return true;
    }

    // Skips "/" runs; false when the text ends.
    static bool SkipSeparators(const std::string& s, size_t* i) {
        while (*i < s.size() && s[*i] == '/') ++*i;
        return *i < s.size();
    }

    bool ReadIndex(const std::string& s, size_t* i) {
        std::string text;
        size_t p = *i + 1;
        while (p < s.size()) {
            char c = s[p];
            if (c == '\\') {
                if (p + 1 >= s.size()) return false;
                text += s[p + 1];
                p += 2;
            } else if (c == ']') {
                break;
            } else if (c == '[' || c == '/') {
                return false;
            } else {
                text += c;
                ++p;
            }
        }
        if (p >= s.size()) return false;  // no closing "]"
        fragments_.push_back(CharPathFragment{0, text});
        *i = p + 1;
        return true;
    }

    bool ReadName(const std::string& s, size_t* i) {
        std::string text;
        size_t p = *i;
        while (p < s.size()) {
            char c = s[p];
            if (c == '\\') {
                if (p + 1 >= s.size()) return false;
                text += s[p + 1];
                p += 2;
            } else if (c == '/' || c == '[') {
                break;
            } else if (c == ']') {
                return false;
            } else {
                text += c;
                ++p;
            }
        }
        if (text.empty() && p == *i) return false;
        fragments_.push_back(CharPathFragment{1, text});
        *i = p;
        return true;
    }

    int start_;  // first fragment a walk looks at; -1 for an invalid path
    std::vector<CharPathFragment> fragments_;
};

// Decimal digits with an optional "+" (or "-" with zeros only), the whole
// text, at most 2^32 - 1.
bool ReadIndexNumber(const std::string& text, Json::ArrayIndex* out) {
    size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i >= text.size()) return false;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > 0xffffffffULL) return false;
    }
    if (negative && value != 0) return false;
    *out = static_cast<Json::ArrayIndex>(value);
    return true;
}

const Json::Value* GetStorageValue(const Json::Value& root, const DissectedPath& path) {
    const Json::Value* node = &root;
    const auto& fragments = path.Fragments();
    for (size_t i = path.Start(); i < fragments.size(); ++i) {
        const auto& f = fragments[i];
        if (f.kind == 1) {
            if (!node->isObject()) return nullptr;
            node = node->find(f.text.data(), f.text.data() + f.text.size());
            if (!node) return nullptr;
        } else {
            Json::ArrayIndex index = 0;
            if (!node->isArray() || !ReadIndexNumber(f.text, &index) || index >= node->size()) return nullptr;
            node = &(*node)[index];
        }
    }
    return node;
}

bool IsSetPossible(const Json::Value& root, const DissectedPath& path) {
    const Json::Value* node = &root;
    const auto& fragments = path.Fragments();
    for (size_t i = path.Start(); i < fragments.size(); ++i) {
        if (!node || node->isNull()) return true;
        const auto& f = fragments[i];
        if (f.kind == 1 && node->isObject()) {
            node = node->find(f.text.data(), f.text.data() + f.text.size());
        } else if (f.kind == 0 && node->isArray()) {
            Json::ArrayIndex index = 0;
            if (!ReadIndexNumber(f.text, &index)) return false;
            node = index < node->size() ? &(*node)[index] : nullptr;
        } else {
            return false;
        }
    }
    return true;
}

// Stores value at the fragments from i on. A store that fails leaves the
// node as it was (members and elements made on the way are taken back).
bool SetStorageValue(const Json::Value& value, const DissectedPath& path, size_t i, Json::Value& node) {
    const auto& fragments = path.Fragments();
    if (i >= fragments.size()) {
        node = value;
        return true;
    }
    const auto& f = fragments[i];
    bool wasNull = node.isNull();
    if (f.kind == 1) {
        if (!wasNull && !node.isObject()) return false;
        if (wasNull) node = Json::Value(Json::objectValue);
        bool existed = node.isMember(f.text);
        Json::Value& child = node[f.text];
        if (!SetStorageValue(value, path, i + 1, child)) {
            if (!existed) node.removeMember(f.text);
            if (wasNull) node = Json::Value();
            return false;
        }
        if (child.isNull()) node.removeMember(f.text);
        return true;
    }
    Json::ArrayIndex index = 0;
    if (!ReadIndexNumber(f.text, &index)) return false;
    if (!wasNull && !node.isArray()) return false;
    Json::ArrayIndex oldSize = wasNull ? 0 : node.size();
    if (index >= oldSize && index - oldSize >= kMaxArrayGrowth) return false;
    if (wasNull) node = Json::Value(Json::arrayValue);
    Json::Value& child = node[index];
    if (!SetStorageValue(value, path, i + 1, child)) {
        if (wasNull) {
            node = Json::Value();
        } else {
            node.resize(oldSize);
        }
        return false;
    }
    return true;
}

StoragePtr TakeStorage(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    if (args.empty()) rt->Error("No storage was provided");
    rt->CheckType(args[0], LUA_TUSERDATA, "invalid storage type");
    lua_State* L = rt->State();
    int index = args[0]->StackIndex();
    void* block = luaL_checkudata(L, index, kMetatableName);
    if (lua_rawlen(L, index) != sizeof(StoragePtr)) rt->Error("invalid storage type");
    return *static_cast<StoragePtr*>(block);
}

int CcStorageGet(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    StoragePtr storage = TakeStorage(rt, args);
    if (args.size() == 1) {
        JsonPersistentStorage::Lock lock(storage.get());
        rt->CreateAtStack(lock.GetRoot());
        return 1;
    }
    rt->CheckArgsCount(args, 2);
    rt->CheckType(args[1], LUA_TSTRING, "Bad argument: expected only string path");
    DissectedPath path(args[1]->AsString());
    if (!path.IsValid()) return rt->NilResult();
    JsonPersistentStorage::Lock lock(storage.get());
    const Json::Value* found = GetStorageValue(lock.GetRoot(), path);
    if (!found) return rt->NilResult();
    rt->CreateAtStack(*found);
    return 1;
}

int CcStorageSet(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    StoragePtr storage = TakeStorage(rt, args);
    rt->CheckArgsCount(args, 3);
    rt->CheckType(args[1], LUA_TSTRING, "Bad argument: expected string path as a first argument");
    DissectedPath path(args[1]->AsString());
    if (!path.IsValid()) {
        rt->CreateAtStack(false);
        return 1;
    }
    Json::Value value = args[2]->AsJsonValue();
    JsonPersistentStorage::Lock lock(storage.get());
    Json::Value& root = lock.GetRoot();
    bool stored = IsSetPossible(root, path) && SetStorageValue(value, path, path.Start(), root);
    rt->CreateAtStack(stored);
    return 1;
}

int CcStorageApply(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    StoragePtr storage = TakeStorage(rt, args);
    if (args.size() >= 3 && args[1]->Type() == LUA_TSTRING && args[2]->Type() == LUA_TFUNCTION) {
        DissectedPath path(args[1]->AsString());
        if (!path.IsValid()) {
            rt->CreateAtStack(false);
            return 1;
        }
        // The lock spans the callback: read, change and write back are one
        // step for every other thread that locks the storage.
        JsonPersistentStorage::Lock lock(storage.get());
        const Json::Value* found = GetStorageValue(lock.GetRoot(), path);
        boost::shared_ptr<ObjectRef> current = found ? rt->CreateAtStack(*found) : rt->CreateNilAtStack();
        ObjectRefList callArgs{current};
        callArgs.insert(callArgs.end(), args.begin() + 3, args.end());
        ObjectRefList results = rt->RunFunc(args[2], callArgs);
        bool refused = !results.empty() && results[0]->Type() == LUA_TBOOLEAN && !results[0]->AsBool();
        if (current->IsNil() || refused) {
            rt->CreateAtStack(false);
            return 1;
        }
        Json::Value changed = current->AsJsonValue();
        rt->CreateAtStack(SetStorageValue(changed, path, path.Start(), lock.GetRoot()));
        return 1;
    }
    if (args.size() >= 2 && args[1]->Type() == LUA_TFUNCTION) {
        ObjectRefList callArgs(args.begin() + 2, args.end());
        rt->RunFunc(args[1], callArgs);
        rt->CreateAtStack(true);
        return 1;
    }
    rt->Error("Expected args: (path, func [, args]) or (func [, args])");
}

const char* const kViewMetatableName = "JsonPersistentStorageView";

struct View {
    StoragePtr storage;
    boost::function<Json::Value(const Json::Value&)> mask;
};

const View& TakeView(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    if (args.empty()) rt->Error("No storage was provided");
    rt->CheckType(args[0], LUA_TUSERDATA, "invalid storage type");
    lua_State* L = rt->State();
    const int index = args[0]->StackIndex();
    void* block = luaL_checkudata(L, index, kViewMetatableName);
    if (lua_rawlen(L, index) != sizeof(View)) rt->Error("invalid storage type");
    const View& view = *static_cast<View*>(block);
    if (!view.storage) rt->Error("the storage has gone");
    return view;
}

int ViewGet(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    const View& view = TakeView(rt, args);
    Json::Value value;
    if (args.size() == 1) {
        JsonPersistentStorage::Lock lock(view.storage.get());
        value = lock.GetRoot();
    } else {
        rt->CheckArgsCount(args, 2);
        rt->CheckType(args[1], LUA_TSTRING, "Bad argument: expected only string path");
        DissectedPath path(args[1]->AsString());
        if (!path.IsValid()) return rt->NilResult();
        JsonPersistentStorage::Lock lock(view.storage.get());
        const Json::Value* found = GetStorageValue(lock.GetRoot(), path);
        if (!found) return rt->NilResult();
        value = *found;
    }
    rt->CreateAtStack(view.mask ? view.mask(value) : value);
    return 1;
}

int ViewRefuse(boost::shared_ptr<RunTime>& rt, const ObjectRefList&) { rt->Error("the storage is read-only"); }

}  // namespace json_storage

namespace json_storage {

// Pushes a user-data handle holding value, whose metatable (made once per
// state under its name) offers get, set and apply.
template <class T>
boost::shared_ptr<ObjectRef> PushHandle(const boost::shared_ptr<RunTime>& runtime, const char* metatable,
                                        lua_CFunction get, lua_CFunction set, lua_CFunction apply, const T& value) {
    lua_State* L = runtime->State();
    runtime->EnsureFreeStackSlots(10);
    int base = lua_gettop(L);
    lua_createtable(L, 0, 3);
    lua_pushcfunction(L, get);
    lua_setfield(L, -2, "get");
    lua_pushcfunction(L, set);
    lua_setfield(L, -2, "set");
    lua_pushcfunction(L, apply);
    lua_setfield(L, -2, "apply");
    luaL_newmetatable(L, metatable);
    lua_pushvalue(L, base + 1);
    lua_setfield(L, -2, "__index");
    boost::shared_ptr<TableRef> meta = runtime->ObjectAtStackTop()->AsTableRef();
    runtime->CreateUserDataAtStack(value, meta);
    lua_replace(L, base + 1);
    lua_settop(L, base + 1);
    return runtime->ObjectAtStackTop();
}

}  // namespace json_storage

boost::shared_ptr<ObjectRef> CreateReadOnlyJsonStorageAtStack(
    const StoragePtr& storage, const boost::function<Json::Value(const Json::Value&)>& mask,
    const boost::shared_ptr<RunTime>& runtime) {
    using namespace json_storage;
    return PushHandle(runtime, kViewMetatableName, &lua::WrapFunc<&ViewGet>, &lua::WrapFunc<&ViewRefuse>,
                      &lua::WrapFunc<&ViewRefuse>, View{storage, mask});
}

boost::shared_ptr<ObjectRef> CreateJsonStorageAtStack(const StoragePtr& storage,
                                                      const boost::shared_ptr<RunTime>& runtime) {
    using namespace json_storage;
    return PushHandle(runtime, kMetatableName, &lua::WrapFunc<&CcStorageGet>, &lua::WrapFunc<&CcStorageSet>,
                      &lua::WrapFunc<&CcStorageApply>, storage);
}

StoragePtr GetStorage(const boost::shared_ptr<ObjectRef>& ref) {
    if (!ref || ref->StackIndex() == 0) return StoragePtr();
    lua_State* L = ref->GetRunTime()->State();
    lua::detail::CheckStack(L, 3);
    void* block = luaL_testudata(L, ref->StackIndex(), json_storage::kMetatableName);
    if (block && lua_rawlen(L, ref->StackIndex()) == sizeof(StoragePtr)) return *static_cast<StoragePtr*>(block);
    block = luaL_testudata(L, ref->StackIndex(), json_storage::kViewMetatableName);
    if (block && lua_rawlen(L, ref->StackIndex()) == sizeof(json_storage::View))
        return static_cast<json_storage::View*>(block)->storage;
    return StoragePtr();
}

}  // namespace lua_json
}  // namespace utils
