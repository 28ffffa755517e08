#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <lua.h>

#include "kvtest/kvtest.h"
#include "lua_test_util.h"
#include "utils/lua/object_ref.h"
#include "utils/lua/runtime.h"

using utils::lua::ObjectRefList;
using utils::lua::RunTime;
using utils::lua::RunTimeError;
using utils::lua::RunTimePanic;

namespace {

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

class RunTimeTest : public luatest::LuaTest {};

TEST_F(RunTimeTest, GivenChunk_WhenRun_ThenEveryReturnedValueComesBackInOrder) {
    EXPECT_TRUE(rt->RunString("local x = 1", true).empty());
    ObjectRefList r = rt->RunString("return 7, 'seven', {1}", true);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]->AsInteger(), 7);
    EXPECT_EQ(r[1]->AsString(), "seven");
    EXPECT_TRUE(boost::dynamic_pointer_cast<utils::lua::TableRef>(r[2]));
    EXPECT_EQ(r[0]->StackIndex(), 1);
}

TEST_F(RunTimeTest, GivenFailingChunks_WhenRun_ThenErrorsCarryTheirFormAndTheRuntimeStaysUsable) {
    try {
        rt->RunFile("/no/such/script.lua", true);
        FAIL() << "no error";
    } catch (const RunTimeError& e) {
        std::string what = e.what();
        EXPECT_TRUE(StartsWith(what, "Lua: cannot open /no/such/script.lua")) << what;
        EXPECT_EQ(what.find("stack traceback"), std::string::npos);
    }

    struct Case {
        const char* source;
        const char* prefix;
        bool traceback;
    } cases[] = {
        {"error({})", "Lua: Error object is table value\nstack traceback:", true},
        {"error(42)", "Lua: Error object is number value\nstack traceback:", true},
        {"error('boom')", "Lua: [string \"error('boom')\"]:1: boom\nstack traceback:", true},
        {"local t = nil; return t.x", "Lua: [string", true},
        {"return 1 +", "Lua: [string \"return 1 +\"]:1: unexpected symbol near <eof>", false},
    };
    for (const Case& c : cases) {
        std::string what = luatest::ErrorOf(rt, c.source);
        EXPECT_TRUE(StartsWith(what, c.prefix)) << c.source << " -> " << what;
        EXPECT_EQ(what.find("stack traceback:") != std::string::npos, c.traceback) << what;
        EXPECT_EQ(Eval("return 1 + 1"), "2");
    }
    EXPECT_TRUE(rt->IsValid());
}

TEST_F(RunTimeTest, GivenUndefinedGlobal_WhenRunFunc_ThenTypeErrorNamesNil) {
    try {
        rt->RunFunc("nothing_here", ObjectRefList());
        FAIL();
    } catch (const RunTimeError& e) {
        EXPECT_STREQ(e.what(), "RunFunc(): expected type: function, got type: nil");
    }
    rt->RunString("function add(a, b) return a + b end", true);
    ObjectRefList args{rt->CreateAtStack(2), rt->CreateAtStack(40)};
    ObjectRefList r = rt->RunFunc("add", args);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->AsInteger(), 42);
}

TEST_F(RunTimeTest, GivenClearStackFlag_WhenRun_ThenOlderValuesStayOrGo) {
    rt->CreateAtStack(1);
    rt->CreateAtStack(2);
    ObjectRefList kept = rt->RunString("return 3", false);
    EXPECT_EQ(kept[0]->StackIndex(), 3);
    ObjectRefList cleared = rt->RunString("return 3", true);
    EXPECT_EQ(cleared[0]->StackIndex(), 1);
    EXPECT_EQ(rt->StackTopIndex(), 1);
}

TEST_F(RunTimeTest, GivenArguments_WhenRunFile_ThenScriptSeesThemInInitData) {
    kvtest::TempDir dir;
    std::string script = dir.file("args.lua");
    kvtest::WriteFile(script, "return #init_data, init_data[1], init_data.name");

    Json::Value number(5);
    try {
        rt->RunFile(script, number, true);
        FAIL();
    } catch (const RunTimeError& e) {
        EXPECT_STREQ(e.what(), "RunImpl(): invalid args type are passed");
    }

    Json::Value object;
    object["name"] = "cam";
    ObjectRefList r = rt->RunFile(script, object, true);
    EXPECT_EQ(r[0]->AsInteger(), 0);
    EXPECT_EQ(r[2]->AsString(), "cam");

    r = rt->RunFile(script, std::vector<std::string>{"a", "b"}, true);
    EXPECT_EQ(r[0]->AsInteger(), 2);
    EXPECT_EQ(r[1]->AsString(), "a");
    EXPECT_TRUE(r[2]->IsNil());
    // init_data holds the last run's arguments
    EXPECT_EQ(Eval("return init_data[2]"), "nil");
}

TEST_F(RunTimeTest, GivenResultPushes_WhenEmpty_ThenScriptsSeeNil) {
    EXPECT_TRUE(rt->CreateResultAtStack(std::string())->IsNil());
    EXPECT_TRUE(rt->CreateResultAtStack(rt->CreateTableAtStack())->IsNil());
    EXPECT_TRUE(rt->CreateResultAtStack(rt->CreateAtStack(""))->IsNil());
    auto empty = rt->CreateAtStack("");
    EXPECT_EQ(empty->Type(), LUA_TSTRING);
    EXPECT_EQ(rt->CreateAtStack(std::string("ab\0cd", 5))->AsString(), "ab");
}

TEST_F(RunTimeTest, GivenStackIndices_WhenReferenced_ThenOnlyLiveSlotsAreAccepted) {
    rt->CreateAtStack(1);
    rt->CreateAtStack(2);
    EXPECT_THROW(rt->ObjectAtStack(0), RunTimeError);
    try {
        rt->ObjectAtStack(3);
        FAIL();
    } catch (const RunTimeError& e) {
        EXPECT_STREQ(e.what(), "ObjectAtStack(): invalid stack index: 3");
    }
    try {
        rt->ObjectAtStack(-3);
        FAIL();
    } catch (const RunTimeError& e) {
        EXPECT_STREQ(e.what(), "ObjectAtStack(): invalid stack index: -3");
    }
    EXPECT_EQ(rt->ObjectAtStack(-1)->AsInteger(), 2);
    EXPECT_EQ(rt->ObjectAtStack(-1)->StackIndex(), 2);
}

TEST_F(RunTimeTest, GivenReferenceToReusedSlot_WhenRemoved_ThenNothingHappens) {
    auto table = rt->CreateTableAtStack();
    rt->PopFromStack(1);
    rt->CreateTableAtStack();
    rt->Remove(table);
    EXPECT_EQ(rt->StackTopIndex(), 1);
    rt->Remove(rt->ObjectAtStackTop());
    EXPECT_EQ(rt->StackTopIndex(), 0);
}

TEST_F(RunTimeTest, GivenPackagePaths_WhenAdded_ThenTheyFollowTheProgramDirectoryOnly) {
    std::string before = Eval("return package.path");
    rt->AddPackagePath("");
    EXPECT_EQ(Eval("return package.path"), before);
    rt->AddPackagePath("/a/?.lua");
    rt->AddPackagePath("/b/?.lua");
    EXPECT_EQ(Eval("return package.path"), before + ";/a/?.lua;/b/?.lua");
    // No "./?.lua", nothing from LUA_PATH, no C modules.
    EXPECT_EQ(before.find("./?"), std::string::npos) << before;
    EXPECT_EQ(before.find(';'), std::string::npos) << before;
    EXPECT_EQ(Eval("return package.cpath"), "");
}

TEST_F(RunTimeTest, GivenModuleFolders_WhenRequired_ThenOnlyConfiguredFoldersAreSearched) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("mymod.lua"), "return { answer = 42 }");
    // A module in the current directory is not found unless its folder is added.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    std::string err = luatest::ErrorOf(rt, "return require('mymod')");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_NE(err.find("module 'mymod' not found"), std::string::npos) << err;

    rt->AddPackagePath(dir.path() + "/?.lua");
    EXPECT_EQ(Eval("return require('mymod').answer"), "42");
}

TEST_F(RunTimeTest, GivenPrecompiledChunk_WhenLoadedAnyWay_ThenItIsRefused) {
    kvtest::TempDir dir;
    // Bytes of a compiled chunk, written by the script itself.
    std::string path = dir.file("compiled.luac");
    rt->RunString("local f = io.open('" + path + "', 'wb'); f:write(string.dump(function() return 1 end)); f:close()",
                  true);
    std::string viaRunFile;
    try {
        rt->RunFile(path, true);
    } catch (const RunTimeError& e) {
        viaRunFile = e.what();
    }
    EXPECT_NE(viaRunFile.find("attempt to load a binary chunk"), std::string::npos) << viaRunFile;

    struct Case {
        const char* source;
    } cases[] = {
        {"return load(string.dump(function() end))"},
        {"return load(string.dump(function() end), 'x', 'b')"},
        {"return loadfile(P, 'b')"},
        {"return pcall(dofile, P)"},
    };
    rt->RunString("P = '" + path + "'", true);
    for (const Case& c : cases) {
        ObjectRefList r = rt->RunString(c.source, true);
        ASSERT_GE(r.size(), 2u) << c.source;
        EXPECT_FALSE(r[0]->Type() == LUA_TFUNCTION) << c.source;
        EXPECT_NE(r[1]->AsString().find("binary chunk"), std::string::npos) << c.source << r[1]->AsString();
    }

    kvtest::WriteFile(dir.file("binmod.lua"), kvtest::ReadFile(path));
    rt->AddPackagePath(dir.path() + "/?.lua");
    std::string err = luatest::ErrorOf(rt, "return require('binmod')");
    EXPECT_NE(err.find("binary chunk"), std::string::npos) << err;
    // Source text still loads through every path.
    EXPECT_EQ(Eval("return load('return 5')()"), "5");
    EXPECT_EQ(Eval("return load('return x', 'n', 't', {x = 6})()"), "6");
}

TEST_F(RunTimeTest, GivenErrorOutsideProtectedCall_WhenRaised_ThenPanicMarksRuntimeNotValid) {
    try {
        rt->Error("outside");
        FAIL();
    } catch (const RunTimePanic& e) {
        EXPECT_STREQ(e.what(), "Lua panic: outside");
    }
    EXPECT_FALSE(rt->IsValid());
}

TEST_F(RunTimeTest, GivenWeakValueTable_WhenCollected_ThenUnreferencedValuesGo) {
    auto weak = rt->CreateWeakTableAtStack(RunTime::WeakValues);
    rt->SetGlobalObject("W", weak);
    rt->RunString("W.a = {}; W.b = 'kept'; keep = {}; W.c = keep", true);
    rt->CollectGarbage();
    EXPECT_EQ(Eval("return tostring(W.a) .. ',' .. tostring(W.b) .. ',' .. tostring(W.c == keep)"), "nil,kept,true");
    try {
        rt->CreateWeakTableAtStack(static_cast<RunTime::WeakTableType>(3));
        FAIL();
    } catch (const RunTimeError& e) {
        EXPECT_STREQ(e.what(), "CreateWeakTableAtStack(): invalid weak table type: 3");
    }
}

TEST_F(RunTimeTest, GivenStandardLibraries_WhenOpened_ThenBit32AndUtf8AreThere) {
    EXPECT_EQ(Eval("return bit32.band(12, 10)"), "8");
    EXPECT_EQ(Eval("return utf8.char(65)"), "A");
}

}  // namespace
