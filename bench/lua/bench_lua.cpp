// Cost of the Lua binding against the plain Lua C API, in one state and one
// run: (1) a native function of two integers called from a Lua loop, through
// WrapFunc (argument references, a runtime view, result push) versus a
// lua_CFunction; (2) a 1 MB JSON document pushed into Lua and converted back,
// through RunTime::CreateAtStack and TableRef::AsJsonValue (annotations,
// cycle and depth checks) versus a direct recursive converter over the C API.
// Rounds of both sides alternate so that machine load hits them alike.
// Prints the time per operation and the ratio ours/plain as throughput.
#include <lauxlib.h>
#include <lua.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "utils/lua/object_ref.h"
#include "utils/lua/runtime.h"
#include "utils/lua/wrap_func.h"

namespace {

using Clock = std::chrono::steady_clock;
using utils::lua::ObjectRefList;
using utils::lua::RunTime;

int OursAdd(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CreateAtStack(args[0]->AsInteger() + args[1]->AsInteger());
    return 1;
}

int PlainAdd(lua_State* L) {
    lua_pushinteger(L, luaL_checkinteger(L, 1) + luaL_checkinteger(L, 2));
    return 1;
}

// The plain side of the JSON round trip: the same kinds (integers stay
// integers, tables with keys 1..n become arrays), without annotations.
void PlainPush(lua_State* L, const Json::Value& v) {
    switch (v.type()) {
        case Json::intValue:
        case Json::uintValue: lua_pushinteger(L, v.asInt64()); break;
        case Json::realValue: lua_pushnumber(L, v.asDouble()); break;
        case Json::stringValue: lua_pushstring(L, v.asCString()); break;
        case Json::booleanValue: lua_pushboolean(L, v.asBool()); break;
        case Json::arrayValue: {
            luaL_checkstack(L, 4, nullptr);
            lua_createtable(L, static_cast<int>(v.size()), 0);
            for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
                if (v[i].isNull()) continue;
                PlainPush(L, v[i]);
                lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
            }
            break;
        }
        case Json::objectValue: {
            luaL_checkstack(L, 4, nullptr);
            lua_createtable(L, 0, static_cast<int>(v.size()));
            for (auto it = v.begin(); it != v.end(); ++it) {
                lua_pushstring(L, it.name().c_str());
                PlainPush(L, *it);
                lua_rawset(L, -3);
            }
            break;
        }
        default: lua_pushnil(L); break;
    }
}

Json::Value PlainToJson(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNUMBER:
            if (lua_isinteger(L, index)) return Json::Value(static_cast<Json::Int64>(lua_tointeger(L, index)));
            return Json::Value(lua_tonumber(L, index));
        case LUA_TBOOLEAN: return Json::Value(lua_toboolean(L, index) != 0);
        case LUA_TSTRING: return Json::Value(lua_tostring(L, index));
        case LUA_TTABLE: break;
        default: return Json::Value();
    }
    luaL_checkstack(L, 4, nullptr);
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, index));
    lua_pushnil(L);
    bool isArray = true;
    lua_Integer count = 0;
    while (lua_next(L, index)) {
        ++count;
        if (!lua_isinteger(L, -2) || lua_tointeger(L, -2) < 1 || lua_tointeger(L, -2) > n) isArray = false;
        lua_pop(L, 1);
    }
    if (isArray && count > 0) {
        Json::Value out(Json::arrayValue);
        out.resize(static_cast<Json::ArrayIndex>(n));
        for (lua_Integer i = 1; i <= n; ++i) {
            lua_rawgeti(L, index, i);
            out[static_cast<Json::ArrayIndex>(i - 1)] = PlainToJson(L, lua_gettop(L));
            lua_pop(L, 1);
        }
        return out;
    }
    Json::Value out(Json::objectValue);
    lua_pushnil(L);
    while (lua_next(L, index)) {
        lua_pushvalue(L, -2);
        std::string key = lua_tostring(L, -1);
        lua_pop(L, 1);
        out[key] = PlainToJson(L, lua_gettop(L));
        lua_pop(L, 1);
    }
    return out;
}

// About 1 MB of JSON text: cameras with names, numbers, flags and nested lists.
Json::Value MakeDocument() {
    Json::Value doc(Json::objectValue);
    Json::Value& cams = doc["cameras"];
    cams = Json::Value(Json::arrayValue);
    for (int i = 0; i < 3300; ++i) {
        Json::Value c(Json::objectValue);
        c["id"] = i;
        c["name"] = "Camera " + std::to_string(i) + " at the north gate";
        c["url"] = "rtsp://192.168.1." + std::to_string(i % 250) + ":554/Streaming/Channels/101";
        c["enabled"] = (i % 3) != 0;
        c["fps"] = 12.5 + i % 7;
        Json::Value streams(Json::arrayValue);
        for (int s = 0; s < 3; ++s) {
            Json::Value st(Json::objectValue);
            st["quality"] = s == 0 ? "h" : (s == 1 ? "m" : "l");
            st["bitrate"] = 512 * (s + 1);
            st["resolution"] = Json::Value(Json::arrayValue);
            st["resolution"].append(1920 >> s);
            st["resolution"].append(1080 >> s);
            streams.append(st);
        }
        c["streams"] = streams;
        cams.append(c);
    }
    return doc;
}

template <class F>
double Seconds(F f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BenchCalls(const boost::shared_ptr<RunTime>& rt) {
    lua_State* L = rt->State();
    lua_pushcfunction(L, &utils::lua::WrapFunc<&OursAdd>);
    lua_setglobal(L, "ours_add");
    lua_pushcfunction(L, &PlainAdd);
    lua_setglobal(L, "plain_add");

    const int kCalls = 2000000;
    const int kRounds = 5;
    const std::string loop = "local f = ... local s = 0 for i = 1, " + std::to_string(kCalls) +
                             " do s = s + f(i, 2) end return s";
    luaL_loadstring(L, loop.c_str());
    lua_setglobal(L, "loop");
    auto runLoop = [&](const char* fn) {
        lua_getglobal(L, "loop");
        lua_getglobal(L, fn);
        if (lua_pcall(L, 1, 1, 0) != LUA_OK) std::fprintf(stderr, "loop failed: %s\n", lua_tostring(L, -1));
        lua_settop(L, 0);
    };
    runLoop("ours_add");
    runLoop("plain_add");
    double ours = 0;
    double plain = 0;
    for (int round = 0; round < kRounds; ++round) {
        ours += Seconds([&] { runLoop("ours_add"); });
        plain += Seconds([&] { runLoop("plain_add"); });
    }
    const double calls = static_cast<double>(kRounds) * kCalls;
    std::printf("native call from Lua: ours %.1f ns, plain C API %.1f ns, ratio ours/plain %.2f (target >= 0.5)\n",
                ours * 1e9 / calls, plain * 1e9 / calls, plain / ours);
}

void BenchJson(const boost::shared_ptr<RunTime>& rt) {
    lua_State* L = rt->State();
    const Json::Value doc = MakeDocument();
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    const size_t bytes = Json::writeString(b, doc).size();
    Json::Value oursBack;
    Json::Value plainBack;
    auto oursTrip = [&] {
        rt->ClearStack();
        oursBack = rt->CreateAtStack(doc)->AsJsonValue();
        rt->ClearStack();
    };
    auto plainTrip = [&] {
        lua_settop(L, 0);
        PlainPush(L, doc);
        plainBack = PlainToJson(L, 1);
        lua_settop(L, 0);
    };
    oursTrip();
    plainTrip();
    const int kTrips = 10;
    double ours = 0;
    double plain = 0;
    for (int round = 0; round < kTrips; ++round) {
        ours += Seconds(oursTrip);
        plain += Seconds(plainTrip);
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    std::printf("JSON to Lua and back, %.2f MB: ours %.2f ms, plain C API %.2f ms, ratio ours/plain %.2f "
                "(target >= 0.5)%s\n",
                bytes / 1e6, ours * 1e3 / kTrips, plain * 1e3 / kTrips, plain / ours,
                oursBack == doc && plainBack == doc ? "" : " [MISMATCH]");
}

}  // namespace

// An argument "call" or "json" runs that part only.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    auto rt = RunTime::Create();
    if (only != "json") BenchCalls(rt);
    if (only != "call") BenchJson(rt);
    return 0;
}
