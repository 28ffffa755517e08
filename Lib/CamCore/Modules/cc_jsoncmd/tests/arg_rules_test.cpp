#include <gtest/gtest.h>
#include <json/reader.h>

#include "cc_jsoncmd/arg_rules.h"

namespace {

using cc_jsoncmd::ArgRule;

Json::Value Parse(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(Json::Reader().parse(text, v)) << text;
    return v;
}

TEST(ArgRules, GivenArgsAgainstRules_ThenTheFirstWrongMemberIsNamedWithWhatItTakes) {
    const std::vector<ArgRule> rules = {
        ArgRule::CameraId("camera"),
        ArgRule::Text("state", true, 4, "01."),
        ArgRule::Int("delay", 0, 60000),
        ArgRule::Bool("need_reply"),
        ArgRule::Flag("need_args"),
        ArgRule::Object("list"),
        ArgRule::Text("list.url", true),
        ArgRule::Array("config"),
        ArgRule::Object("config[]"),
        ArgRule::Choice("config[].type", "camera|server", true),
    };
    const struct {
        const char* args;
        const char* problem;
    } cases[] = {
        {R"({"state": "1.0"})", ""},
        {R"({"state": "1", "camera": "12", "delay": null, "list": {"url": "u"}, "config": [{"type": "server"}]})", ""},
        {"null", "trigger: \"state\" is missing (a text of the characters \"01.\", at most 4)"},
        {"[1]", "trigger: \"args\" must be an object"},
        {R"({"state": "1x"})", "trigger: \"state\" must be a text of the characters \"01.\", at most 4"},
        {R"({"state": "10101"})", "trigger: \"state\" must be a text of the characters \"01.\", at most 4"},
        {R"({"state": 1})", "trigger: \"state\" must be a text of the characters \"01.\", at most 4"},
        {R"({"state": "1", "camera": "first"})", "trigger: \"camera\" must be a camera's id (a whole number)"},
        {R"({"state": "1", "camera": true})", "trigger: \"camera\" must be a camera's id (a whole number)"},
        {R"({"state": "1", "camera": "4294967296"})", "trigger: \"camera\" must be a camera's id (a whole number)"},
        {R"({"state": "1", "delay": 60001})", "trigger: \"delay\" must be a whole number from 0 to 60000"},
        {R"({"state": "1", "delay": -1})", "trigger: \"delay\" must be a whole number from 0 to 60000"},
        {R"({"state": "1", "delay": 1.5})", "trigger: \"delay\" must be a whole number from 0 to 60000"},
        {R"({"state": "1", "delay": 99999999999999999999})", "trigger: \"delay\" must be a whole number from 0 to 60000"},
        {R"({"state": "1", "need_reply": "yes"})", "trigger: \"need_reply\" must be true or false"},
        {R"({"state": "1", "need_reply": 1})", "trigger: \"need_reply\" must be true or false"},
        {R"({"state": "1", "need_args": 1})", ""},
        {R"({"state": "1", "need_args": "yes"})", "trigger: \"need_args\" must be true or false"},
        {R"({"state": "1", "list": {}})", "trigger: \"list.url\" is missing (a text)"},
        {R"({"state": "1", "list": 5})", "trigger: \"list\" must be an object"},
        {R"({"state": "1", "config": [{"type": "server"}, 7]})", "trigger: \"config[1]\" must be an object"},
        {R"({"state": "1", "config": [{"type": "server"}, {"type": "dvr"}]})",
         "trigger: \"config[1].type\" must be one of \"camera\", \"server\""},
        {R"({"state": "1", "config": [{}]})", "trigger: \"config[0].type\" is missing (one of \"camera\", \"server\")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.problem, cc_jsoncmd::ArgsProblem("trigger", Parse(c.args), rules)) << c.args;
}

}  // namespace
