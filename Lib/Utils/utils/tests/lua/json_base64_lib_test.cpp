#include <string>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include "kvtest/kvtest.h"
#include "lua_test_util.h"
#include "utils/json_persistent_storage.h"
#include "utils/lua/lua_json.h"

namespace {

class ScriptLibTest : public luatest::LuaTest {
protected:
    // The error message of a call, from inside the script (pcall).
    std::string ErrorText(const std::string& call) {
        return Eval("local ok, e = pcall(function() " + call + " end) return ok and 'no error' or e");
    }
};

TEST_F(ScriptLibTest, GivenJsonFunctions_WhenCalled_ThenTextAndKindsRoundTrip) {
    struct Case {
        const char* source;
        const char* value;
    } cases[] = {
        {"return json.write(json.parseStr('[]'))", "[]\n"},
        {"return json.write(json.parseStr('{}'))", "{}\n"},
        {"return json.write({})", "[]\n"},
        {"return json.write(json.object())", "{}\n"},
        {"return json.write({1, 2, 3}, {pretty = true})", "[ 1, 2, 3 ]\n"},
        {"return json.write({a = {1}}, {pretty = false})", "{\"a\":[1]}\n"},
        {"return math.type(json.parseStr('5'))", "integer"},
        {"return math.type(json.parseStr('5.0'))", "float"},
        {"return tostring(json.parseStr('null'))", "nil"},
        {"return json.parseStr('// note\\n{\"a\": \"b\"}').a", "b"},
        {"local t = {} return tostring(json.array(t) == t)", "true"},
        {"return json.write(json.parseStr('{\"a\":[1,null,3],\"b\":{}}'))", "{\"a\":[1,null,3],\"b\":{}}\n"},
        {"return tostring(json.NIL)", "false"},
        {"return type(json['_$meta'])", "table"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.source), c.value) << c.source;

    struct Failure {
        const char* call;
        const char* error;
    } failures[] = {
        {"json.write({1}, {pretty = 1})", "Cpp: Invalid reference"},
        {"json.write({1}, 5)", "Invalid 'opts' param: expected type 'table', got 'number'"},
        {"json.write()", "Bad args count"},
        {"json.write(1, {}, 2)", "Bad args count"},
        {"json.parseStr()", "expected 1 args"},
        {"json.parseStr('{')", "Parse of \"{\" error: * Line 1, Column 2\n  Missing '}' or object member name\n"},
        {"json.parseFile('/no/such/file.json')", "Parse of \"\" error: * Line 1, Column 1\n  Syntax error: value, "
                                                 "object or array expected.\n"},
        {"json.writeFile({a = 1}, '')", "Empty filename"},
        {"json.array(5)", "Cpp: SetJsonAnnotatedType(): an attempt to annotate lua 'number' type as '1'"},
        {"json.object({}, {})", "Bad args count"},
    };
    for (const Failure& f : failures) EXPECT_EQ(ErrorText(f.call), f.error) << f.call;
    EXPECT_EQ(Eval("return tostring(json.writeFile({a = 1}, '/no/such/dir/f'))"), "false");
}

TEST_F(ScriptLibTest, GivenJsonFiles_WhenWrittenAndParsed_ThenContentSurvives) {
    kvtest::TempDir dir;
    rt->RunString("F = '" + dir.file("doc.json") + "'", true);
    EXPECT_EQ(Eval("return tostring(json.writeFile({cams = {{id = 1, name = 'gate'}}, v = 2.5}, F, {pretty = true}))"),
              "true");
    Json::Value written;
    ASSERT_TRUE(Json::Reader().parse(kvtest::ReadFile(dir.file("doc.json")), written));
    EXPECT_EQ(written["cams"][0]["name"].asString(), "gate");
    EXPECT_EQ(Eval("local d = json.parseFile(F) return d.cams[1].name .. d.v .. math.type(d.cams[1].id)"),
              "gate2.5integer");
}

class StorageHandleTest : public ScriptLibTest {
protected:
    void SetUp() override {
        ScriptLibTest::SetUp();
        storage = boost::make_shared<utils::JsonPersistentStorage>();
        Reset("{\"a\":{\"b\":[10,20]}}");
        rt->SetGlobalObject("st", utils::lua_json::CreateJsonStorageAtStack(storage, rt));
        rt->ClearStack();
    }
    void Reset(const std::string& text) {
        utils::JsonPersistentStorage::Lock lock(storage.get());
        ASSERT_TRUE(Json::Reader().parse(text, lock.GetRoot()));
    }
    std::string Document() {
        utils::JsonPersistentStorage::Lock lock(storage.get());
        return luatest::OneLine(lock.GetRoot());
    }
    boost::shared_ptr<utils::JsonPersistentStorage> storage;
};

TEST_F(StorageHandleTest, GivenPaths_WhenRead_ThenValuesOrNil) {
    struct Case {
        const char* path;
        const char* value;
    } cases[] = {
        {"a/b[1]", "20"}, {"/a/b[1]", "20"}, {"a//b[+1]", "20"}, {"a/b[-0]", "10"}, {"a/b[2]", "nil"},
        {"a[0]", "nil"},  {"a/b/c", "nil"},  {"a/b[x]", "nil"},  {"a]", "nil"},     {"", "nil"},
        {"a/b[ 1]", "nil"}, {"a/[0]", "nil"}, {"a\\\\", "nil"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Eval(std::string("return tostring(st:get('") + c.path + "'))"), c.value) << c.path;
    }
    EXPECT_EQ(Eval("return json.write(st:get('/'))"), "{\"a\":{\"b\":[10,20]}}\n");
    EXPECT_EQ(Eval("return json.write(st:get())"), "{\"a\":{\"b\":[10,20]}}\n");
    EXPECT_EQ(ErrorText("st:get('a', 'b')"), "expected 2 args");
    EXPECT_EQ(ErrorText("st:get(1)"), "Bad argument: expected only string path: expected type 'string', got 'number'");
    EXPECT_EQ(ErrorText("st.get()"), "No storage was provided");
    EXPECT_EQ(ErrorText("st.get(5)"), "invalid storage type: expected type 'userdata', got 'number'");
}

TEST_F(StorageHandleTest, GivenPaths_WhenStored_ThenDocumentChangesOnlyOnSuccess) {
    struct Case {
        const char* call;
        const char* result;
        const char* document;
    } cases[] = {
        {"st:set('a/b[4]', 5)", "true", "{\"a\":{\"b\":[10,20,null,null,5]}}"},
        {"st:set('a/b/c', 1)", "false", "{\"a\":{\"b\":[10,20]}}"},
        {"st:set('a', nil)", "true", "{}"},
        {"st:set('', 1)", "false", "{\"a\":{\"b\":[10,20]}}"},
        {"st:set('x[y]', 1)", "false", "{\"a\":{\"b\":[10,20]}}"},
        {"st:set('x/y[z]', 1)", "false", "{\"a\":{\"b\":[10,20]}}"},
        {"st:set('a\\\\/b', 1)", "true", "{\"a\":{\"b\":[10,20]},\"a/b\":1}"},
        {"st:set('n/m[1]', {k = true})", "true", "{\"a\":{\"b\":[10,20]},\"n\":{\"m\":[null,{\"k\":true}]}}"},
        {"st:set('a/b[0]', nil)", "true", "{\"a\":{\"b\":[null,20]}}"},
        {"st:set('a/b[4000000000]', 1)", "false", "{\"a\":{\"b\":[10,20]}}"},
        {"st:set('/', nil)", "true", "null"},
    };
    for (const Case& c : cases) {
        Reset("{\"a\":{\"b\":[10,20]}}");
        EXPECT_EQ(Eval(std::string("return tostring(") + c.call + ")"), c.result) << c.call;
        EXPECT_EQ(Document(), c.document) << c.call;
    }
    EXPECT_EQ(ErrorText("st:set('a', 1, 2)"), "expected 3 args");
}

TEST_F(StorageHandleTest, GivenApply_WhenCallbackChangesOrRefuses_ThenWriteBackFollows) {
    struct Case {
        const char* call;
        const char* result;
        const char* document;
    } cases[] = {
        {"st:apply('e', function(t) t.c = 3 end)", "true", "{\"e\":{\"c\":3}}"},
        {"st:apply('e', function(t) t.c = 3 return false end)", "false", "{\"e\":{}}"},
        {"st:apply('e', function(t, k, v) t[k] = v end, 'x', 'y')", "true", "{\"e\":{\"x\":\"y\"}}"},
        {"st:apply('missing', function(t) seen = tostring(t) end)", "false", "{\"e\":{}}"},
        {"st:apply('e]', function(t) end)", "false", "{\"e\":{}}"},
        {"st:apply(function(x) seen = x end, 1)", "true", "{\"e\":{}}"},
    };
    for (const Case& c : cases) {
        Reset("{\"e\":{}}");
        EXPECT_EQ(Eval(std::string("return tostring(") + c.call + ")"), c.result) << c.call;
        EXPECT_EQ(Document(), c.document) << c.call;
    }
    EXPECT_EQ(Eval("return seen"), "1");
    EXPECT_EQ(ErrorText("st:apply(1)"), "Expected args: (path, func [, args]) or (func [, args])");
    std::string err = ErrorText("st:apply('e', function(t) t.z = 1 error('inside') end)");
    EXPECT_EQ(err.rfind("Cpp: Lua: [string", 0), 0u) << err;
    EXPECT_NE(err.find("inside"), std::string::npos);
    EXPECT_EQ(Document(), "{\"e\":{}}");
    // the lock was released on the way out
    EXPECT_EQ(Eval("return tostring(st:set('e/k', 1))"), "true");
}

TEST_F(StorageHandleTest, GivenFileBackedStorage_WhenScriptChangesIt_ThenSyncWritesTheChange) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("store.json"), "{\"cams\":[{\"id\":1}]}");
    {
        utils::JsonPersistentStorage::Lock lock(storage.get());
        lock.SetPathToStorageFile(dir.file("store.json"), ".tmp");
        ASSERT_TRUE(lock.Update());
    }
    EXPECT_EQ(Eval("st:apply('cams', function(c) c[#c + 1] = {id = 2} end) return st:get('cams[1]/id')"), "2");
    {
        utils::JsonPersistentStorage::Lock lock(storage.get());
        ASSERT_TRUE(lock.Sync());
    }
    Json::Value onDisk;
    ASSERT_TRUE(Json::Reader().parse(kvtest::ReadFile(dir.file("store.json")), onDisk));
    EXPECT_EQ(luatest::OneLine(onDisk), "{\"cams\":[{\"id\":1},{\"id\":2}]}");

    auto handle = rt->GetGlobalObject("st");
    EXPECT_EQ(utils::lua_json::GetStorage(handle), storage);
    EXPECT_FALSE(utils::lua_json::GetStorage(rt->CreateAtStack(1)));
}

TEST_F(StorageHandleTest, GivenFinalizedHandle_WhenUsed_ThenNullStorageErrorNotCrash) {
    rt->RunString("getmetatable(st).__gc(st)", true);
    EXPECT_EQ(ErrorText("st:get()"), "Cpp: Failed to lock JsonPersistentStorage: storage pointer is NULL!");
    EXPECT_EQ(storage.use_count(), 1);
    std::string err = ErrorText("st.get(io.stdout)");
    EXPECT_NE(err.find("JsonPersistentStoragePtr expected"), std::string::npos) << err;
}

TEST_F(ScriptLibTest, GivenBase64Functions_WhenCalled_ThenBytesAndErrorsFollowTheRules) {
    struct Case {
        const char* source;
        const char* value;
    } cases[] = {
        {"return tostring(base64.encode(''))", "nil"},
        {"return tostring(base64.encode({}))", "nil"},
        {"return tostring(base64.decode(''))", "nil"},
        {"return base64.encode('abc')", "YWJj"},
        {"return base64.encode('a')", "YQ=="},
        {"return base64.encode({255}) .. base64.encode({-1})", "/w==/w=="},
        {"return table.concat(base64.decode('/w==', true), ',')", "-1"},
        {"return base64.decode('YWJj\\r\\n')", "abc"},
        {"return tostring(base64.decode('YW Jj'))", "nil"},
        {"return tostring(base64.decode('YW-j'))", "nil"},
        {"return base64.encode({97, 0, 98})", "YQBi"},
        {"return base64.decode('YQBi')", "a"},
        {"return table.concat(base64.decode('YQBi', true), ',')", "97,0,98"},
        {"return base64.decode('YQ==junk')", "a"},
        {"local t = {} for i = 0, 255 do t[#t + 1] = i end "
         "local d = base64.decode(base64.encode(t), true) local ok = #d == 256 "
         "for i = 1, 256 do ok = ok and (d[i] & 0xff) == i - 1 end return tostring(ok)",
         "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.source), c.value) << c.source;

    struct Failure {
        const char* call;
        const char* error;
    } failures[] = {
        {"base64.encode()", "expected 1 args"},
        {"base64.encode(5)", "Invalid argument: expected type 'array' or 'string'"},
        {"base64.encode({1.5})", "Invalid array value"},
        {"base64.encode({65.0})", "Invalid array value"},
        {"base64.encode({'65'})", "Invalid array value"},
        {"base64.encode({1, nil, 3})", "Invalid array value"},
        {"base64.decode('YQ==', 1)", "Invalid argument: expected type 'boolean', got 'number'"},
        {"base64.decode('a', true, 3)", "Bad arguments, expected: (base64[, byte_array = false])"},
        {"base64.decode(5)", "Invalid argument: expected type 'string', got 'number'"},
    };
    for (const Failure& f : failures) EXPECT_EQ(ErrorText(f.call), f.error) << f.call;
}

}  // namespace
