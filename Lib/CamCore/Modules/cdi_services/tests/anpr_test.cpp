#include <chrono>
#include <future>

#include <gtest/gtest.h>
#include <json/writer.h>
#include <kvtest/http_devices.h>
#include <kvtest/log_capture.h>

#include "cdi_services/cdi_anpr.h"
#include "cdi_test_util.h"
#include "utils/outbound_address.h"

using cdi_test::Parse;

namespace {

const char* const kCamera = R"({"users": {"admin": "pl4tes"}})";

// The file server of the lists is on loopback, which a command's fetch may
// reach only when the server's setting allows it.
const bool kListsOnLoopback = (utils::SetOutboundAllowedNetworks({"127.0.0.1"}), true);

cdi_anpr_list::CloudRequest Put(const kvtest::HttpDevice& camera, const std::string& listUrl,
                                const std::string& listId = "TrafficBlackList") {
    cdi_anpr_list::CloudRequest r;
    r.cdiUrl = camera.BaseUrl("admin", "pl4tes");
    r.listUrl = listUrl;
    r.listId = listId;
    return r;
}

// What the file server sent for the path, and what the camera took. The
// file server logs a body once it has sent it whole, which may come after
// the camera has read it and answered: its line is waited for.
std::string SentSha(const kvtest::FileServer& files, const std::string& path) {
    std::string sha;
    kvtest::WaitUntil([&] {
        for (const std::string& line : files.LogLines()) {
            const Json::Value v = Parse(line);
            if (v["path"].asString() == path) sha = v["sha256"].asString();
        }
        return !sha.empty();
    });
    return sha;
}

Json::Value Imported(const kvtest::HttpDevice& camera) {
    for (const std::string& line : camera.LogLines()) {
        const Json::Value v = Parse(line);
        if (v.isMember("sha256")) return v;
    }
    return Json::Value();
}

TEST(AnprList, GivenListWithLengthOrChunked_WhenPut_ThenTheCameraGetsItByteForByte) {
    kvtest::FileServer files;
    struct Case {
        kvtest::HttpDevice::Vendor vendor;
        const char* path;
        bool chunked;
        const char* importPath;
    } cases[] = {
        {kvtest::HttpDevice::kHikvision, "/len/300001", false, "/ISAPI/Traffic/channels/1/licensePlateAuditData"},
        {kvtest::HttpDevice::kHikvision, "/chunked/200000", true, "/ISAPI/Traffic/channels/1/licensePlateAuditData"},
        {kvtest::HttpDevice::kDahua, "/len/1000",  false,
         "/cgi-bin/trafficRecord.cgi?action=uploadFile&format=CSV&code=utf-8&Type=TrafficBlackList"},
    };
    for (const Case& c : cases) {
        kvtest::HttpDevice camera(c.vendor, kCamera);
        std::unique_ptr<cdi_anpr_list::BaseAnprListExecutor> executor;
        if (c.vendor == kvtest::HttpDevice::kHikvision)
            executor.reset(new cdi_anpr_list::HikvisionAnprListExecutor());
        else
            executor.reset(new cdi_anpr_list::DahuaAnprListExecutor());
        EXPECT_EQ(200, executor->Execute(Put(camera, files.Url(c.path)))) << c.path;
        const Json::Value got = Imported(camera);
        EXPECT_EQ(c.importPath, got["path"].asString());
        EXPECT_EQ(c.vendor == kvtest::HttpDevice::kHikvision ? "PUT" : "POST", got["method"].asString());
        EXPECT_EQ(SentSha(files, c.path), got["sha256"].asString()) << c.path;
        EXPECT_FALSE(got["sha256"].asString().empty());
        EXPECT_EQ(c.chunked, got["chunked"].asBool()) << c.path;
    }
}

TEST(AnprList, GivenSlowList_ThenTheCameraReceivesBytesBeforeTheDownloadEnds) {
    kvtest::FileServer files;
    kvtest::HttpDevice camera(kvtest::HttpDevice::kHikvision, kCamera);
    cdi_anpr_list::HikvisionAnprListExecutor executor;
    auto done = std::async(std::launch::async, [&] { return executor.Execute(Put(camera, files.Url("/hold/400000"))); });
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !camera.LinesWith("first_bytes").empty(); }));
    EXPECT_EQ(std::future_status::timeout, done.wait_for(std::chrono::milliseconds(0)));
    files.Release();
    EXPECT_EQ(200, done.get());
    EXPECT_EQ(SentSha(files, "/hold/400000"), Imported(camera)["sha256"].asString());
}

TEST(AnprList, GivenRefusalsAtEitherEnd_ThenTheStatusMapsAndNothingIsFollowed) {
    kvtest::FileServer files;
    struct Case {
        const char* mode;
        std::string url;
        const char* listId;
        int code;
    } cases[] = {
        {"{}", files.Url("/redirect"), "TrafficRedList", 400},
        {"{}", files.Url("/missing"), "TrafficRedList", 400},
        {"{}", "file:///etc/passwd", "TrafficRedList", 400},
        {"{}", files.Url("/len/10"), "trafficblacklist", 400},
        {R"({"status": 413})", files.Url("/len/10"), "TrafficRedList", 413},
        {R"({"status": 429})", files.Url("/len/10"), "TrafficRedList", 429},
        {R"({"status": 503})", files.Url("/len/10"), "TrafficRedList", 503},
        {R"({"status": 500})", files.Url("/len/10"), "TrafficRedList", 400},
        {R"({"answer": "Error"})", files.Url("/len/10"), "TrafficRedList", 400},
        {R"({"answer": ""})", files.Url("/len/10"), "TrafficRedList", 400},
    };
    for (const Case& c : cases) {
        kvtest::HttpDevice camera(kvtest::HttpDevice::kDahua, kCamera);
        camera.SetMode(c.mode);
        cdi_anpr_list::DahuaAnprListExecutor executor;
        kvtest::LogCapture log({"cdi_anpr_list"});
        EXPECT_EQ(c.code, executor.Execute(Put(camera, c.url, c.listId))) << c.mode << " " << c.url;
        if (std::string(c.mode).find("Error") != std::string::npos) {
            EXPECT_TRUE(log.Contains("Camera API Response: 'Error"));
        }
        if (c.url.find("/len/") == std::string::npos || std::string(c.listId) == "trafficblacklist") {
            EXPECT_TRUE(camera.LinesWith("uploadFile").empty()) << c.url;
        }
    }
}

TEST(AnprList, GivenLimits_ThenForeignHostsAndOversizedListsAreRefused) {
    kvtest::FileServer files;
    kvtest::HttpDevice camera(kvtest::HttpDevice::kHikvision, kCamera);
    cdi_anpr_list::ListLimits limits;
    limits.hosts = {"lists.example"};
    EXPECT_EQ(400, cdi_anpr_list::HikvisionAnprListExecutor(limits).Execute(Put(camera, files.Url("/len/10"))));
    limits.hosts = {"127.0.0.1"};
    limits.maxBytes = 100000;
    EXPECT_EQ(413, cdi_anpr_list::HikvisionAnprListExecutor(limits).Execute(Put(camera, files.Url("/len/100001"))));
    EXPECT_EQ(413, cdi_anpr_list::HikvisionAnprListExecutor(limits).Execute(Put(camera, files.Url("/chunked/300000"))));
    EXPECT_EQ(200, cdi_anpr_list::HikvisionAnprListExecutor(limits).Execute(Put(camera, files.Url("/len/100000"))));
}

TEST(AnprList, ReplyFormsAndMappings) {
    EXPECT_EQ(413, cdi_anpr_list::HttpReturnToErrorCode(200, 413));
    EXPECT_EQ(400, cdi_anpr_list::HttpReturnToErrorCode(-1, 200));
    EXPECT_EQ(503, cdi_anpr_list::HttpReturnToErrorCode(503, 200));
    EXPECT_EQ(400, cdi_anpr_list::HttpReturnToErrorCode(200, 403));
    EXPECT_EQ(0, cdi_anpr_list::ProtocolToEnum("Dahua"));
    EXPECT_EQ(2, cdi_anpr_list::ProtocolToEnum("hikvision"));
    EXPECT_EQ(0, cdi_anpr_list::ListTypeToEnum(4));
    EXPECT_EQ("To many plates", cdi_anpr_list::DefaultErrMsg(413));

    const Json::Value noList = Parse(R"({"cmd": "anpr.list.put", "uid": "u1", "args": {"cam_id": 3}})");
    cdi_anpr_list::CloudRequest r;
    const int code = cdi_anpr_list::FillRequestFromJsonCmd(r, noList);
    Json::Value reply = cdi_anpr_list::MakeBaseReply(noList);
    cdi_anpr_list::SetReplyStatus(reply, code, std::string());
    EXPECT_EQ(Parse(R"({"cmd": "anpr.list.put.reply", "uid": "u1",
                        "args": {"cam_id": 3, "status": 400, "reason": "Bad request"}})"), reply);
    for (const char* bad : {R"([1])", R"({"args": {"list": {"url": {}}}})", R"({"args": {"cam_id": "x", "list": {}}})"}) {
        cdi_anpr_list::CloudRequest b;
        EXPECT_EQ(400, cdi_anpr_list::FillRequestFromJsonCmd(b, Parse(bad))) << bad;
    }
}

}  // namespace

namespace {

// The list's address is the command's: the server's neighbourhood is out of
// its reach by name or number, unless the server's setting allows it.
TEST(AnprList, GivenLoopbackListAddresses_ThenNothingIsFetchedUnlessTheSettingAllowsIt) {
    ASSERT_TRUE(kListsOnLoopback);
    kvtest::FileServer files;
    kvtest::HttpDevice camera(kvtest::HttpDevice::kHikvision, kCamera);
    const std::string port = std::to_string(files.port());
    utils::SetOutboundAllowedNetworks({});
    kvtest::LogCapture log;
    for (const char* host : {"127.0.0.1", "localhost", "0.0.0.0", "2130706433", "127.1"}) {
        cdi_anpr_list::HikvisionAnprListExecutor executor;
        EXPECT_EQ(400, executor.Execute(Put(camera, std::string("http://") + host + ":" + port + "/len/10"))) << host;
    }
    EXPECT_TRUE(files.LogLines().empty());
    EXPECT_TRUE(camera.LinesWith("licensePlateAuditData").empty());
    EXPECT_TRUE(log.Contains("anpr.list.put: 127.0.0.1 is refused")) << ::testing::PrintToString(log.Lines());
    utils::SetOutboundAllowedNetworks({"127.0.0.1"});
    EXPECT_EQ(200, cdi_anpr_list::HikvisionAnprListExecutor().Execute(Put(camera, files.Url("/len/10"))));
}

}  // namespace
