#include <gtest/gtest.h>
#include <json/writer.h>
#include <kvtest/http_devices.h>
#include <kvtest/log_capture.h>

#include "cc_cdi/query_cdi_service.h"
#include "cdi_test_util.h"

using cdi_test::Parse;

namespace {

void Register(cdi_test::Bench& bench, const std::string& scheme, const std::string& cdiUrl) {
    utils::PropertyMap reg;
    reg.SetValue("channels", cdi_test::CameraChannels(65536, "door"));
    reg.SetValue("deviceType", cc_cdi::kDeviceTypeCamera);
    reg.SetValue("schemes", scheme);
    reg.SetValue("cdiUrl", cdiUrl);
    reg.SetValue("factory", cc_cdi::ServiceFactory(&device_db::QueryCdiService));
    bench.bus->Post("orv.cdi.srv.reg", reg, utils::mbus::MsgParams());
}

Json::Value One(cdi_test::Bench& bench, const Json::Value& cmd) {
    const std::vector<Json::Value> r = bench.Send(cmd);
    return r.empty() ? Json::Value() : r[0];
}

Json::Value SendWhenServed(cdi_test::Bench& bench, const Json::Value& cmd) {
    Json::Value reply;
    kvtest::WaitUntil([&] {
        std::vector<Json::Value> r = bench.Send(cmd, 1, std::chrono::milliseconds(1000));
        if (r.empty()) return false;
        reply = r[0];
        // Until the service announced its commands, the manager answers
        // that nothing serves them.
        const Json::Value& a = reply["args"];
        return !a.isObject() || a["status"] != 404 ||
               a["reason"].asString().rfind("no device service serves", 0) != 0;
    }, std::chrono::seconds(30));
    return reply;
}

TEST(AcsService, GivenRegisteredTerminals_ThenRepliesCarryStatusAndDeleteAllNeedsAnOrigin) {
    cdi_test::Bench bench;
    kvtest::HttpDevice terminal(kvtest::HttpDevice::kHikvision, R"({"users": {"admin": "pw"}, "persons": 3})");
    Register(bench, "isapi_acs", terminal.BaseUrl("admin", "pw"));

    Json::Value put = Parse(R"({"cmd": "acs.person.put", "uid": "u1",
        "args": {"camera": 65536, "cam_id": 65536, "person_info": {"person_id": "42", "name": "Eve"}}})");
    EXPECT_EQ(Parse(R"({"cmd": "acs.person.put.reply", "uid": "u1", "args": {"cam_id": 65536, "status": 200,
        "result": {"person_id": "42", "device_specific_person_info": {"local_person_id": "42"}}}})"),
              SendWhenServed(bench, put));

    kvtest::LogCapture log({"cdi_acs"});
    Json::Value all = Parse(R"({"cmd": "acs.person.delete_all", "uid": "u2", "args": {"camera": 65536}})");
    Json::Value refused = One(bench, all);
    EXPECT_EQ(403, refused["args"]["status"].asInt());
    EXPECT_TRUE(terminal.LinesWith("UserInfoDetail").empty());
    all["origin"] = "http";
    EXPECT_EQ(200, One(bench, all)["args"]["status"].asInt());
    EXPECT_TRUE(log.Contains("acs.person.delete_all from http, target 65536, uid u2"));

    Json::Value bad = Parse(R"({"cmd": "acs.person.delete", "uid": "u3", "args": {"camera": 65536, "cam_id": "x"}})");
    Json::Value badReply = One(bench, bad);
    EXPECT_EQ(400, badReply["args"]["status"].asInt());
    EXPECT_EQ("acs.person.delete: \"cam_id\" must be a camera's id (a whole number)",
              badReply["args"]["reason"].asString());
    EXPECT_TRUE(badReply["args"]["reason_error"].isNull());
}

TEST(AcsService, GivenDahuaTerminalOrBadUrl_ThenRefusedOrNotMade) {
    cdi_test::Bench bench;
    kvtest::LogCapture log({"cdi_acs"});
    Register(bench, "dh_acs", "http://127.0.0.1:9/");
    Json::Value all = Parse(R"({"cmd": "acs.person.delete", "uid": "d", "args": {"camera": 65536, "person_id": "42"}})");
    Json::Value reply = SendWhenServed(bench, all);
    EXPECT_EQ("acs.person.delete.reply", reply["cmd"].asString());
    EXPECT_EQ(400, reply["args"]["status"].asInt());
    EXPECT_TRUE(log.Contains("ACS system not implemented for Dahua"));

    for (const char* url : {"", "http:///nohost", "not a url"}) {
        utils::PropertyMap reg;
        reg.SetValue("msgBus", bench.bus);
        reg.SetValue("cdiUrl", std::string(url));
        device_db::Error_t error = 0;
        EXPECT_FALSE(device_db::QueryHikvisionAcsCdiService(reg, &error)) << url;
        EXPECT_EQ(device_db::kDeviceConfigFailed, error);
        EXPECT_FALSE(device_db::QueryDahuaAnprCdiService(reg, &error)) << url;
        EXPECT_EQ(device_db::kDeviceConfigFailed, error);
    }
    for (const char* n : {"lua_module", "isapi_anpr", "dahua_anpr", "dh_anpr", "isapi_acs", "dahua_acs", "dh_acs"})
        EXPECT_NE(nullptr, device_db::impl::FactoryDatabase::Find(n)) << n;
}

}  // namespace
