// Reading the on-screen-display model of a camera.
#include <gtest/gtest.h>

#include <json/json.h>

#include <kvtest/log_capture.h>

#include "cc_streams/osd_model_settings.h"

using namespace cc_osd::cfg;

namespace {

Json::Value J(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errors)) << text;
    return v;
}

std::string Error(const std::string& text) {
    OsdModelSettings s;
    try {
        Parse(J(text), s);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

const char* const kText = R"("type": "text", "pos": [1, 2], "height": 12)";

}  // namespace

TEST(OsdModelSettingsTest, ItemsAndDefaults) {
    OsdModelSettings s;
    ASSERT_TRUE(Parse(J(R"({"items": []})"), s));
    EXPECT_TRUE(s.items.empty());
    EXPECT_EQ(15u, s.frameRate);
    EXPECT_EQ(1500u, s.bitRateKbps);

    OsdModelSettings m;
    ASSERT_TRUE(Parse(J(R"({"items": [
        {"id": 0, "type": "text", "pos": [1500, 20], "hAlign": "left", "vAlign": "bottom", "lines": 3, "height": 20,
         "text": "one"},
        {"id": 1, "type": "text", "pos": [0, 0], "lines": 2, "height": 5, "text": ["a", "b", 7]},
        {"id": 2, "type": "text", "pos": [0, 0], "height": 5, "datetime": "local"},
        {"id": 3, "type": "mask", "path": [[0, 0], [10, 0], [10, 10], "x", [5, 5]]}]})"),
                      m));
    ASSERT_EQ(3u, m.items["text"].size());
    auto t0 = std::dynamic_pointer_cast<TextItem>(m.items["text"][0]);
    EXPECT_EQ(1000u, t0->pos.x);
    EXPECT_EQ(20u, t0->pos.y);
    EXPECT_EQ(0, t0->hAlign);
    EXPECT_EQ(2, t0->vAlign);
    EXPECT_EQ(1u, t0->lines);
    EXPECT_EQ(std::deque<std::string>{"one"}, t0->text);
    auto t1 = std::dynamic_pointer_cast<TextItem>(m.items["text"][1]);
    EXPECT_EQ((std::deque<std::string>{"a", "b"}), t1->text);
    EXPECT_EQ(1, t1->hAlign);
    auto t2 = std::dynamic_pointer_cast<TextItem>(m.items["text"][2]);
    EXPECT_EQ(kLocalDateTime, t2->type);
    EXPECT_TRUE(t2->text.empty());
    auto mask = std::dynamic_pointer_cast<MaskItem>(m.items["mask"][0]);
    EXPECT_EQ(3u, mask->path.size());
}

TEST(OsdModelSettingsTest, EncoderRanges) {
    struct Case {
        const char* key;
        unsigned value, want;
        bool logged;
    } cases[] = {
        {"frameRate", 0, 1, true},          {"frameRate", 250, 100, true},     {"frameRate", 100, 100, false},
        {"BitRateKbps", 49, 50, true},      {"BitRateKbps", 10001, 10000, true}, {"BitRateKbps", 50, 50, false},
        {"BitRateKbps", 10000, 10000, false}, {"keyFrameInterval", 0, 1, true}, {"keyFrameInterval", 5000, 1000, true},
    };
    for (const Case& c : cases) {
        kvtest::LogCapture log({"utils"});
        Json::Value root;
        root["items"] = Json::Value(Json::arrayValue);
        root["encoder"][c.key] = c.value;
        OsdModelSettings s;
        ASSERT_TRUE(Parse(root, s));
        const unsigned got = std::string(c.key) == "frameRate"     ? s.frameRate
                             : std::string(c.key) == "BitRateKbps" ? s.bitRateKbps
                                                                   : s.keyFrameInterval;
        EXPECT_EQ(c.want, got) << c.key << " " << c.value;
        EXPECT_EQ(c.logged, log.Contains(std::string("OSD.encoder.") + c.key + " not in range")) << c.key << " " << c.value;
    }
}

TEST(OsdModelSettingsTest, Refusals) {
    const std::string t = kText;
    struct Case {
        std::string json, error;
    } cases[] = {
        {"[]", "invalid osd root node"},
        {"null", "invalid osd root node"},
        {R"({"encoder": 1, "items": []})", "not object OSD.encoder"},
        {R"({})", "invalid osd no array items"},
        {R"({"items": [{"type": "text"}]})", "invalid osd item index: -1"},
        {R"({"items": [{"id": 1, "type": "circle"}]})", "undefined osd item type: circle"},
        {R"({"items": [{"id": 1, )" + t + R"(}, {"id": 1, "type": "mask", "path": [[0,0],[1,0],[1,1]]}]})",
         "duplicate osd item index: 1, type: mask"},
        {R"({"items": [{"id": 1, "type": "text", "pos": [1], "height": 1}]})", "invalid position for text id: 1"},
        {R"({"items": [{"id": 1, )" + t + R"(, "hAlign": "middle"}]})", "undef halign: middle"},
        {R"({"items": [{"id": 1, )" + t + R"(, "vAlign": null}]})", "undef valign: "},
        {R"({"items": [{"id": 1, "type": "text", "pos": [1, 2]}]})", "invalid height(minimum 1) for text id: 1"},
        {R"({"items": [{"id": 1, )" + t + R"(, "datetime": "gmt"}]})", "invalid datetime field"},
        {R"({"items": [{"id": 1, )" + t + R"(, "lines": 2, "text": ["a", 1]}]})", "text field is not string array"},
        {R"({"items": [{"id": 1, )" + t + R"(, "text": 5}]})", "text field is not array and not string"},
        {R"({"items": [{"id": 4, "type": "mask", "path": [[0,0],[10,0],"x",[10,10]]}]})",
         "invalid osd points path for mask id: 4"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error, Error(c.json)) << c.json;
}
