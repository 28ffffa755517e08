#include <atomic>
#include <stdexcept>
#include <string>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <lua.h>

#include "lua_test_util.h"
#include "utils/lua/lib_registry.h"
#include "utils/lua/object_ref.h"
#include "utils/lua/runtime.h"
#include "utils/lua/wrap_func.h"

using utils::lua::GlobalLib;
using utils::lua::ObjectRefList;
using utils::lua::RunTime;
using utils::lua::RunTimeError;
using utils::lua::RunTimePanic;
using utils::lua::TableRef;
using utils::lua::WrapFunc;

namespace {

int PushTwo(boost::shared_ptr<RunTime>& rt, const ObjectRefList&) {
    rt->CreateAtStack(1);
    rt->CreateAtStack("b");
    return 2;
}
int PushAgain(boost::shared_ptr<RunTime>& rt, const ObjectRefList&) {
    rt->CreateAtStack("again");
    return 1;
}
int ReturnTwo(boost::shared_ptr<RunTime>&, const ObjectRefList&) {
    return 2;
}
int ReturnNegative(boost::shared_ptr<RunTime>&, const ObjectRefList&) {
    return -1;
}
int ReturnFive(boost::shared_ptr<RunTime>&, const ObjectRefList&) {
    return 5;
}
int Throws(boost::shared_ptr<RunTime>&, const ObjectRefList&) {
    throw std::runtime_error("native failure");
}
int WantsOne(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    rt->CheckArgsCount(args, 1);
    return 0;
}
int BadConversion(boost::shared_ptr<RunTime>&, const ObjectRefList& args) {
    args.at(0)->AsBool();
    return 0;
}
int Upvalues(boost::shared_ptr<RunTime>& rt, const ObjectRefList&) {
    std::string text = rt->GetUpValue(1)->AsString() + rt->GetUpValue(2)->AsString();
    try {
        rt->GetUpValue(3);
    } catch (const RunTimeError& e) {
        text += std::string("|") + e.what();
    }
    rt->CreateAtStack(text);
    return 1;
}

class WrapTest : public luatest::LuaTest {
protected:
    void Define(const char* name, lua_CFunction f) {
        rt->SetGlobalObject(name, rt->CreateAtStack(f));
        rt->ClearStack();
    }
};

TEST_F(WrapTest, GivenNativeFunctions_WhenCalled_ThenResultCountsAndFailuresAreChecked) {
    Define("push_two", &WrapFunc<&PushTwo>);
    Define("return_two", &WrapFunc<&ReturnTwo>);
    Define("negative", &WrapFunc<&ReturnNegative>);
    Define("five", &WrapFunc<&ReturnFive>);
    Define("throws", &WrapFunc<&Throws>);
    Define("wants_one", &WrapFunc<&WantsOne>);
    Define("bad_conversion", &WrapFunc<&BadConversion>);

    EXPECT_EQ(Eval("local a, b = push_two() return a .. b"), "1b");
    EXPECT_EQ(Eval("local a, b = return_two('x', 'y', 'z') return a .. b"), "yz");

    struct Case {
        const char* call;
        const char* message;
    } cases[] = {
        {"negative()", "Negative results count: -1"},
        {"five(1, 2, 3)", "Stack underflow: the results count is greater than the stack size: 5 > 3"},
        {"throws()", "Cpp: native failure"},
        {"wants_one(1, 2)", "expected 1 args"},
        {"bad_conversion(5)", "Cpp: Invalid reference"},
    };
    for (const Case& c : cases) {
        std::string source = std::string("local ok, e = pcall(function() ") + c.call + " end) return e";
        EXPECT_EQ(Eval(source), c.message) << c.call;
        std::string uncaught = luatest::ErrorOf(rt, c.call);
        EXPECT_EQ(uncaught.rfind(std::string("Lua: ") + c.message + "\nstack traceback:", 0), 0u) << uncaught;
    }
    EXPECT_TRUE(rt->IsValid());
    EXPECT_EQ(Eval("return 6 * 7"), "42");
}

TEST_F(WrapTest, GivenClosureWithUpvalues_WhenCalled_ThenItSeesThemInOrder) {
    ObjectRefList ups{rt->CreateAtStack("u1"), rt->CreateAtStack("u2")};
    rt->SetGlobalObject("f", rt->CreateAtStack(&WrapFunc<&Upvalues>, ups));
    rt->ClearStack();
    EXPECT_EQ(Eval("return f()"), "u1u2|ObjectAtStack(): invalid stack index: -1001003");
}

struct Probe {
    explicit Probe(std::atomic<int>* alive) : alive_(alive) { ++*alive_; }
    ~Probe() { --*alive_; }
    std::atomic<int>* alive_;
};

TEST_F(WrapTest, GivenFunctionObject_WhenClosureBecomesUnreachable_ThenItsStateIsReleased) {
    std::atomic<int> alive{0};
    {
        auto probe = boost::make_shared<Probe>(&alive);
        utils::lua::NativeFuncObj f = [probe](boost::shared_ptr<RunTime>& r, const ObjectRefList& args) {
            r->CreateAtStack(static_cast<long long>(args.size()) + (probe ? 100 : 0));
            return 1;
        };
        rt->SetGlobalObject("obj", rt->CreateAtStack(f));
        rt->ClearStack();
    }
    EXPECT_EQ(alive.load(), 1);
    EXPECT_EQ(Eval("return obj(1, 2)"), "102");
    rt->RunString("obj = nil", true);
    rt->CollectGarbage();
    EXPECT_EQ(alive.load(), 0);
}

TEST_F(WrapTest, GivenFinalizerCalledByHand_WhenCollectedLater_ThenSecondRunAndForeignValuesDoNothing) {
    std::atomic<int> alive{0};
    auto probe = boost::make_shared<Probe>(&alive);
    rt->SetGlobalObject("u", rt->CreateUserDataAtStack(probe, boost::shared_ptr<TableRef>()));
    rt->ClearStack();
    probe.reset();
    EXPECT_EQ(alive.load(), 1);
    rt->RunString("local gc = getmetatable(u).__gc; gc({}); gc(io.stdout); gc(u)", true);
    EXPECT_EQ(alive.load(), 0);
    EXPECT_EQ(Eval("return io.stdout ~= nil and io.type(io.stdout)"), "file");
    EXPECT_EQ(luatest::ErrorOf(rt, "getmetatable(u).__gc()").rfind("Lua: Expected 1 argument", 0), 0u);
    rt->RunString("u = nil", true);
    rt->CollectGarbage();
    EXPECT_EQ(alive.load(), 0);

    // A metatable that brings its own "__gc" keeps it.
    auto meta = rt->RunString("gcs = 0; return {__gc = function() gcs = gcs + 1 end}", true)[0]->AsTableRef();
    rt->CreateUserDataAtStack(std::string("kept"), meta);
    rt->ClearStack();
    rt->CollectGarbage();
    EXPECT_EQ(Eval("return gcs"), "1");
}

TEST_F(WrapTest, GivenScriptCallback_WhenItThrows_ThenErrorCarriesTracebackAndRuntimeStaysUsable) {
    utils::lua::NativeFuncObj call = [](boost::shared_ptr<RunTime>& r, const ObjectRefList& args) {
        ObjectRefList rest(args.begin() + 1, args.end());
        ObjectRefList out = r->RunFunc(args.at(0), rest);
        return static_cast<int>(out.size());
    };
    rt->SetGlobalObject("call", rt->CreateAtStack(call));
    rt->ClearStack();
    EXPECT_EQ(Eval("return call(function(a) return a * 2 end, 21)"), "42");
    std::string err = luatest::ErrorOf(rt, "call(function() error('inner') end)");
    EXPECT_EQ(err.rfind("Lua: Cpp: Lua: [string", 0), 0u) << err;
    EXPECT_NE(err.find("inner"), std::string::npos);
    EXPECT_NE(err.find("stack traceback:"), std::string::npos);
    EXPECT_EQ(Eval("return select(2, pcall(call, 'not a function'))"),
              "Cpp: RunFunc(): expected type: function, got type: string");
    // from inside a coroutine as well
    EXPECT_EQ(Eval("return coroutine.wrap(function() return call(function() return 'co' end) end)()"), "co");
    EXPECT_EQ(Eval("return 1"), "1");
}

TEST_F(WrapTest, GivenNestedNativeCalls_WhenInnerCallsReturn_ThenOuterArgumentsAndResultsStayIntact) {
    utils::lua::NativeFuncObj around = [](boost::shared_ptr<RunTime>& r, const ObjectRefList& args) {
        std::string before = args.at(1)->AsString();
        ObjectRefList out = r->RunFunc(args.at(0), ObjectRefList{args.at(1)});
        auto extra = r->CreateAtStack("e");
        std::string after = args.at(1)->AsString() + extra->AsString();
        r->CreateAtStack(before + "|" + after + "|" + out.at(0)->AsString());
        return 1;
    };
    rt->SetGlobalObject("around", rt->CreateAtStack(around));
    rt->ClearStack();
    EXPECT_EQ(Eval("return around(function(v) return around(function(w) return w .. '!' end, v .. 'i') end, 'o')"),
              "o|oe|oi|oie|oi!");
    // many calls with changing argument kinds reuse references safely
    EXPECT_EQ(Eval("local s = '' for i = 1, 50 do s = around(function(x) return type(x) end, i % 2 == 0 and 'even' or i) "
                   "end return s"),
              "even|evene|string");
}

// ---------------------------------------------------------------------------
// Registry

std::atomic<int> gHookMode{0};

void ProbeHook(boost::shared_ptr<RunTime>& rt, boost::shared_ptr<TableRef>&) {
    if (gHookMode == 1) throw std::logic_error("hook refused");
    if (gHookMode == 2) rt->Error("hook raised");
}

void PushTableHook(boost::shared_ptr<RunTime>& rt, boost::shared_ptr<TableRef>& table) {
    EXPECT_FALSE(table);
    auto t = rt->CreateTableAtStack();
    t->Insert("from", std::string("hook"));
}
void PushNothingHook(boost::shared_ptr<RunTime>&, boost::shared_ptr<TableRef>&) {}
void FillHook(boost::shared_ptr<RunTime>& rt, boost::shared_ptr<TableRef>& table) {
    table->Insert("data", 7);
    rt->CreateAtStack("extra");
    rt->CreateAtStack("values");
}
void SecondHook(boost::shared_ptr<RunTime>&, boost::shared_ptr<TableRef>& table) {
    table->Insert("hook", std::string("second"));
}
void FirstHook(boost::shared_ptr<RunTime>&, boost::shared_ptr<TableRef>& table) {
    table->Insert("hook", std::string("first"));
}

TEST(LibRegistryTest, GivenDeclaredLibraries_WhenRuntimeCreated_ThenEachIsAGlobalAndAModule) {
    GlobalLib::Create("t_hook_only", &PushTableHook);
    GlobalLib::Create("t_hook_nothing", &PushNothingHook);
    GlobalLib::Create("t_filled", &FillHook).AddFunc("two", &WrapFunc<&PushTwo>).AddDataPlaceholder("data")
        .AddDataPlaceholder("holder");
    GlobalLib::Create("t_twice", &FirstHook).AddFunc("f", &WrapFunc<&PushTwo>);
    GlobalLib::Create("t_twice", &SecondHook);
    GlobalLib::Create("string").AddFunc("mine", &WrapFunc<&PushTwo>);
    utils::lua::LibRegistry::Instance().AddFunc("t_undeclared", "f", &WrapFunc<&PushTwo>);
    GlobalLib::Create("t_undeclared", &PushNothingHook);

    auto rt = RunTime::Create();
    auto eval = [&](const std::string& s) { return rt->RunString(s, true)[0]->AsString(); };
    EXPECT_EQ(eval("return type(base64) .. type(json) .. type(xml) .. type(http) .. type(ko)"),
              "tabletabletabletabletable");
    EXPECT_EQ(eval("return t_hook_only.from"), "hook");
    EXPECT_EQ(eval("return type(t_hook_nothing)"), "nil");
    EXPECT_EQ(eval("return t_filled.data .. tostring(t_filled.holder) .. select(2, t_filled.two())"), "7falseb");
    EXPECT_EQ(eval("return t_twice.hook"), "first");
    EXPECT_EQ(eval("return tostring(string.mine) .. string.format('%d', 3)"), "nil3");
    EXPECT_EQ(eval("return tostring(require('json') == json) .. tostring(require('xml') == xml)"), "truetrue");
    EXPECT_EQ(eval("return type(t_undeclared)"), "nil");

    GlobalLib::Create("t_twice").SetInitFunc(&SecondHook);
    auto rt2 = RunTime::Create();
    EXPECT_EQ(rt2->RunString("return t_twice.hook", true)[0]->AsString(), "second");
}

// Declared again, as a core declares its functions on every start: one entry
// a name, with the function declared last.
TEST(LibRegistryTest, GivenNamesDeclaredAgain_WhenRuntimeCreated_ThenOneEntryEachWithTheLastFunction) {
    for (int start = 0; start < 3; ++start)
        GlobalLib::Create("t_again")
            .AddFunc("f", &WrapFunc<&PushTwo>)
            .AddDataPlaceholder("data")
            .AddFunc("g", &WrapFunc<&PushTwo>);
    GlobalLib::Create("t_again").AddFunc("f", &WrapFunc<&PushAgain>).AddFunc("data", &WrapFunc<&PushAgain>);
    EXPECT_EQ(utils::lua::LibRegistry::Instance().EntryCount("t_again"), 3u);
    EXPECT_EQ(utils::lua::LibRegistry::Instance().EntryCount("t_never_declared"), 0u);
    auto rt = RunTime::Create();
    EXPECT_EQ(rt->RunString("return t_again.f() .. t_again.data() .. select(2, t_again.g())", true)[0]->AsString(),
              "againagainb");
}

TEST(LibRegistryTest, GivenFailingLibrarySetUp_WhenRuntimeCreated_ThenFailureLeavesCreateAndLaterRuntimesWork) {
    GlobalLib::Create("t_probe", &ProbeHook).AddFunc("f", &WrapFunc<&PushTwo>);
    gHookMode = 1;
    try {
        RunTime::Create();
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "hook refused");
    }
    gHookMode = 2;
    try {
        RunTime::Create();
        ADD_FAILURE();
    } catch (const RunTimePanic& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Lua panic: hook raised", 0), 0u) << e.what();
    }
    gHookMode = 0;
    auto rt = RunTime::Create();
    EXPECT_TRUE(rt->IsValid());
    EXPECT_EQ(rt->RunString("return select('#', t_probe.f())", true)[0]->AsInteger(), 2);
}

}  // namespace
