#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <lua.h>

#include "lua_test_util.h"
#include "utils/lua/object_ref.h"
#include "utils/lua/runtime.h"

using utils::lua::ObjectRef;
using utils::lua::ObjectRefList;
using utils::lua::RunTimeError;
using utils::lua::TableRef;

namespace {

class ObjectRefTest : public luatest::LuaTest {};

Json::Value ParseJson(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

TEST_F(ObjectRefTest, GivenLuaValues_WhenConvertedToJson_ThenKindsFollowKeysAndAnnotations) {
    struct Case {
        const char* source;
        const char* json;
    } cases[] = {
        {"return {}", "[]"},
        {"return json.object()", "{}"},
        {"return json.array({})", "[]"},
        {"return {10, 20, 30}", "[10,20,30]"},
        {"return {[1] = 10, [3] = 30}", "[10,null,30]"},
        {"return {x = 1}", "{\"x\":1}"},
        {"return {[1] = 10, x = 1}", "{\"1\":10,\"x\":1}"},
        {"return {[0] = 1}", "{\"0\":1}"},
        {"return {[-1] = 1}", "{\"-1\":1}"},
        {"return {[1.5] = 1}", "{\"1.5\":1}"},
        {"return {[true] = 1}", "{\"true\":1}"},
        {"return 3", "3"},
        {"return 3.0", "3.0"},
        {"return (1 << 53) + 1", "9007199254740993"},
        {"return true", "true"},
        {"return nil", "null"},
        {"return 'a\\0b'", "\"a\""},
        {"return json.object({[1] = 'x'})", "{\"1\":\"x\"}"},
        {"return {a = {b = {1, {c = false}}}}", "{\"a\":{\"b\":[1,{\"c\":false}]}}"},
        // a table reached twice (not a cycle) converts twice
        {"local s = {1}; return {s, s}", "[[1],[1]]"},
    };
    for (const Case& c : cases) EXPECT_EQ(luatest::JsonOf(rt, c.source), c.json) << c.source;

    std::string fn = luatest::JsonOf(rt, "return print");
    EXPECT_EQ(fn.rfind("\"builtin: ", 0) == 0 || fn.rfind("\"function: ", 0) == 0, true) << fn;
}

TEST_F(ObjectRefTest, GivenUnconvertibleTables_WhenConvertedToJson_ThenBoundedErrorsNotCrashes) {
    struct Case {
        const char* source;
        const char* error;
    } cases[] = {
        {"local t = json.array({}); t.x = 1; return t", "AsJsonArray(): invalid array index: 'x'"},
        {"local t = json.array({}); t[0] = 1; return t", "AsJsonArray(): invalid array index: '0'"},
        {"local t = {}; t.self = t; return t", "AsJsonValue(): the table contains itself"},
        {"local a, b = {}, {}; a[1] = b; b[1] = a; return a", "AsJsonValue(): the table contains itself"},
        {"local t = {} local c = t for i = 1, 5000 do c.n = {} c = c.n end return t",
         "AsJsonValue(): tables nested deeper than 1000 levels"},
        {"return json.array({[1000000000] = 1})", "AsJsonArray(): array index out of range: '1000000000'"},
        {"local t = {}; json['_$meta'][t] = {type = 7}; return t", "AsJsonValue(): bad annotated type: '7'"},
    };
    for (const Case& c : cases) {
        ObjectRefList r = rt->RunString(c.source, true);
        try {
            r[0]->AsJsonValue();
            ADD_FAILURE() << "no error for " << c.source;
        } catch (const RunTimeError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.source;
        }
    }
    // Not annotated: a far key makes an object instead of a huge array.
    EXPECT_EQ(luatest::JsonOf(rt, "return {[1 << 40] = 1}"), "{\"1099511627776\":1}");
    EXPECT_EQ(luatest::JsonOf(rt, "return {[5] = 1}"), "[null,null,null,null,1]");
}

TEST_F(ObjectRefTest, GivenJson_WhenPushedAndConvertedBack_ThenKindsAndNumbersSurvive) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"[]", "[]"},
        {"{}", "{}"},
        {"[1,null,3]", "[1,null,3]"},
        {"[1,null]", "[1]"},
        {"{\"a\":null,\"b\":1}", "{\"b\":1}"},
        {"{\"n\":3,\"r\":3.5,\"s\":\"t\",\"b\":true,\"o\":{\"x\":[]}}",
         "{\"b\":true,\"n\":3,\"o\":{\"x\":[]},\"r\":3.5,\"s\":\"t\"}"},
        {"9007199254740993", "9007199254740993"},
        {"-9223372036854775808", "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        auto ref = rt->CreateAtStack(ParseJson(c.in));
        EXPECT_EQ(luatest::OneLine(ref->AsJsonValue()), c.out) << c.in;
    }
    auto obj = rt->CreateAtStack(ParseJson("{\"a\":null,\"b\":1}"))->AsTableRef();
    EXPECT_TRUE((*obj)["a"]->IsNil());
    EXPECT_EQ((*obj)["b"]->AsInteger(), 1);
}

TEST_F(ObjectRefTest, GivenUnconvertibleJson_WhenPushed_ThenStackIsUnchanged) {
    rt->CreateAtStack(1);
    Json::Value big(Json::UInt64(18446744073709551615ULL));
    Json::Value wrapped(Json::arrayValue);
    wrapped.append(Json::Value(Json::objectValue));
    wrapped[0]["x"] = big;
    for (const Json::Value* v : {&big, &wrapped}) {
        try {
            rt->CreateAtStack(*v);
            ADD_FAILURE();
        } catch (const RunTimeError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("CreateAtStack(): convert from Json to Lua error: ", 0), 0u)
                << e.what();
        }
        EXPECT_EQ(rt->StackTopIndex(), 1);
    }
    Json::Value deep(Json::arrayValue);
    Json::Value* cur = &deep;
    for (int i = 0; i < 3000; ++i) cur = &cur->append(Json::Value(Json::arrayValue));
    EXPECT_THROW(rt->CreateAtStack(deep), RunTimeError);
    EXPECT_EQ(rt->StackTopIndex(), 1);
}

TEST_F(ObjectRefTest, GivenReferences_WhenSlotsChange_ThenValidityFollowsTypeAndIdentity) {
    auto num = rt->CreateAtStack(5);
    rt->PopFromStack(1);
    rt->CreateAtStack(7);
    EXPECT_TRUE(num->IsValid());
    EXPECT_EQ(num->AsInteger(), 7);
    rt->PopFromStack(1);

    auto table = rt->CreateTableAtStack();
    rt->PopFromStack(1);
    rt->CreateTableAtStack();
    EXPECT_FALSE(table->IsValid());
    EXPECT_THROW(table->AsJsonValue(), RunTimeError);
    rt->PopFromStack(1);

    EXPECT_EQ(rt->CreateAtStack(2.5)->AsInteger(), 0);
    EXPECT_EQ(rt->CreateAtStack(2.0)->AsInteger(), 2);
    EXPECT_EQ(rt->CreateAtStack(5)->Len(), 0);
    try {
        rt->CreateAtStack(5)->AsBool();
        FAIL();
    } catch (const RunTimeError& e) {
        EXPECT_STREQ(e.what(), "Invalid reference");
    }
    EXPECT_EQ(rt->CreateAtStack(2.0)->AsString(), "2.0");
    EXPECT_EQ(rt->CreateAtStack(true)->AsString(), "true");
    EXPECT_THROW(TableRef(rt, rt->CreateAtStack(1)->StackIndex()), RunTimeError);
}

TEST_F(ObjectRefTest, GivenTableLookups_WhenKeyIsTopSlot_ThenItIsConsumed) {
    auto t = rt->RunString("return {'one', a = 1}", true)[0]->AsTableRef();
    int top = rt->StackTopIndex();
    auto key = rt->CreateAtStack(1);
    auto v = (*t)[key];
    EXPECT_EQ(rt->StackTopIndex(), top + 1);
    EXPECT_EQ(v->AsString(), "one");
    auto otherKey = rt->CreateAtStack("a");
    rt->CreateAtStack(0);
    EXPECT_EQ((*t)[otherKey]->AsInteger(), 1);
    EXPECT_EQ(rt->StackTopIndex(), top + 4);
    EXPECT_EQ(t->Value("missing", 9)->AsInteger(), 9);
    EXPECT_EQ(t->Value("a", 9)->AsInteger(), 1);

    t->Insert("b", std::string("x"));
    t->Insert(std::string("c"), true);
    t->Erase("a");
    t->Append(5LL);
    EXPECT_EQ(luatest::OneLine(t->AsJsonValue()), "{\"1\":\"one\",\"2\":5,\"b\":\"x\",\"c\":true}");
    EXPECT_FALSE(t->Empty());
    EXPECT_TRUE(rt->CreateTableAtStack()->Empty());
}

TEST_F(ObjectRefTest, GivenLenMetamethod_WhenAppended_ThenValueGoesAfterIt) {
    auto t = rt->RunString("return setmetatable({}, {__len = function() return 10 end})", true)[0]->AsTableRef();
    t->Append("x");
    EXPECT_EQ((*t)[rt->CreateAtStack(11)]->AsString(), "x");
}

TEST_F(ObjectRefTest, GivenTables_WhenWalked_ThenIteratorsVisitEachPairOnceAndRefuseToStepPastTheEnd) {
    auto t = rt->RunString("return {a = 1, b = 2}", true)[0]->AsTableRef();
    auto it = t->Iterator();
    int sum = 0;
    int pairs = 0;
    while (it.Next()) {
        ++pairs;
        sum += static_cast<int>(it.Val()->AsInteger());
        EXPECT_TRUE(it.Key()->AsString() == "a" || it.Key()->AsString() == "b");
    }
    EXPECT_EQ(pairs, 2);
    EXPECT_EQ(sum, 3);
    EXPECT_THROW(it.Key(), RunTimeError);
    EXPECT_THROW(it.Next(), RunTimeError);

    auto arr = rt->RunString("return {1, 2, nil, 4}", true)[0]->AsTableRef();
    auto ai = arr->ArrayIterator();
    EXPECT_THROW(ai.Index(), RunTimeError);
    long long last = 0;
    while (ai.Next()) last = ai.Index();
    EXPECT_TRUE(last == 2 || last == 4) << last;
    EXPECT_THROW(ai.Next(), RunTimeError);
    EXPECT_THROW(ai.Val(), RunTimeError);
}

}  // namespace
