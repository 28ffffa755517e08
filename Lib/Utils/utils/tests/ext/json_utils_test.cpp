#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <stdexcept>

#include "utils/json_stream_writer.h"
#include "utils/json_utils.h"

namespace {

Json::Value J(const std::string& text) {
    Json::Value v;
    Json::Reader r;
    EXPECT_TRUE(r.parse(text, v)) << text;
    return v;
}

TEST(MergeJsonTest, GivenTargetsAndSources_WhenMerged_ThenOverlayFollowsTheRules) {
    struct Case {
        const char* target;
        const char* source;
        unsigned flags;
        const char* expected;
        bool changed;
    };
    const Case cases[] = {
        {R"({"a":{"b":1,"c":2}})", R"({"a":{"b":3},"d":4})", 0, R"({"a":{"b":3,"c":2},"d":4})", true},
        {R"({"a":{"b":3,"c":2},"d":4})", R"({"a":{"b":3},"d":4})", 0, R"({"a":{"b":3,"c":2},"d":4})", false},
        {"[1,2]", "[2,3]", 0, "[1,2,2,3]", true},
        {"[1,2]", "[2,3,3]", 1, "[1,2,3]", true},
        {"[1,2]", "[2]", 1, "[1,2]", false},
        {R"({"a":[1]})", R"({"a":5})", 0, R"({"a":5})", true},
        {"7", R"({"x":1})", 0, R"({"x":1})", true},
        {"{}", R"({"a":null})", 0, R"({"a":null})", false},
        {R"({"k":1})", "{}", 0, R"({"k":1})", false},
        {"[1]", "[]", 0, "[1]", false},
    };
    for (const Case& c : cases) {
        Json::Value t = J(c.target);
        EXPECT_EQ(utils::MergeJson(t, J(c.source), c.flags), c.changed) << c.target << " <- " << c.source;
        EXPECT_EQ(t, J(c.expected)) << c.target << " <- " << c.source;
    }
    EXPECT_EQ(utils::GetMergedJson(J(R"({"a":1,"b":1})"), J(R"({"b":2})")), J(R"({"a":1,"b":2})"));
}

TEST(FindAndMergeJsonTest, GivenListsAndKeys_WhenMerged_ThenFirstMatchingElementTakesThePatch) {
    struct Case {
        const char* list;
        const char* value;
        bool found;
        const char* expected;
    };
    // Patch {"use":"true","data":{"v":1}} merged by "topic".
    const Case cases[] = {
        {R"([{"topic":"a"},{"topic":"b","data":{"w":2}},{"topic":"b"}])", "b", true,
         R"([{"topic":"a"},{"topic":"b","data":{"w":2,"v":1},"use":"true"},{"topic":"b"}])"},
        {R"([{"topic":"a"}])", "c", false, R"([{"topic":"a"}])"},
        {"[]", "a", false, "[]"},
        {R"({"topic":"a"})", "a", false, R"({"topic":"a"})"},
        {R"([{"x":1},{"topic":"a"}])", "", true, R"([{"x":1,"use":"true","data":{"v":1}},{"topic":"a"}])"},
        {R"([{"topic":null}])", "", true, R"([{"topic":null,"use":"true","data":{"v":1}}])"},
        {R"([5,{"topic":["a"]},{"topic":{"a":1}},{"topic":"a"}])", "a", true,
         R"([5,{"topic":["a"]},{"topic":{"a":1}},{"topic":"a","use":"true","data":{"v":1}}])"},
    };
    const Json::Value patch = J(R"({"use":"true","data":{"v":1}})");
    for (const Case& c : cases) {
        Json::Value list = J(c.list);
        EXPECT_EQ(c.found, utils::FindAndMergeJson<std::string>("topic", c.value, list, patch)) << c.list;
        EXPECT_EQ(J(c.expected), list) << c.list;
    }
    // The int form reads a missing id as 0 and matches no text id; a miss adds no member.
    Json::Value ids = J(R"([{"id":"0"},{"name":"x"},{"id":0}])");
    EXPECT_TRUE(utils::FindAndMergeJson<int>("id", 0, ids, J(R"({"on":true})")));
    EXPECT_EQ(J(R"([{"id":"0"},{"name":"x","on":true},{"id":0}])"), ids);
    EXPECT_FALSE(utils::FindAndMergeJson<int>("id", 7, ids, J(R"({"on":true})")));
    EXPECT_EQ(J(R"([{"id":"0"},{"name":"x","on":true},{"id":0}])"), ids);
}

TEST(IsJsonTextTest, GivenValuesAndTexts_WhenCompared_ThenOnlyAStringOfTheSameTextMatches) {
    struct Case {
        Json::Value value;
        const char* text;
        bool same;
    };
    const Case cases[] = {
        {Json::Value("a"), "a", true},
        {Json::Value("ab"), "a", false},
        {Json::Value("a"), "ab", false},
        {Json::Value(std::string("a\0b", 3)), "a", false},
        {Json::Value(""), "", true},
        {Json::Value(Json::stringValue), "", true},  // a string value that holds no text yet
        {Json::Value(Json::stringValue), "a", false},
        {Json::Value(5), "5", false},
        {Json::Value(), "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.same, utils::IsJsonText(c.value, c.text)) << c.value << " vs " << c.text;
}

TEST(ConvertContentTest, GivenBodiesAndContentTypes_WhenConverted_ThenJsonPassesAndFormsBecomeObjects) {
    EXPECT_EQ(utils::ConvertContentToJson("{not checked", "Application/JSON; charset=utf-8"), "{not checked");
    EXPECT_EQ(J(utils::ConvertContentToJson("a=1&b=x+y", "application/x-www-form-urlencoded")),
              J(R"({"a":"1","b":"x y"})"));
    EXPECT_EQ(utils::ConvertContentToJson("", "application/json"), "");
    EXPECT_EQ(J(utils::ConvertContentToJson("k=%7B%22x%22", nullptr))["k"].asString(), "{\"x\"");

    std::string text = "kept";
    EXPECT_EQ(utils::UrlEncodedToJson("a=1&a=2", &text), J(R"({"a":"2"})"));
    EXPECT_EQ(text, R"({"a":"2"})");
    text = "kept";
    EXPECT_TRUE(utils::UrlEncodedToJson("", &text).isNull());
    EXPECT_EQ(text, "kept");
}

TEST(JsonStreamWriterTest, GivenElements_WhenWritten_ThenCompactTextAndNameRulesHold) {
    utils::JsonStreamWriter w(64);
    EXPECT_FALSE(w.Add("n", 1));  // named add at the root
    EXPECT_TRUE(w.AtRoot());
    ASSERT_TRUE(w.BeginObject());
    EXPECT_FALSE(w.Add(Json::Value(1)));   // unnamed add inside an object
    EXPECT_FALSE(w.BeginObject());         // unnamed object inside an object
    EXPECT_TRUE(w.Add("n", 1));
    EXPECT_TRUE(w.BeginArray("l"));
    EXPECT_TRUE(w.InsideArray());
    EXPECT_FALSE(w.BeginArray("named"));  // named container inside an array
    EXPECT_TRUE(w.Add(Json::Value(true)));
    EXPECT_TRUE(w.Add(Json::Value("q\"uote")));
    EXPECT_TRUE(w.EndAll());
    EXPECT_EQ(w.GetDocument(), R"({"n":1,"l":[true,"q\"uote"]})");
    EXPECT_FALSE(w.BeginObject());  // the root is complete
    std::string out;
    w.GetResultAndReset(&out);
    EXPECT_EQ(J(out), J(R"({"n":1,"l":[true,"q\"uote"]})"));
    EXPECT_TRUE(w.GetDocument().empty());
    EXPECT_TRUE(w.BeginArray());
}

TEST(JsonStreamWriterTest, GivenSizeBudget_WhenLastElementDoesNotFit_ThenRestoreDropsItWhole) {
    utils::JsonStreamWriter w;
    ASSERT_TRUE(w.BeginArray());
    const std::size_t budget = 40;
    int written = 0;
    for (int i = 0; i < 10; ++i) {
        w.SaveInsertPos();
        w.BeginObject();
        w.Add("id", i);
        w.Add("name", "event");
        w.End();
        if (w.GetSize() > budget) {
            w.RestoreInsertPos();
            break;
        }
        ++written;
    }
    EXPECT_TRUE(w.InsideArray());
    w.EndAll();
    const Json::Value v = J(w.GetDocument());
    ASSERT_TRUE(v.isArray());
    EXPECT_EQ(static_cast<int>(v.size()), written);
    EXPECT_LE(w.GetDocument().size(), budget);
    EXPECT_GT(written, 0);

    // Restoring with nothing written since the save changes nothing.
    utils::JsonStreamWriter w2;
    w2.BeginArray();
    w2.SaveInsertPos();
    w2.RestoreInsertPos();
    w2.RestoreInsertPos();
    EXPECT_EQ(w2.GetDocument(), "[");
    EXPECT_EQ(w2.GetSize(), 2u);
}

}  // namespace
