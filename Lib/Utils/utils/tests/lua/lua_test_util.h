// Helpers of the Lua binding's tests.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>

#include "utils/lua/object_ref.h"
#include "utils/lua/runtime.h"

namespace luatest {

// Directory of the test fixtures (scripts, XML replies).
inline std::string DataDir() {
    return kvtest::SourceDir() + "/Lib/Utils/utils/tests/lua/data";
}

inline std::string OneLine(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

// The text of the RunTimeError that running source raises ("" when none).
inline std::string ErrorOf(const boost::shared_ptr<utils::lua::RunTime>& rt, const std::string& source) {
    try {
        rt->RunString(source, true);
    } catch (const utils::lua::RunTimeError& e) {
        return e.what();
    }
    return std::string();
}

// The first result of source converted to JSON, as one line.
inline std::string JsonOf(const boost::shared_ptr<utils::lua::RunTime>& rt, const std::string& source) {
    utils::lua::ObjectRefList r = rt->RunString(source, true);
    if (r.empty()) return "<none>";
    return OneLine(r[0]->AsJsonValue());
}

class LuaTest : public ::testing::Test {
protected:
    void SetUp() override { rt = utils::lua::RunTime::Create(); }
    std::string Eval(const std::string& source) {
        utils::lua::ObjectRefList r = rt->RunString(source, true);
        return r.empty() ? std::string("<none>") : r[0]->AsString();
    }
    boost::shared_ptr<utils::lua::RunTime> rt;
};

}  // namespace luatest
