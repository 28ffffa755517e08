#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <stdexcept>

#include "hwaccel/limits.h"

using namespace cc_hwaccel;

namespace {

Json::Value Parse(const std::string& text) {
    Json::Value v;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors;
    return v;
}

}  // namespace

TEST(HwLimits, GivenArrays_WhenExtracted_ThenLimitsOrTheNamedError) {
    const CodecHwLimitMap before{{8, {{"qsv", 1}}}};
    struct Case {
        const char* json;
        const char* error;  // null: accepted
        CodecHwLimitMap expected;
    } cases[] = {
        {"null", nullptr, before},
        {"[]", nullptr, {}},
        {R"([{"codec":"h264","hw":"vaapi","limit":2},{"codec":"h264","hw":"vaapi","limit":5}])", nullptr,
         {{8, {{"vaapi", 5}}}}},
        {R"([{"codec":"h264","hw":"vaapi","limit":0},{"codec":"h264","hw":"qsv","limit":null}])", nullptr, {}},
        {R"({"codec":"h264"})", "ExtractCodecHwLimit root is not array", before},
        {"[1]", "ExtractCodecHwLimit array item is not object", before},
        {R"([{"hw":"vaapi","limit":1}])", "ExtractCodecHwLimit error get field codec", before},
        {R"([{"codec":"","hw":"vaapi","limit":1}])", "ExtractCodecHwLimit error get field codec", before},
        {R"([{"codec":"H264","hw":"vaapi","limit":1}])", "HwAccelNameToCodec error invalid codec: H264", before},
        {R"([{"codec":"h264","hw":"","limit":1}])", "ExtractCodecHwLimit error invalid field: hw ", before},
        {R"([{"codec":"h264","hw":"vaapi"}])", "ExtractCodecHwLimit error invalid field: limit ", before},
        {R"([{"codec":"h264","hw":"vaapi","limit":-1}])", "ExtractCodecHwLimit error invalid field: limit ",
         before},
    };
    for (const Case& c : cases) {
        CodecHwLimitMap out = before;
        if (c.error) {
            try {
                ExtractCodecHwLimit(Parse(c.json), out);
                ADD_FAILURE() << c.json << " was accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(c.error, std::string(e.what())) << c.json;
            }
        } else {
            EXPECT_NO_THROW(ExtractCodecHwLimit(Parse(c.json), out)) << c.json;
        }
        EXPECT_EQ(c.expected, out) << c.json;
    }
}

TEST(HwLimits, GivenMap_WhenFilledAndReadBack_ThenSameMapWithoutEmptyEntries) {
    CodecHwLimitMap limits{{8, {{"vaapi", 4}, {"qsv", 0}, {"", 3}}}};
    Json::Value out = Parse(R"({"old":1})");
    FillCodecHwLimit(limits, out);
    ASSERT_TRUE(out.isArray());
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ("h264", out[0]["codec"].asString());
    EXPECT_EQ("vaapi", out[0]["hw"].asString());
    EXPECT_TRUE(out[0]["limit"].isUInt());
    EXPECT_EQ(4u, out[0]["limit"].asUInt());

    CodecHwLimitMap back;
    ExtractCodecHwLimit(out, back);
    EXPECT_EQ((CodecHwLimitMap{{8, {{"vaapi", 4}}}}), back);

    FillCodecHwLimit({{8, {{"vaapi", 0}}}}, out);
    EXPECT_EQ(Json::Value(Json::arrayValue), out);

    Json::Value kept = out;
    try {
        FillCodecHwLimit({{9, {{"vaapi", 1}}}}, out);
        ADD_FAILURE() << "codec 9 was written";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ("HwAccelCodecToName error invalid codec: 9", std::string(e.what()));
    }
    EXPECT_EQ(kept, out);
}
