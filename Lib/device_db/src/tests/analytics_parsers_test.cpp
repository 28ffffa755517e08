// The analytics parsers against vendor-style sample notifications
// (tests/data/alerts), the parser factory and the picture stage.
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include <boost/make_shared.hpp>
// Boost's JSON reader includes the old <boost/bind.hpp>, which notes at
// every build that its global placeholders are deprecated; they stay global.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <json/reader.h>

#include <utils/base64.h>
#include <utils/string_utils.h>
#include <utils/time.h>

#include "device_db/motion_detector/dahua/dahua_event_parser_utils.h"
#include "device_db/motion_detector/dahua/dahua_event_parsers.h"
#include "device_db/motion_detector/hikvision_event_parsers.h"

namespace analytics_parsers_test {

using namespace device_db::motion_detector::json_event;

Json::Value J(const std::string& text) {
    Json::Value v;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &v, &errors);
    return v;
}

std::string Sample(const std::string& name) {
    return kvtest::ReadFile(std::string(KVTEST_SOURCE_DIR) + "/Lib/device_db/src/tests/data/alerts/" + name);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

bool ParseWith(JsonEventBaseParser& p, const std::string& body, Json::Value* out) {
    *out = Json::Value();
    return p.Parse(body.data(), body.data() + body.size(), *out);
}

bool Claims(JsonEventBaseParser& p, const std::string& body) {
    return p.IsAbleToParse(body.data(), body.data() + body.size());
}

void ExpectCommon(const Json::Value& e, const char* type, const char* provider) {
    EXPECT_EQ(type, e["type"].asString());
    if (provider) {
        EXPECT_EQ(provider, e["provider"].asString());
    }
    const std::string id = e["id"].asString();
    EXPECT_EQ(36u, id.size());
    EXPECT_EQ('4', id[14]) << id;
    EXPECT_EQ(id, utils::ToLower(id));
    EXPECT_NEAR(utils::GetLocalTimeInMs(), e["ts"].asInt64(), 60000);
}

// ---------------------------------------------------------------- Hikvision

TEST(HikvisionParsers, GivenVendorSamples_ThenEachIsClaimedByItsOwnParserOnly) {
    acs_event::HikvisionAcsEventParser acs;
    anpr_event::HikvisionAnprEventParser anpr;
    facedetection_event::HikvisionFaceEventParser face;
    thermo_event::HikvisionThermoEventParser thermo;
    JsonEventBaseParser* parsers[] = {&acs, &anpr, &face, &thermo};
    const char* samples[] = {"hik_acs.json", "hik_anpr.xml", "hik_face.json", "hik_tma.xml"};
    for (int s = 0; s < 4; ++s)
        for (int p = 0; p < 4; ++p) EXPECT_EQ(s == p, Claims(*parsers[p], Sample(samples[s]))) << samples[s] << " " << p;
    // Markers are exact.
    EXPECT_FALSE(Claims(anpr, "<eventType> ANPR</eventType>"));
    EXPECT_FALSE(Claims(anpr, "<eventType>anpr</eventType>"));
    EXPECT_FALSE(Claims(face, R"({"eventType": "faceCapture"})"));
    EXPECT_FALSE(Claims(acs, Replace(Sample("hik_acs.json"), "\"AccessControllerEvent\",", "\"AccessControllerEvent\" ,")));
}

TEST(HikvisionParsers, AccessControlCases) {
    acs_event::HikvisionAcsEventParser p;
    Json::Value e;
    const std::string body = Sample("hik_acs.json");
    ASSERT_TRUE(ParseWith(p, body, &e));
    ExpectCommon(e, "orv.acs.event", "hikvision");
    EXPECT_EQ(1, e["version"].asInt());
    EXPECT_EQ("auth_success", e["acs_event_type"].asString());
    EXPECT_EQ("auth_success", e["subtype"].asString());
    EXPECT_EQ("Face Authentication Completed", e["acs_event_type_description"].asString());
    EXPECT_EQ("1001", e["local_person_id"].asString());
    EXPECT_TRUE(e["current_event"].asBool());
    EXPECT_EQ("cardOrFace", e["auth_type"].asString());
    EXPECT_EQ("37", e["person_attr"]["temperature"]["temp"].asString());
    EXPECT_EQ("37.5", e["person_attr"]["temperature"]["temp_threshold"].asString());
    EXPECT_FALSE(e["person_attr"]["temperature"]["abnormal_temp"].asBool());
    EXPECT_FALSE(e["person_attr"]["mask"].asBool());
    EXPECT_EQ("Picture.jpeg", e["shots"][0]["tempFileName"].asString());
    EXPECT_EQ(4321, e["device"]["device_event_id"].asInt());
    EXPECT_EQ(4320, e["device"]["device_previos_event_id"].asInt());
    EXPECT_EQ(5, e["device"]["device_majorEventType"].asInt());
    std::string raw;
    utils::Base64Encode(body.data(), body.size(), &raw);
    EXPECT_EQ(raw, e["device"]["device_event"].asString());

    struct Case {
        const char* from;
        const char* to;
        bool accepted;
        const char* check;  // JSON path and expected JSON text
        const char* want;
    } cases[] = {
        {"\"subEventType\": 75", "\"subEventType\": 37", false, nullptr, nullptr},
        {"\"majorEventType\": 5", "\"majorEventType\": 2", false, nullptr, nullptr},
        {"\"subEventType\": 75", "\"subEventType\": 5", true, "acs_event_type_description",
         "\"Card and Password Authentication Timed Out\""},
        {"\"subEventType\": 75", "\"subEventType\": 22", true, "acs_event_type", "\"locked\""},
        {"\"fahrenheit\"", "\"Celsius\"", true, "person_attr.temperature", "{\"abnormal_temp\":false}"},
        {"\"ruleTemperature\": 99.5,", "", true, "person_attr.temperature",
         "{\"abnormal_temp\":false,\"temp\":\"37\"}"},
        {"\"mask\": \"no\"", "\"mask\": \"YES\"", true, "person_attr.mask", "true"},
        {"\"mask\": \"no\"", "\"mask\": \"unknown\"", true, "person_attr.mask", "false"},
        {"\"mask\": \"no\"", "\"mask\": true", true, "person_attr.mask", "true"},
        {"\"mask\": \"no\"", "\"mask\": 0", true, "person_attr.mask", "false"},
        {"\"mask\": \"no\"", "\"mask\": \"maybe\"", true, "person_attr.mask", "null"},
        {"\"picturesNumber\": 1", "\"picturesNumber\": 3, \"pictureURL\": \"http://cam/p.jpg\"", true, "shots",
         "[{\"image\":\"http://cam/p.jpg\"}]"},
        {"\"picturesNumber\": 1", "\"picturesNumber\": 0", true, "shots", "null"},
        {"\"employeeNoString\": \"1001\"", "\"employeeNoString\": \"\", \"employeeNo\": \"7\"", true, "local_person_id",
         "null"},
        {"\"serialNo\": 4321,", "", true, "device.device_event_id", "null"},
        {"\"currentEvent\": true,", "", true, "current_event", "false"},
        {"}\n}", "", false, nullptr, nullptr},  // not well-formed
    };
    for (const Case& c : cases) {
        Json::Value out;
        const bool ok = ParseWith(p, Replace(body, c.from, c.to), &out);
        EXPECT_EQ(c.accepted, ok) << c.from << " -> " << c.to;
        if (!ok || !c.check) continue;
        Json::Value v = out;
        std::string path = c.check;
        for (size_t dot; (dot = path.find('.')) != std::string::npos; path = path.substr(dot + 1))
            v = v[path.substr(0, dot)];
        v = v[path];
        Json::Value want;
        want = J(c.want);
        EXPECT_EQ(want, v) << c.from << " -> " << c.to << ": " << v.toStyledString();
    }
}

TEST(HikvisionParsers, PlateRecognitionCases) {
    anpr_event::HikvisionAnprEventParser p;
    Json::Value e;
    const std::string body = Sample("hik_anpr.xml");
    ASSERT_TRUE(ParseWith(p, body, &e));
    ExpectCommon(e, "orv.vca.anpr", "hikvision");
    EXPECT_EQ("AB123CD", e["license_plate"].asString());
    EXPECT_EQ(98, e["confidence_level"].asInt());
    EXPECT_EQ("unknown", e["window_hanging"].asString());
    EXPECT_EQ("vehicle", e["vehicle_type"].asString());
    EXPECT_EQ(1, e["vehicle_info_vehicle_type"].asInt());
    EXPECT_EQ(7, e["logo"].asInt());
    EXPECT_EQ(12, e["vehicleModel"].asInt());
    EXPECT_FALSE(e.isMember("vehicleTypeByWeight"));
    ASSERT_EQ(2u, e["shots"].size());
    EXPECT_EQ("licensePlatePicture.jpg", e["shots"][0]["tempFileName"].asString());
    const Json::Value& second = e["shots"][1];
    EXPECT_EQ("20231114221320123", second["abs_time"].asString());
    EXPECT_EQ("plate", second["rects"][0]["type"].asString());
    EXPECT_EQ("vehicle", second["rects"][1]["type"].asString());
    EXPECT_EQ(600, second["rects"][1]["width"].asInt());

    // Without a real plate the plate picture goes, the others stay.
    ASSERT_TRUE(ParseWith(p, Replace(body, "AB123CD", "NoPlate"), &e));
    ASSERT_EQ(1u, e["shots"].size());
    EXPECT_EQ("detectionPicture", e["shots"][0]["picture_type"].asString());
    // A vehicleInfo without children still gives its defaults.
    const size_t a = body.find("<vehicleInfo>"), b = body.find("</vehicleInfo>");
    ASSERT_TRUE(ParseWith(p, body.substr(0, a) + "<vehicleInfo/>" + body.substr(b + 14), &e));
    EXPECT_EQ(0, e["vehicle_info_index"].asInt());
    EXPECT_EQ(0, e["speed"].asInt());
    EXPECT_EQ("", e["color"].asString());
    // A rectangle without X, and a picture by URL.
    ASSERT_TRUE(ParseWith(p, Replace(Replace(body, "<X>640</X>", ""), "<dataType>0</dataType>",
                                     "<dataType>1</dataType><pictureURL>http://cam/1.jpg</pictureURL>"),
                          &e));
    EXPECT_FALSE(e["shots"][0].isMember("rects"));
    EXPECT_EQ("http://cam/1.jpg", e["shots"][0]["image"].asString());
    // Claimed but unusable.
    EXPECT_FALSE(ParseWith(p, Replace(body, "<ANPR>", "<NotANPR>"), &e));
    EXPECT_FALSE(ParseWith(p, "<eventType>ANPR</eventType><EventNotificationAlert>", &e));
}

TEST(HikvisionParsers, FaceCaptureCases) {
    facedetection_event::HikvisionFaceEventParser p;
    Json::Value e;
    const std::string body = Sample("hik_face.json");
    ASSERT_TRUE(ParseWith(p, body, &e));
    ExpectCommon(e, "orv.vca.tevian.face", "hikvision");
    const Json::Value& best = e["best_shot"];
    EXPECT_EQ("facePicture.jpg", best["tempFileName"].asString());
    EXPECT_EQ(best["ts"].asInt64() - 1000, e["track_begin"].asInt64());
    EXPECT_EQ(best["ts"].asInt64() + 2000, e["track_end"].asInt64());
    Json::Value position;
    position = J(R"({"x": 192, "y": 216, "width": 96, "height": 64})");
    EXPECT_EQ(position, best["position"]);
    EXPECT_EQ(384, best["width"].asInt());
    EXPECT_EQ(270, best["height"].asInt());
    EXPECT_EQ("37", best["person_attr"]["temperature"]["temp"].asString());
    EXPECT_EQ("38", best["person_attr"]["temperature"]["temp_threshold"].asString());
    EXPECT_TRUE(best["person_attr"]["mask"].asBool());
    EXPECT_EQ(0.5, best["liveness"].asDouble());
    ASSERT_EQ(2u, e["other_shots"].size());
    EXPECT_EQ("faceCapturePicture.jpg", e["other_shots"][1]["tempFileName"].asString());
    EXPECT_FALSE(e["other_shots"][0].isMember("position"));  // no height
    EXPECT_FALSE(e["other_shots"][0].isMember("liveness"));
    EXPECT_TRUE(e["other_shots"][1]["person_attr"]["mask"].isNull());

    ASSERT_TRUE(ParseWith(p, Replace(body, "\"value\": \"yes\"", "\"value\": \"Yes\""), &e));
    EXPECT_FALSE(e["best_shot"]["person_attr"]["mask"].asBool());
    ASSERT_TRUE(ParseWith(p, Replace(Replace(body, "\"fahrenheit\"", "\"kelvin\""), "98.6", "310.15"), &e));
    EXPECT_EQ("37", e["best_shot"]["person_attr"]["temperature"]["temp"].asString());
    // A second capture without faces drops the whole body.
    EXPECT_FALSE(ParseWith(p, Replace(body, "}]\n}", "}, {\"x\": 1}]\n}"), &e));
    EXPECT_FALSE(ParseWith(p, "{\"eventType\": \"faceCapture\",", &e));
}

TEST(HikvisionParsers, BodyTemperatureCases) {
    thermo_event::HikvisionThermoEventParser p;
    Json::Value e;
    const std::string body = Sample("hik_tma.xml");
    ASSERT_TRUE(ParseWith(p, body, &e));
    ExpectCommon(e, "orv.vca.body_temp", "hikvision");
    EXPECT_EQ("high", e["subtype"].asString());
    EXPECT_EQ("37", e["temp"].asString());
    EXPECT_EQ("38", e["temp_threshold"].asString());
    ASSERT_EQ(1u, e["shots"].size());
    const Json::Value& shot = e["shots"][0];
    EXPECT_EQ("fake_picture_file.jpg", shot["tempFileName"].asString());
    EXPECT_EQ(utils::TimeToStr8601Utc(e["ts"].asInt64() / 1000, false), shot["abs_time"].asString());
    Json::Value rect;
    rect = J(R"({"x": 10, "y": 20, "width": 100, "height": 200, "type": "human"})");
    EXPECT_EQ(rect, shot["rects"][0]);

    struct Case {
        const char* from;
        const char* to;
        bool accepted;
        unsigned shots;
    } cases[] = {
        {"<detectionPicturesNumber>2<", "<detectionPicturesNumber>3<", true, 3},
        {"<detectionPicturesNumber>2<", "<detectionPicturesNumber>100000<", true, 8},  // capped
        {"<detectionPicturesNumber>2</detectionPicturesNumber>", "", true, 1},
        {"<TMA>", "<NoTMA>", false, 0},
        {"<RegionCoordinatesList>", "<X>", false, 0},
        {"<DetectionRegionEntry>", "<Other>", true, 0},  // other children are skipped
        {"<TMA>", "<TMA", false, 0},                      // not well-formed
    };
    for (const Case& c : cases) {
        Json::Value out;
        EXPECT_EQ(c.accepted, ParseWith(p, Replace(body, c.from, c.to), &out)) << c.to;
        if (c.accepted) {
            EXPECT_EQ(c.shots, out["shots"].size()) << c.to;
        }
    }
    // An unknown unit: no event temperatures; the shot keeps what was read.
    ASSERT_TRUE(ParseWith(p, Replace(body, "fahrenheit", "rankine"), &e));
    EXPECT_FALSE(e.isMember("temp"));
    EXPECT_EQ("98.6", e["shots"][0]["temp"].asString());
    // Three points: an empty rectangle.
    const size_t last = body.rfind("<RegionCoordinates>");
    ASSERT_TRUE(ParseWith(p, body.substr(0, last) + body.substr(body.find("</RegionCoordinatesList>")), &e));
    EXPECT_EQ(Json::Value(Json::objectValue), e["shots"][0]["rects"][0]);
}

// ---------------------------------------------------------------- Dahua

TEST(DahuaFieldHelpers, Cases) {
    const std::string body = "Events[0].Code=TrafficJunction\r\nEvents[0].UTC=1234\r\nEvents[0].N= 42abc\r\n"
                             "Events[0].L=abc\r\nEvents[0].Big=99999999999\r\nEvents[0].Last=7";
    const char* b = body.data();
    const char* e = b + body.size();
    EXPECT_EQ("TrafficJunction", ExtractTagValue(b, e, "Events[0].Code="));
    EXPECT_EQ(1234, ExtractTagLong(b, e, "Events[0].UTC="));
    EXPECT_EQ(42, ExtractTagInt(b, e, "Events[0].N="));
    EXPECT_EQ(0, ExtractTagInt(b, e, "Events[0].L="));
    EXPECT_EQ(2147483647, ExtractTagInt(b, e, "Events[0].Big="));  // clamped, not wrapped
    EXPECT_EQ("", ExtractTagValue(b, e, "Events[0].Last="));       // no CR LF after it
    EXPECT_EQ("", ExtractTagValue(b, e, "Events[0].Missing="));
    const std::string lf = "Events[0].Code=TrafficJunction\nEvents[0].UTC=1234\n";
    EXPECT_EQ("", ExtractTagValue(lf.data(), lf.data() + lf.size(), "Events[0].Code="));

    Json::Value out;
    int n = 5;
    EXPECT_TRUE(GetOptInt(n, b, e, "Events[0].L="));
    EXPECT_EQ(0, n);
    EXPECT_FALSE(GetOptInt(out, b, e, "k", "Events[0].Missing="));
    EXPECT_FALSE(out.isMember("k"));
    EXPECT_TRUE(GetOptString(out, b, e, "s", "Events[0].Missing="));
    EXPECT_EQ("unknown", out["s"].asString());
    const std::string ts = "Events[0].UTC=1234\r\nEvents[0].UTCMS=250\r\n";
    EXPECT_TRUE(GetOptTs(out, ts.data(), ts.data() + ts.size(), "ts", "Events[0].UTC=", "Events[0].UTCMS="));
    EXPECT_EQ(1234250, out["ts"].asInt64());
    EXPECT_FALSE(GetOptTs(out, b, e, "ts2", "Events[0].UTC=", "Events[0].UTCMS="));

    const struct {
        const char* in;
        const char* out;
    } words[] = {{"Unknow", "unknown"}, {"UNKNOWN", "unknown"}, {"", "unknown"}, {"True", "true"},
                 {"FALSE", "false"},    {"Truck", "Truck"},     {"1", "1"},       {"un", "un"},
                 {"falsehood", "falsehood"}};
    for (const auto& w : words) EXPECT_EQ(w.out, ValueNormalization(w.in)) << w.in;
    EXPECT_EQ("Events[0].ManTempInfo.HighTemp=", MakeEvent0Path("ManTempInfo.", "HighTemp"));
    EXPECT_EQ("Events[0].UTC=", MakeEvent0Path("UTC"));
}

TEST(DahuaParsers, PlateCases) {
    anpr_event::DahuaAnprEventParser p;
    const std::string body = Sample("dh_anpr.txt");
    EXPECT_TRUE(Claims(p, body));
    EXPECT_FALSE(Claims(p, Replace(body, "TrafficJunction", "TrafficJunction ")));
    EXPECT_FALSE(Claims(p, Replace(body, "TrafficJunction", "trafficjunction")));
    Json::Value e;
    ASSERT_TRUE(ParseWith(p, body, &e));
    ExpectCommon(e, "orv.vca.anpr", "dahua");
    EXPECT_EQ("AB123CD", e["license_plate"].asString());
    EXPECT_EQ("unknown", e["pilot_safe_belt"].asString());
    EXPECT_EQ("unknown", e["vicepilot_safe_belt"].asString());
    EXPECT_FALSE(e.isMember("confidence_level"));
    EXPECT_EQ(50, e["speed_limit"].asInt());
    EXPECT_FALSE(e.isMember("blacklist"));
    EXPECT_EQ("2024-01-01 00:00:00", e["whitelist"]["beginTime"].asString());
    EXPECT_EQ("2024-12-31 23:59:59", e["whitelist"]["endTime"].asString());
    ASSERT_EQ(1u, e["shots"].size());
    const Json::Value& rects = e["shots"][0]["rects"];
    ASSERT_EQ(2u, rects.size());
    EXPECT_EQ(200, rects[0]["width"].asInt());
    EXPECT_EQ(60, rects[0]["height"].asInt());
    EXPECT_EQ(2147483597, rects[1]["width"].asInt());
    EXPECT_EQ(-2147483648LL, rects[1]["height"].asInt64());  // clamped, not wrapped

    ASSERT_TRUE(ParseWith(p, Replace(Replace(body, "PlateNumber=AB123CD\r\n", ""), "ObjectType=Plate", "ObjectType=plate"), &e));
    EXPECT_EQ("unknown", e["license_plate"].asString());
    ASSERT_EQ(1u, e["shots"][0]["rects"].size());
    EXPECT_EQ("vehicle", e["shots"][0]["rects"][0]["type"].asString());
    ASSERT_TRUE(ParseWith(p, "Events[0].Code=TrafficJunction\r\n", &e));
    EXPECT_FALSE(e["shots"][0].isMember("rects"));
}

TEST(DahuaParsers, FaceCases) {
    facedetection_event::DahuaFaceEventParser p;
    const std::string body = Sample("dh_face.txt");
    EXPECT_TRUE(Claims(p, body));
    Json::Value e;
    ASSERT_TRUE(ParseWith(p, body, &e));
    ExpectCommon(e, "orv.vca.tevian.face", nullptr);
    EXPECT_FALSE(e.isMember("provider"));
    const Json::Value& best = e["best_shot"];
    EXPECT_EQ(1234250, best["ts"].asInt64());
    EXPECT_EQ(1233250, e["track_begin"].asInt64());
    EXPECT_EQ(1920, best["width"].asInt());
    Json::Value position;
    position = J(R"({"x": 234, "y": 263, "width": 468, "height": 263})");
    EXPECT_EQ(position, best["position"]);
    EXPECT_EQ(52428800, best["data_length"].asInt64());
    EXPECT_EQ("fake_picture_file.jpg", best["tempFileName"].asString());

    ASSERT_TRUE(ParseWith(p, Replace(body, "Events[0].UTCMS=250\r\n", "Events[0].Object.Image.Width=1920\r\n"), &e));
    EXPECT_EQ(450, e["best_shot"]["width"].asInt());
    EXPECT_EQ(0, e["best_shot"]["height"].asInt());
    EXPECT_FALSE(e["best_shot"].isMember("position"));
    EXPECT_NEAR(utils::GetLocalTimeInMs(), e["best_shot"]["ts"].asInt64(), 60000);
    EXPECT_FALSE(ParseWith(p, Replace(body, "52428800", "52428801"), &e));
    EXPECT_FALSE(ParseWith(p, Replace(body, "Events[0].Object.Image.Length=52428800\r\n", ""), &e));
    EXPECT_FALSE(ParseWith(p, Replace(body, "Class=FaceDetection", "Class=Other"), &e));
}

TEST(DahuaParsers, BodyTemperatureCases) {
    thermo_event::DahuaThermoEventParser p;
    const std::string body = Sample("dh_thermo.txt");
    EXPECT_TRUE(Claims(p, body));
    Json::Value e;
    ASSERT_TRUE(ParseWith(p, body, &e));
    ExpectCommon(e, "orv.vca.body_temp", "dahua");
    EXPECT_EQ("high", e["subtype"].asString());
    EXPECT_EQ("37", e["temp"].asString());
    EXPECT_EQ(2, e["body_count"].asInt());
    EXPECT_EQ(77, e["group_id"].asInt());
    EXPECT_EQ("3", e["speed"].asString());
    const Json::Value& shot = e["shots"][0];
    EXPECT_EQ("20231114T221320Z", shot["abs_time"].asString());
    Json::Value rect;
    rect = J(R"({"x": 234, "y": 263, "width": 468, "height": 263, "type": "human"})");
    EXPECT_EQ(rect, shot["rects"][0]);

    ASSERT_TRUE(ParseWith(p, Replace(body, "IsUnderTemp=false", "IsUnderTemp=true"), &e));
    EXPECT_EQ("low", e["subtype"].asString());
    ASSERT_TRUE(ParseWith(p, Replace(Replace(body, "HighTemp=98.6", "HighTemp=36.6"), "TempUnit=1", "TempUnit=0"), &e));
    EXPECT_EQ("36.6", e["temp"].asString());
    ASSERT_TRUE(ParseWith(p, "Events[0].EventBaseInfo.Code=AnatomyTempDetect\r\n", &e));
    EXPECT_EQ("normal", e["subtype"].asString());
    EXPECT_EQ("unknown", e["temp"].asString());
    EXPECT_EQ("19700101T000000Z", e["shots"][0]["abs_time"].asString());
    // Huge scene and box values are computed in 64 bits and clamped.
    ASSERT_TRUE(ParseWith(p, Replace(Replace(body, "Width=1920", "Width=2147483647"), "BoundingBox[2]=3000",
                                     "BoundingBox[2]=2147483647"),
                          &e));
    EXPECT_EQ(2147483647, e["shots"][0]["rects"][0]["width"].asInt());
}

// ---------------------------------------------------------------- factory and pictures

class FakeParser : public JsonEventBaseParser {
public:
    FakeParser(const char* marker, bool ok, const char* json) : marker_(marker), ok_(ok), json_(json) {}
    bool Parse(const char*, const char*, Json::Value& out) override {
        out = J(json_);
        return ok_;
    }
    bool IsAbleToParse(const char* b, const char* e) override { return std::string(b, e).find(marker_) != std::string::npos; }
    boost::shared_ptr<BaseJsonEvent> Create() override {
        return boost::shared_ptr<BaseJsonEvent>(new CustomJsonEvent<anpr_event::AnprEvent>);
    }
    std::string marker_;
    bool ok_;
    std::string json_;
};

boost::shared_ptr<BaseJsonEvent> Gen(JsonEventFactory& f, const std::string& body) {
    return f.GenerateEvent(body.data(), body.size());
}

TEST(AnalyticsFactory, GivenTwoParsers_WhenTheSecondWinsMore_ThenItIsTriedFirstAfter1024Matches) {
    JsonEventFactory f;
    EXPECT_FALSE(Gen(f, "AB"));
    auto a = boost::make_shared<FakeParser>("A", true, R"({"type": "a"})");
    auto b = boost::make_shared<FakeParser>("B", true, R"({"type": "b"})");
    f.AddParser(a);
    f.AddParser(b);
    EXPECT_EQ("a", (*Gen(f, "AB")->GetJsonEvent())["type"].asString());
    for (int i = 0; i < 1023; ++i) ASSERT_TRUE(Gen(f, "B"));
    EXPECT_EQ("b", (*Gen(f, "AB")->GetJsonEvent())["type"].asString());
    EXPECT_FALSE(Gen(f, "C"));

    JsonEventFactory failing;
    auto broken = boost::make_shared<FakeParser>("X", false, "{}");
    failing.AddParser(broken);
    failing.AddParser(boost::make_shared<FakeParser>("X", true, "{}"));
    EXPECT_FALSE(Gen(failing, "X"));  // the later parser is not tried
    EXPECT_EQ(1u, failing.Parsers().front().matches);
}

TEST(AnalyticsPictures, Cases) {
    const std::string jpeg = "\xff\xd8picture\xff\xd9";
    struct Case {
        const char* json;
        std::vector<std::string> names;  // offered in order
        std::vector<bool> placed;
        bool complete;
        const char* check;  // expected "shots" (or "best_shot") after the pictures
    } cases[] = {
        {R"({"shots": [{"tempFileName": "Picture.jpeg"}]})", {"Picture.jpeg"}, {true}, true,
         R"([{"data": "/9hwaWN0dXJl/9k="}])"},
        {R"({"type": "x"})", {"a"}, {false}, true, "null"},
        {R"({"shots": [{"image": "http://x"}]})", {"any"}, {false}, true, R"([{"image": "http://x"}])"},
        {R"({"shots": [{"tempFileName": "a"}, {"tempFileName": "b"}]})", {"b", "a"}, {true, true}, true,
         R"([{"data": "/9hwaWN0dXJl/9k="}, {"data": "/9hwaWN0dXJl/9k="}])"},
        {R"({"shots": [{"tempFileName": "a"}, {"tempFileName": "b"}]})", {"c", "a"}, {false, true}, false,
         R"([{"data": "/9hwaWN0dXJl/9k="}, {"tempFileName": "b"}])"},
        {R"({"shots": [7, {"tempFileName": "a"}]})", {"a"}, {true}, true, R"([7, {"data": "/9hwaWN0dXJl/9k="}])"},
    };
    for (const Case& c : cases) {
        CustomJsonEvent<anpr_event::AnprEvent> ev;
        EXPECT_FALSE(ev.AddPicture("a", jpeg.data(), jpeg.size()));  // before the event
        Json::Value v;
        v = J(c.json);
        ASSERT_TRUE(ev.SetJsonEvent(&v));
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(c.placed[i], ev.AddPicture(c.names[i], jpeg.data(), jpeg.size())) << c.json << " " << c.names[i];
        EXPECT_EQ(c.complete, ev.IsComplete()) << c.json;
        Json::Value want;
        want = J(c.check);
        EXPECT_EQ(want, (*ev.GetJsonEvent())["shots"]) << c.json;
    }

    CustomJsonEvent<facedetection_event::FacedetectionEvent> face;
    Json::Value v;
    v = J(R"({"best_shot": {"tempFileName": "x", "data_length": 0}})");
    face.SetJsonEvent(&v);
    EXPECT_FALSE(face.AddPicture("y", jpeg.data(), jpeg.size()));
    EXPECT_FALSE(face.IsComplete());
    EXPECT_TRUE(face.AddPicture("x", jpeg.data(), jpeg.size()));
    EXPECT_TRUE(face.IsComplete());
    EXPECT_FALSE((*face.GetJsonEvent())["best_shot"].isMember("data_length"));
    face.Clear();
    EXPECT_EQ(0, face.GetState());
    EXPECT_FALSE(face.AddPicture("x", jpeg.data(), jpeg.size()));
}

TEST(AnalyticsPictures, GivenOversizedLists_ThenAnEventHoldsAtMostEightShotsAndEightMiB) {
    CustomJsonEvent<anpr_event::AnprEvent> ev;
    Json::Value v;
    for (int i = 0; i < 20; ++i) v["shots"][i]["tempFileName"] = "p";
    ASSERT_TRUE(ev.SetJsonEvent(&v));
    EXPECT_EQ(8u, ev.GetPictureCount());
    const std::string big(3 * 1024 * 1024, 'x');  // 4 MiB of Base64 each
    EXPECT_TRUE(ev.AddPicture("p", big.data(), big.size()));
    EXPECT_TRUE(ev.AddPicture("p", big.data(), big.size()));
    EXPECT_FALSE(ev.AddPicture("p", big.data(), big.size()));  // would pass 8 MiB: counted, not placed
    for (int i = 0; i < 5; ++i) ev.AddPicture("p", "j", 1);
    EXPECT_TRUE(ev.IsComplete());
}

TEST(AnalyticsReaders, GetOptTypeAndToString) {
    boost::property_tree::ptree t;
    t.put("a", "12");
    t.put("b", " 12 ");
    t.put("c", "12abc");
    t.put("d", "1.5");
    t.put("t", "true");
    t.put("one", "1");
    t.put("y", "yes");
    const boost::optional<const boost::property_tree::ptree&> n(t);
    int i = -1;
    EXPECT_TRUE(GetOptType(n, "a", i) && i == 12);
    EXPECT_TRUE(GetOptType(n, "b", i) && i == 12);
    EXPECT_FALSE(GetOptType(n, "c", i));
    EXPECT_FALSE(GetOptType(n, "d", i));
    EXPECT_FALSE(GetOptType(n, "missing", i));
    EXPECT_FALSE(GetOptType(boost::optional<const boost::property_tree::ptree&>(), "a", i));
    bool flag = false;
    EXPECT_TRUE(GetOptType(n, "t", flag) && flag);
    flag = false;
    EXPECT_TRUE(GetOptType(n, "one", flag) && flag);
    EXPECT_FALSE(GetOptType(n, "y", flag));
    EXPECT_EQ("37", ToString<double>(37.0));
    EXPECT_EQ("36.55", ToString<double>(36.55));
    EXPECT_EQ("36.5556", ToString<double>(36.55556));
    EXPECT_EQ("1e+06", ToString<double>(1000000.0));
}

}  // namespace analytics_parsers_test
