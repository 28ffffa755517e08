#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <json/writer.h>
#include <kvtest/http_devices.h>
#include <kvtest/log_capture.h>

#include "cdi_services/cdi_acs.h"
#include "cdi_test_util.h"
#include "utils/outbound_address.h"

using cdi_test::Parse;

namespace {

const char* const kTerminal = R"({"users": {"admin": "s3cret"}, "persons": 25})";

// The file server of the pictures is on loopback, which a command's fetch
// may reach only when the server's setting allows it.
const bool kPicturesOnLoopback = (utils::SetOutboundAllowedNetworks({"127.0.0.1"}), true);

struct Terminal {
    explicit Terminal(const char* description = kTerminal) : device(kvtest::HttpDevice::kHikvision, description) {}
    cdi_acs::CloudRequest Request(const std::string& cmd, const std::string& argsJson) const {
        cdi_acs::CloudRequest r;
        r.cmd = cmd;
        r.cdiUrl = device.BaseUrl("admin", "s3cret");
        r.args = Parse(argsJson);
        return r;
    }
    // The JSON of every logged request to the path.
    std::vector<Json::Value> Requests(const std::string& path) const {
        std::vector<Json::Value> out;
        for (const std::string& line : device.LinesWith(path)) {
            Json::Value v = Parse(line);
            if (v.isMember("method") && !v.isMember("auth")) out.push_back(v);
        }
        return out;
    }
    kvtest::HttpDevice device;
    cdi_acs::HikvisionAcsExecutor executor{10};
};

TEST(AcsExecutor, GivenPersonWithoutPicture_WhenPut_ThenOneUserRecordWithTheDeviceFields) {
    Terminal t;
    Json::Value result;
    const int code = t.executor.Execute(
        t.Request("acs.person.put", R"({"person_info": {"person_id": 17, "name": "Ann", "group": "staff",
            "user_verify_mode": "card|face", "valid_time": [{"begin_time": "2024-01-01T00:00:00"}]}})"),
        result);
    ASSERT_EQ(200, code) << result;
    EXPECT_EQ("17", result["person_id"].asString());
    EXPECT_EQ("17", result["device_specific_person_info"]["local_person_id"].asString());
    const std::vector<Json::Value> records = t.Requests("UserInfo/Record");
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("POST", records[0]["method"].asString());
    const Json::Value& user = records[0]["json"]["UserInfo"];
    EXPECT_EQ(17, user["employeeNo"].asInt());
    EXPECT_EQ("staff", user["belongGroup"].asString());
    EXPECT_EQ("cardOrFace", user["userVerifyMode"].asString());
    EXPECT_EQ("2024-01-01T00:00:00", user["Valid"]["beginTime"].asString());
    EXPECT_FALSE(user["Valid"].isMember("endTime"));
    EXPECT_EQ("1", user["RightPlan"][0]["planTemplateNo"].asString());
    EXPECT_TRUE(t.Requests("FDLib").empty());

    // An update goes to the modify path; a mode in other letters is left out.
    result = Json::Value();
    ASSERT_EQ(200, t.executor.Execute(t.Request("acs.person.put", R"({"update_only": true,
        "person_info": {"person_id": "a1", "user_verify_mode": "CARD"}})"), result));
    const std::vector<Json::Value> modify = t.Requests("UserInfo/Modify");
    ASSERT_EQ(1u, modify.size());
    EXPECT_EQ("PUT", modify[0]["method"].asString());
    EXPECT_FALSE(modify[0]["json"]["UserInfo"].isMember("userVerifyMode"));
    EXPECT_EQ("2040-12-31T 23:59:59", modify[0]["json"]["UserInfo"]["Valid"]["endTime"].asString());
}

TEST(AcsExecutor, GivenFacePicture_ThenMultipartUploadAndRollBackWhenRefused) {
    Terminal t;
    kvtest::FileServer files;
    const std::string person = R"({"person_info": {"person_id": "p7", "name": "Bo", "image_list": [{"url": ")" +
                               files.Url("/jpeg/5000") + R"("}]}})";
    Json::Value result;
    ASSERT_EQ(200, t.executor.Execute(t.Request("acs.person.put", person), result)) << result;
    std::vector<Json::Value> faces = t.Requests("FaceDataRecord");
    ASSERT_EQ(1u, faces.size());
    EXPECT_EQ("p7", faces[0]["faceRecord"]["FPID"].asString());
    EXPECT_EQ("1", faces[0]["faceRecord"]["FDID"].asString());
    EXPECT_EQ("blackFD", faces[0]["faceRecord"]["faceLibType"].asString());
    EXPECT_EQ("FaceImage", faces[0]["parts"][1]["name"].asString());
    EXPECT_EQ(5000, faces[0]["parts"][1]["size"].asInt());

    // The terminal files the face under another person: the added one goes again.
    t.device.SetMode(R"({"faceFpid": "other"})");
    result = Json::Value();
    EXPECT_EQ(400, t.executor.Execute(t.Request("acs.person.put", person), result));
    EXPECT_EQ(200, result["http_code"].asInt());
    const std::vector<Json::Value> deletes = t.Requests("UserInfo/Delete?");
    ASSERT_EQ(1u, deletes.size());
    EXPECT_EQ("p7", deletes[0]["json"]["UserInfoDelCond"]["EmployeeNoList"][0]["employeeNo"].asString());
}

TEST(AcsExecutor, GivenBadPictureAddresses_ThenMisdirectedAndNothingSent) {
    Terminal t;
    kvtest::FileServer files;
    struct Case {
        std::string url;
        int httpCode;
    } cases[] = {
        {files.Url("/missing"), 404},
        {files.Url("/redirect"), 302},
        {files.Url("/jpeg/1048577"), 413},
        {files.Url("/len/300"), 415},
        {"file:///etc/passwd", 400},
        {"ftp://127.0.0.1/x.jpg", 400},
    };
    for (const Case& c : cases) {
        Json::Value result;
        EXPECT_EQ(421, t.executor.Execute(t.Request("acs.person.put", R"({"person_info": {"person_id": 1,
            "image_list": [{"url": ")" + c.url + R"("}]}})"), result)) << c.url;
        EXPECT_EQ(c.httpCode, result[0]["http_code"].asInt()) << c.url << " " << result;
    }
    EXPECT_TRUE(t.Requests("ISAPI/").empty());
    Json::Value result;
    EXPECT_EQ(400, t.executor.Execute(t.Request("ACS.person.put", R"({})"), result));
    EXPECT_TRUE(result.isNull());
    EXPECT_EQ(400, t.executor.Execute(t.Request("acs.person.put", R"({"person_info": 5})"), result));
    EXPECT_TRUE(result.isMember("exception"));
}

// The picture's address is the command's: the server's neighbourhood is out
// of its reach, while the terminal (configured, on loopback here) is not.
TEST(AcsExecutor, GivenALoopbackPictureAddress_ThenNothingIsFetchedAndTheTerminalStillServes) {
    ASSERT_TRUE(kPicturesOnLoopback);
    Terminal t;
    kvtest::FileServer files;
    utils::SetOutboundAllowedNetworks({});
    const std::string port = std::to_string(files.port());
    for (const char* host : {"127.0.0.1", "localhost", "2130706433"}) {
        Json::Value result;
        EXPECT_EQ(421, t.executor.Execute(t.Request("acs.person.put", R"({"person_info": {"person_id": 1,
            "image_list": [{"url": "http://)" + std::string(host) + ":" + port + R"(/jpeg/5000"}]}})"), result))
            << host;
        EXPECT_EQ(-1, result[0]["http_code"].asInt()) << host << " " << result;
    }
    EXPECT_TRUE(files.LogLines().empty());
    EXPECT_TRUE(t.Requests("ISAPI/").empty());
    Json::Value result;
    EXPECT_EQ(200, t.executor.Execute(t.Request("acs.person.put", R"({"person_info": {"person_id": 2}})"), result))
        << result;
    utils::SetOutboundAllowedNetworks({"127.0.0.1"});
}

TEST(AcsExecutor, GivenTwentyFivePersons_WhenDeletedByList_ThenThreePagesOneSearchIdAndProgressPolls) {
    Terminal t;
    t.device.SetMode(R"({"deleteModes": "byEmployeeNo", "processingPolls": 2})");
    Json::Value result;
    ASSERT_EQ(200, t.executor.Execute(t.Request("acs.person.delete_all", "{}"), result)) << result;
    EXPECT_TRUE(result.isNull());
    const std::vector<Json::Value> pages = t.Requests("UserInfo/Search");
    ASSERT_EQ(3u, pages.size());
    const std::string id = pages[0]["json"]["UserInfoSearchCond"]["searchID"].asString();
    EXPECT_EQ(36u, id.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(id, pages[i]["json"]["UserInfoSearchCond"]["searchID"].asString());
        EXPECT_EQ(static_cast<int>(i) * 10, pages[i]["json"]["UserInfoSearchCond"]["searchResultPosition"].asInt());
    }
    const std::vector<Json::Value> del = t.Requests("UserInfoDetail/Delete?");
    ASSERT_EQ(1u, del.size());
    EXPECT_EQ(25u, del[0]["json"]["UserInfoDetail"]["EmployeeNoList"].size());
    EXPECT_EQ("25", del[0]["json"]["UserInfoDetail"]["EmployeeNoList"][24]["employeeNo"].asString());
    EXPECT_EQ(3u, t.Requests("DeleteProcess").size());
}

TEST(AcsExecutor, GivenDeleteAllAnswers_ThenCodesFollowTheDevice) {
    struct Case {
        const char* mode;
        int code;
        const char* comment;
    } cases[] = {
        {R"({"deleteModes": "byEmployeeNo,all"})", 200, ""},
        {R"({"deleteModes": " all"})", 400, "Unsupported delete methods"},
        {R"({"deleteModes": "byEmployeeNo", "refuse": {"UserInfo/Search": 500}})", 400,
         "Employee search fail, for delete all by employeeNo"},
        {R"({"deleteModes": "all", "deleteStatus": "failed"})", 400, ""},
        {R"({"deleteModes": "byEmployeeNo", "stallSearch": true})", 400,
         "Employee search fail, for delete all by employeeNo"},
        {R"({"deleteModes": "all", "refuse": {"UserInfoDetail/Delete?": 403}})", 400, ""},
        {R"({"badJson": ["capabilities"]})", 400, ""},
    };
    for (const Case& c : cases) {
        Terminal t;
        t.device.SetMode(c.mode);
        Json::Value result;
        EXPECT_EQ(c.code, t.executor.Execute(t.Request("acs.person.delete_all", "{}"), result)) << c.mode << result;
        if (*c.comment) {
            EXPECT_EQ(c.comment, result["error_comment"].asString()) << c.mode;
        }
        if (std::string(c.mode).find("403") != std::string::npos) {  // a refused delete is not polled
            EXPECT_TRUE(t.Requests("DeleteProcess").empty());
        }
        if (std::string(c.mode).find("stall") != std::string::npos) {  // a page that adds nothing ends it
            EXPECT_EQ(1u, t.Requests("UserInfo/Search").size());
        }
    }
}

TEST(AcsExecutor, GivenSlowDeleteProgress_WhenCancelled_ThenTheCommandEndsAtOnce) {
    kvtest::HttpDevice device(kvtest::HttpDevice::kHikvision, kTerminal);
    device.SetMode(R"({"deleteModes": "all", "processingPolls": 100})");
    auto executor = std::make_shared<cdi_acs::HikvisionAcsExecutor>(600000);
    cdi_acs::CloudRequest r;
    r.cmd = "acs.person.delete_all";
    r.cdiUrl = device.BaseUrl("admin", "s3cret");
    auto done = std::async(std::launch::async, [&] {
        Json::Value result;
        return executor->Execute(r, result);
    });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !device.LinesWith("progress answered").empty(); }));
    executor->Cancel();
    ASSERT_EQ(std::future_status::ready, done.wait_for(kvtest::Scaled(std::chrono::seconds(5))));
    // Accepted unless the stop caught the answer still on its way.
    const int code = done.get();
    EXPECT_TRUE(code == 200 || code == 400) << code;
    EXPECT_EQ(1u, device.LinesWith("progress answered").size());
}

TEST(AcsExecutor, IsapiAnswerChecks) {
    struct Case {
        const char* type;
        const char* body;
        bool strict;
        bool accepted;
        bool json;
    } cases[] = {
        {"application/json", "{}", false, true, false},
        {"application/json", "{}", true, false, false},
        {"application/json; charset=UTF-8", "{}", false, false, false},
        {"application/json", R"({"statusCode":1,"statusString":"ok","subStatusCode":"OK"})", true, true, true},
        {"application/json", R"({"statusCode":1,"statusString":"OK","subStatusCode":"busy"})", true, false, true},
        {"application/json", R"({"statusCode":"x","statusString":"OK","subStatusCode":"ok"})", true, false, true},
        {"application/json", R"({"statusCode":1,"statusString":[1],"subStatusCode":"ok"})", true, false, true},
        {"application/json", "[1,2]", true, false, true},
        {"application/json", "<xml/>", true, false, false},
        {"text/plain", "{}", false, false, false},
    };
    for (const Case& c : cases) {
        utils::HttpResponse header;
        header.Options()->AddValue("Content-Type", c.type);
        std::string body = c.body;
        Json::Value record;
        EXPECT_EQ(c.accepted, cdi_acs::isapi::CheckResponceContent(header, body, c.strict, record)) << c.body;
        EXPECT_EQ(c.json, record.isMember("http_response_json_content")) << c.body;
        EXPECT_EQ(!c.accepted && !c.json, record.isMember("http_response_content")) << c.body;
    }
}

}  // namespace
