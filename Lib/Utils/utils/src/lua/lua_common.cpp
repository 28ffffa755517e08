#include "utils/lua/lua_common.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <orvlog/logger.h>

#include "lua_api.h"
#include "utils/file.h"
#include "utils/lua/lib_registry.h"
#include "utils/lua/object_ref.h"
#include "utils/network_interfaces.h"
#include "utils/string_pair_list.h"
#include "utils/system.h"
#include "utils/thread.h"
#include "utils/time.h"
#include "utils/url.h"

ORV_LOG_DEFINE_LOGGER(utils_lua)

namespace utils {
namespace lua_common {

using lua::ObjectRef;
using lua::ObjectRefList;
using lua::RunTime;
using lua::TableRef;

namespace ko_lib {

const char* const kDefaultLogSeverity = "INFO";
const char* const kDefaultLogTag = "Lua";

// The tostring text of a field, empty when the field is nil.
std::string FieldText(const boost::shared_ptr<TableRef>& table, const char* name) {
    boost::shared_ptr<ObjectRef> v = table->Value(name);
    return v->IsNil() ? std::string() : v->AsString();
}

int Sleep(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    rt->CheckType(args[0], LUA_TNUMBER, "Bad argument: expected only unsigned time in milliseconds");
    long long ms = args[0]->AsInteger();
    // Negative counts do not wait; counts beyond 32 bits wait the longest.
    if (ms > 0) utils::Sleep(ms > static_cast<long long>(UINT_MAX) ? UINT_MAX : static_cast<unsigned>(ms));
    rt->CreateAtStack(true);
    return 1;
}

int Log(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    if (args.empty() || args.size() > 2) {
        rt->Error("Bad arguments, expected: (msg[, {severity = \"INFO\", tag = \"Lua\"}])");
    }
    if (args.size() == 2) rt->CheckType(args[1], LUA_TTABLE, "Expected only table of parameters (see help)");
    std::string message = args[0]->AsString();
    std::string severity = kDefaultLogSeverity;
    std::string tag = kDefaultLogTag;
    if (args.size() == 2) {
        boost::shared_ptr<TableRef> options = args[1]->AsTableRef();
        boost::shared_ptr<ObjectRef> s = options->Value("severity");
        if (!s->IsNil()) severity = s->AsString();
        boost::shared_ptr<ObjectRef> t = options->Value("tag");
        if (!t->IsNil()) tag = t->AsString();
    }
    ORV_LOG(utils_lua, ::orvlog::Info) << "<" << tag << "> [" << severity << "] " << message;
    return 0;
}

int GetLocalTimeInMs(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 0);
    rt->CreateAtStack(static_cast<long long>(utils::GetLocalTimeInMs()));
    return 1;
}

int GetMonotonicTimeInMs(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 0);
    rt->CreateAtStack(static_cast<long long>(utils::GetMonotonicTimeInMs()));
    return 1;
}

int ParseUrl(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    if (args.empty() || args.size() > 2) rt->Error("Bad arguments, expected: (url[, normalize = true])");
    rt->CheckType(args[0], LUA_TSTRING, "Bad argument: expected string url");
    bool normalize = true;
    if (args.size() == 2) {
        rt->CheckType(args[1], LUA_TBOOLEAN, "Bad argument: expected boolean");
        normalize = args[1]->AsBool();
    }
    utils::Url url;
    if (!url.Parse(args[0]->AsString(), normalize)) return rt->NilResult();
    boost::shared_ptr<TableRef> t = rt->CreateTableAtStack();
    auto set = [&](const char* name, const std::string& value) {
        if (!value.empty()) t->Insert(name, value);
    };
    set("scheme", url.Scheme());
    set("userinfo", url.UserInfo());
    set("host", url.Host());
    if (!url.Port().empty()) t->Insert("port", static_cast<long long>(url.Port(0u)));
    set("path", url.Path());
    set("query", url.Query());
    set("fragment", url.Fragment());
    t->Insert("uri", url.Uri());
    return 1;
}

int EscapeUrl(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    rt->CheckType(args[0], LUA_TSTRING, "Bad argument: expected string url");
    rt->CreateResultAtStack(utils::UrlEscape(args[0]->AsString()));
    return 1;
}

int UnescapeUrl(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    rt->CheckType(args[0], LUA_TSTRING, "Bad argument: expected string url");
    rt->CreateResultAtStack(utils::UrlUnescape(args[0]->AsString()));
    return 1;
}

int ParseUserInfo(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    rt->CheckType(args[0], LUA_TSTRING, "Bad argument: expected userinfo string");
    std::string text = args[0]->AsString();
    if (text.empty()) return rt->NilResult();
    std::string user;
    std::string password;
    utils::ParseUrlEscapedUserInfo(text, &user, &password);
    rt->CreateResultAtStack(user);
    rt->CreateResultAtStack(password);
    return 2;
}

int ParseQuery(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    rt->CheckType(args[0], LUA_TSTRING, "Bad argument: expected query string");
    utils::StringPairList pairs;
    if (!utils::ParseQuery(args[0]->AsString(), &pairs) || pairs.Size() == 0) return rt->NilResult();
    lua_State* L = rt->State();
    rt->EnsureFreeStackSlots(10);
    lua_createtable(L, static_cast<int>(pairs.Size()), 0);
    for (size_t i = 0; i < pairs.Size(); ++i) {
        std::string key;
        std::string value;
        pairs.Value(i, &key, &value);
        lua_createtable(L, 0, 1);
        lua_pushstring(L, key.c_str());
        lua_pushstring(L, value.c_str());
        lua_settable(L, -3);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
    return 1;
}

int ParsePath(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    rt->CheckType(args[0], LUA_TSTRING, "Bad argument: expected path string");
    utils::Url url;
    if (!url.Parse(args[0]->AsString(), true)) return rt->NilResult();
    std::vector<std::string> segments = url.PathSegments();
    if (segments.empty()) return rt->NilResult();
    lua_State* L = rt->State();
    rt->EnsureFreeStackSlots(10);
    lua_createtable(L, static_cast<int>(segments.size()), 0);
    for (size_t i = 0; i < segments.size(); ++i) {
        lua_pushstring(L, utils::UrlUnescape(segments[i]).c_str());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
    return 1;
}

int BuildUserInfo(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    if (args.empty() || args.size() > 2) rt->Error("Bad arguments, expected: (user[,password])");
    rt->CheckType(args[0], LUA_TSTRING, "Bad argument: expected user string");
    std::string password;
    if (args.size() == 2) {
        rt->CheckType(args[1], LUA_TSTRING, "Bad argument: expected password string");
        password = args[1]->AsString();
    }
    rt->CreateResultAtStack(utils::MakeUrlEscapedUserInfo(args[0]->AsString(), password));
    return 1;
}

int BuildQueryString(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    rt->CheckType(args[0], LUA_TTABLE, "Bad argument: expected query pairs table");
    lua_State* L = rt->State();
    int table = args[0]->StackIndex();
    rt->EnsureFreeStackSlots(10);
    lua_Integer n = luaL_len(L, table);
    utils::StringPairList pairs;
    for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(L, table, i);
        int element = lua_gettop(L);
        rt->CheckType(element, LUA_TTABLE, "BuildQueryString(): invalid key-value table");
        lua_pushnil(L);
        if (lua_next(L, element)) {
            pairs.AddValue(lua::detail::ToText(L, -2), lua::detail::ToText(L, -1));
        }
        lua_settop(L, element - 1);
    }
    rt->CreateResultAtStack(utils::BuildQueryString(pairs));
    return 1;
}

int BuildUrl(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    rt->CheckType(args[0], LUA_TTABLE, "Bad argument: expected url components table");
    boost::shared_ptr<TableRef> t = args[0]->AsTableRef();
    rt->CreateAtStack(utils::BuildUrl(FieldText(t, "scheme"), FieldText(t, "userinfo"), FieldText(t, "host"),
                                      FieldText(t, "port"), FieldText(t, "path"), FieldText(t, "query"),
                                      FieldText(t, "fragment")));
    return 1;
}

int MakeCameraUrl(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    if (args.size() < 2 || args.size() > 3) rt->Error("Expected 2 or 3 args");
    rt->CheckType(args[0], LUA_TTABLE, "Expected table as 1st arg type");
    rt->CheckType(args[1], LUA_TSTRING, "Expected string as 2nd arg type");
    bool mask = false;
    if (args.size() == 3) {
        rt->CheckType(args[2], LUA_TBOOLEAN, "Expected bool as 3rd arg type");
        mask = args[2]->AsBool();
    }
    boost::shared_ptr<TableRef> camera = args[0]->AsTableRef();
    std::string text = FieldText(camera, args[1]->AsString().c_str());
    if (text.empty()) return rt->NilResult();
    std::string user = FieldText(camera, "user");
    std::string password = FieldText(camera, "password");
    if (user.empty() && password.empty() && !mask) {
        rt->CreateAtStack(text);
        return 1;
    }
    utils::Url url;
    if (!url.Parse(text, true)) rt->Error("invalid url: " + utils::PrepareUrlForLogging(text));
    std::string urlUser;
    std::string urlPassword;
    utils::ParseUrlEscapedUserInfo(url.UserInfo(), &urlUser, &urlPassword);
    if (user.empty()) user = urlUser;
    if (password.empty()) password = urlPassword;
    std::string userInfo;
    if (mask) {
        if (!user.empty()) userInfo = user + ":****";
    } else {
        userInfo = utils::BuildUserInfo(user, password);
    }
    std::string port = FieldText(camera, "port");
    if (port.empty()) port = url.Port();
    rt->CreateResultAtStack(
        utils::BuildUrl(url.Scheme(), userInfo, url.Host(), port, url.Path(), url.Query(), url.Fragment()));
    return 1;
}

int AssertEq(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    if (args.size() != 2) rt->Error("AssertEq(): args count != 2");
    const auto& expected = args[0];
    const auto& got = args[1];
    std::string expectedText = expected->AsString();
    std::string gotText = got->AsString();
    if (expected->Type() == got->Type() && expectedText == gotText && expected->AsPointer() == got->AsPointer()) {
        return 0;
    }
    rt->Error("Assertion failed: expected: '" + expectedText + "' (" + expected->TypeName() + "), got: '" + gotText +
              "' (" + got->TypeName() + ")");
}

int TableSize(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    rt->CheckType(args[0], LUA_TTABLE, "Bad argument: table expected");
    lua_State* L = rt->State();
    int table = args[0]->StackIndex();
    rt->EnsureFreeStackSlots(10);
    long long count = 0;
    lua_pushnil(L);
    while (lua_next(L, table)) {
        ++count;
        lua_pop(L, 1);
    }
    rt->CreateAtStack(count);
    return 1;
}

int ExpandPath(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    rt->CheckType(args[0], LUA_TSTRING, "Bad argument: string expected");
    rt->CreateResultAtStack(utils::ExpandPath(args[0]->AsString()));
    return 1;
}

// Certificate checking does not follow: its settings are taken from the
// environment once, before scripts run.
int SetEnv(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 2);
    rt->CheckType(args[0], LUA_TSTRING, "Bad argument: string expected");
    rt->CheckType(args[1], LUA_TSTRING, "Bad argument: string expected");
    utils::SetEnv(args[0]->AsString(), args[1]->AsString());
    return rt->NilResult();
}

int CcGetIfaceIp(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    rt->CheckType(args[0], LUA_TSTRING, "Bad argument: string expected");
    std::string name = args[0]->AsString();
    for (const auto& entry : utils::GetNetworkInterfaces()) {
        if (entry.first == name) {
            rt->CreateResultAtStack(entry.second);
            return 1;
        }
    }
    return rt->NilResult();
}

int CcGetDefaultIface(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 0);
    rt->CreateResultAtStack(utils::GetDefaultGwIface());
    return 1;
}

int StrToTime(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    if (args.size() < 2) rt->Error("DatetimeStrToMs(): args count < 2");
    rt->CheckType(args[0], LUA_TSTRING, "Bad argument: string expected");
    rt->CheckType(args[1], LUA_TSTRING, "Bad argument: string expected");
    bool utc = true;
    if (args.size() >= 3) {
        rt->CheckType(args[2], LUA_TBOOLEAN, "Bad argument: bool expected");
        utc = args[2]->AsBool();
    }
    long long seconds = static_cast<long long>(utils::ParseTime(args[0]->AsString(), args[1]->AsString(), utc));
    if (seconds < 0) return rt->NilResult();
    rt->CreateAtStack(seconds);
    return 1;
}

int GetDirContents(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    rt->CheckType(args[0], LUA_TSTRING, "Bad argument: expected path string");
    std::vector<std::string> names;
    bool read = utils::GetDirectoryContents(args[0]->AsString(), &names);
    lua_State* L = rt->State();
    rt->EnsureFreeStackSlots(10);
    lua_createtable(L, static_cast<int>(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        lua_pushstring(L, names[i].c_str());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
    rt->CreateAtStack(read);
    return 2;
}

int GetDevFileNumbers(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    rt->CheckType(args[0], LUA_TSTRING, "Bad argument: expected path string");
    auto numbers = utils::GetDevNumbers(args[0]->AsString());
    if (!numbers) return rt->NilResult();
    rt->CreateAtStack(static_cast<long long>(numbers->first));
    rt->CreateAtStack(static_cast<long long>(numbers->second));
    return 2;
}

int GetDiskSpaceInfoLua(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    rt->CheckType(args[0], LUA_TSTRING, "Bad argument: expected path string");
    int64_t total = 0;
    int64_t avail = 0;
    int64_t freeBytes = 0;
    if (!utils::GetDiskSpaceInfo(args[0]->AsString(), &total, &avail, &freeBytes)) return rt->NilResult();
    boost::shared_ptr<TableRef> t = rt->CreateTableAtStack();
    t->Insert("total", static_cast<long long>(total));
    t->Insert("avail", static_cast<long long>(avail));
    t->Insert("free", static_cast<long long>(freeBytes));
    return 1;
}

}  // namespace ko_lib

void RegisterCommonLib() {
    using lua::WrapFunc;
    using namespace ko_lib;
    lua::GlobalLib::Create("ko", lua::LibInitFunc())
        .AddFunc("sleep", &WrapFunc<&Sleep>)
        .AddFunc("log", &WrapFunc<&Log>)
        .AddFunc("get_local_time_ms", &WrapFunc<&GetLocalTimeInMs>)
        .AddFunc("get_monotonic_time_ms", &WrapFunc<&GetMonotonicTimeInMs>)
        .AddFunc("parse_url", &WrapFunc<&ParseUrl>)
        .AddFunc("escape_url", &WrapFunc<&EscapeUrl>)
        .AddFunc("unescape_url", &WrapFunc<&UnescapeUrl>)
        .AddFunc("parse_url_userinfo", &WrapFunc<&ParseUserInfo>)
        .AddFunc("parse_url_query", &WrapFunc<&ParseQuery>)
        .AddFunc("parse_url_path", &WrapFunc<&ParsePath>)
        .AddFunc("build_url_userinfo", &WrapFunc<&BuildUserInfo>)
        .AddFunc("build_url_query_str", &WrapFunc<&BuildQueryString>)
        .AddFunc("build_url", &WrapFunc<&BuildUrl>)
        .AddFunc("make_camera_url", &WrapFunc<&MakeCameraUrl>)
        .AddFunc("assert_eq", &WrapFunc<&AssertEq>)
        .AddFunc("table_size", &WrapFunc<&TableSize>)
        .AddFunc("expand_path", &WrapFunc<&ExpandPath>)
        .AddFunc("setenv", &WrapFunc<&SetEnv>)
        .AddFunc("get_iface_ip", &WrapFunc<&CcGetIfaceIp>)
        .AddFunc("get_default_iface", &WrapFunc<&CcGetDefaultIface>)
        .AddFunc("str_to_time", &WrapFunc<&StrToTime>)
        .AddFunc("get_dir_contents", &WrapFunc<&GetDirContents>)
        .AddFunc("get_devfile_numbers", &WrapFunc<&GetDevFileNumbers>)
        .AddFunc("get_disk_space_info", &WrapFunc<&GetDiskSpaceInfoLua>);
}

}  // namespace lua_common
}  // namespace utils
