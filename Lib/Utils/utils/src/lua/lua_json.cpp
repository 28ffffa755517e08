#include "utils/lua/lua_json.h"

#include <fstream>
#include <iterator>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include "lua_api.h"
#include "lua_deps.h"
#include "utils/int_to_string.h"
#include "utils/lua/lib_registry.h"
#include "utils/lua/object_ref.h"

namespace utils {

namespace lua {
namespace detail {

int PushAnnotationStore(lua_State* L) {
    CheckStack(L, 4);
    int t = lua_getglobal(L, "json");
    if (t == LUA_TNIL) {
        lua_pop(L, 1);
        return 0;
    }
    if (t != LUA_TTABLE) {
        lua_pop(L, 1);
        throw RunTimeError("Invalid reference");
    }
    lua_pushstring(L, lua_json::kAllMetadatasTableName);
    if (lua_rawget(L, -2) != LUA_TTABLE) {
        lua_pop(L, 2);
        return 0;
    }
    lua_remove(L, -2);
    return lua_gettop(L);
}

// Reading never adds an entry to the store: a conversion looks at every
// table it meets, and most are not annotated.
long long ReadAnnotation(lua_State* L, int store, int table) {
    if (!store) return lua_json::kNone;
    CheckStack(L, 3);
    lua_pushvalue(L, table);
    if (lua_rawget(L, store) != LUA_TTABLE) {
        lua_pop(L, 1);
        return lua_json::kNone;
    }
    lua_pushstring(L, lua_json::kJsonTableTypeFieldName);
    lua_rawget(L, -2);
    long long type = lua_isinteger(L, -1) ? static_cast<long long>(lua_tointeger(L, -1))
                                         : static_cast<long long>(lua_json::kNone);
    lua_pop(L, 2);
    return type;
}

void WriteAnnotation(lua_State* L, int store, int table, long long type) {
    if (!store) return;
    CheckStack(L, 4);
    lua_pushvalue(L, table);
    if (lua_rawget(L, store) == LUA_TTABLE) {
        lua_pushinteger(L, static_cast<lua_Integer>(type));
        lua_setfield(L, -2, lua_json::kJsonTableTypeFieldName);
        lua_pop(L, 1);
        return;
    }
    lua_pop(L, 1);
    lua_pushvalue(L, table);
    lua_createtable(L, 0, 1);
    lua_pushinteger(L, static_cast<lua_Integer>(type));
    lua_setfield(L, -2, lua_json::kJsonTableTypeFieldName);
    lua_settable(L, store);
}

}  // namespace detail
}  // namespace lua

namespace lua_json {

using lua::ObjectRef;
using lua::ObjectRefList;
using lua::RunTime;
using lua::RunTimeError;
using lua::TableRef;

const char* const kAllMetadatasTableName = "_$meta";
const char* const kJsonTableTypeFieldName = "type";

std::string GetAllMetadatasTableName() {
    return kAllMetadatasTableName;
}

long long GetJsonAnnotatedType(const boost::shared_ptr<ObjectRef>& table) {
    lua_State* L = table->GetRunTime()->State();
    lua::detail::TopGuard guard(L);
    int store = lua::detail::PushAnnotationStore(L);
    return lua::detail::ReadAnnotation(L, store, table->StackIndex());
}

void SetJsonAnnotatedType(const boost::shared_ptr<ObjectRef>& table, JsonAnnotatedType type) {
    if (type != kObject && type != kArray) {
        throw RunTimeError("SetJsonAnnotatedType(): invalid annotation type '" +
                           IntToString(static_cast<int>(type)) + "'");
    }
    if (table->Type() != LUA_TTABLE) {
        throw RunTimeError("SetJsonAnnotatedType(): an attempt to annotate lua '" + table->TypeName() +
                           "' type as '" + IntToString(static_cast<int>(type)) + "'");
    }
    lua_State* L = table->GetRunTime()->State();
    lua::detail::TopGuard guard(L);
    int store = lua::detail::PushAnnotationStore(L);
    lua::detail::WriteAnnotation(L, store, table->StackIndex(), type);
}

boost::shared_ptr<TableRef> GetAllMetadatasTable(const boost::shared_ptr<RunTime>& runtime) {
    int store = lua::detail::PushAnnotationStore(runtime->State());
    if (!store) return boost::shared_ptr<TableRef>();
    return runtime->ObjectAtStack(store)->AsTableRef();
}

boost::shared_ptr<TableRef> GetMetadataTable(const boost::shared_ptr<ObjectRef>& table) {
    const boost::shared_ptr<RunTime>& runtime = table->GetRunTime();
    lua_State* L = runtime->State();
    int store = lua::detail::PushAnnotationStore(L);
    if (!store) return boost::shared_ptr<TableRef>();
    lua::detail::CheckStack(L, 4);
    lua_pushvalue(L, table->StackIndex());
    if (lua_rawget(L, store) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, table->StackIndex());
        lua_pushvalue(L, -2);
        lua_settable(L, store);
    }
    return runtime->ObjectAtStackTop()->AsTableRef();
}

namespace json_lib {

enum ParseType { kFile = 0, kString = 1 };

std::string ReadFileUpToZero(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t zero = content.find('\0');
    if (zero != std::string::npos) content.resize(zero);
    return content;
}

int ParseImpl(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args, ParseType type) {
    rt->CheckArgsCount(args, 1);
    std::string text = args[0]->AsString();
    if (type == kFile) text = ReadFileUpToZero(text);
    Json::Value value;
    Json::Reader reader;
    if (!reader.parse(text, value, true)) {
        rt->Error("Parse of \"" + text + "\" error: " + reader.getFormattedErrorMessages());
    }
    rt->CreateAtStack(value);
    return 1;
}

int ParseFile(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    return ParseImpl(rt, args, kFile);
}

int ParseStr(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    return ParseImpl(rt, args, kString);
}

// value at args[first], optional opts table after it
std::string SerializeJson(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args, size_t first, size_t opts) {
    Json::Value value = args[first]->AsJsonValue();
    bool pretty = false;
    if (opts < args.size()) {
        rt->CheckType(args[opts], LUA_TTABLE, "Invalid 'opts' param");
        pretty = args[opts]->AsTableRef()->Value("pretty", false)->AsBool();
    }
    if (pretty) return Json::StyledWriter().write(value);
    return Json::FastWriter().write(value);
}

int Write(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    if (args.empty() || args.size() > 2) rt->Error("Bad args count");
    std::string text = SerializeJson(rt, args, 0, 1);
    rt->CreateAtStack(text);
    return 1;
}

int WriteFile(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    if (args.size() < 2 || args.size() > 3) rt->Error("Bad args count");
    std::string path = args[1]->AsString();
    if (path.empty()) rt->Error("Empty filename");
    std::string text = SerializeJson(rt, args, 0, 2);
    rt->CreateAtStack(utils::WriteFile(path, text));
    return 1;
}

int Annotate(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args, JsonAnnotatedType type) {
    if (args.size() > 1) rt->Error("Bad args count");
    boost::shared_ptr<ObjectRef> table;
    if (args.empty()) {
        table = rt->CreateTableAtStack();
    } else {
        table = args[0];
    }
    SetJsonAnnotatedType(table, type);
    rt->CreateAtStack(table);
    return 1;
}

int Array(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    return Annotate(rt, args, kArray);
}

int Object(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    return Annotate(rt, args, kObject);
}

void InitLibData(boost::shared_ptr<RunTime>& rt, boost::shared_ptr<TableRef>& table) {
    RunTime::StackCleaner cleaner(rt);
    boost::shared_ptr<TableRef> store = rt->CreateWeakTableAtStack(RunTime::WeakKeys);
    table->Insert(kAllMetadatasTableName, store);
}

}  // namespace json_lib

void RegisterJsonLib() {
    lua::GlobalLib::Create("json", &json_lib::InitLibData)
        .AddFunc("parseFile", &lua::WrapFunc<&json_lib::ParseFile>)
        .AddFunc("parseStr", &lua::WrapFunc<&json_lib::ParseStr>)
        .AddFunc("write", &lua::WrapFunc<&json_lib::Write>)
        .AddFunc("writeFile", &lua::WrapFunc<&json_lib::WriteFile>)
        .AddFunc("array", &lua::WrapFunc<&json_lib::Array>)
        .AddFunc("object", &lua::WrapFunc<&json_lib::Object>)
        .AddDataPlaceholder("NIL")
        .AddDataPlaceholder(kAllMetadatasTableName);
}

}  // namespace lua_json
}  // namespace utils
