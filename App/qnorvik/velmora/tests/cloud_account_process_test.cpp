// koravel-server and the cloud account, tried as a user would against the
// stand-in cloud over https: attach by e-mail, token and serial number,
// restore of a kept configuration, personalization by a QR code a camera
// shows, and the configuration copy each start sends.
#include <sys/stat.h>

#include <chrono>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <kvtest/cloud_rest.h>
#include <kvtest/kvtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace {

// A server that ends on SIGTERM ends in well under a second alone; on a
// machine running many tests at once it has taken more than five.
const std::chrono::seconds kAccountStopBudget(30);

const char* const kAccountCloud = R"({
  "accounts": [{"login": "owner@example.com", "password": "Acc0unt-pass"}],
  "tokens": {"tok-cli": "owner@example.com", "tok-qr": "owner@example.com"},
  "devices": {"SN-0042": "owner@example.com"},
  "servers": [{"uin": 501, "password": "p501", "name": "Office", "owner": "owner@example.com", "id": "s501"},
              {"uin": 502, "password": "p502", "name": "Office 2", "owner": "owner@example.com", "id": "s502"}],
  "configurations": [
    {"uin": 501, "format": "json", "last_modified": 1,
     "content": "{\"cameras\": [{\"id\": 7, \"name\": \"Gate\"}], \"account\": {\"uin\": 501, \"password\": \"leak\"}}"},
    {"uin": 502, "format": "json", "last_modified": 1, "content": "{\"cameras\": []}"}]
})";

Json::Value Doc(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

class CloudAccountProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(dir.file("data").c_str(), 0700);
        ::mkdir(dir.file("run").c_str(), 0700);
        cloud.reset(new kvtest::CloudRestPeer(kAccountCloud));
    }
    // trustCloud: the process trusts the stand-in cloud's CA (from its
    // environment); without it the process knows only the system's CAs.
    std::vector<std::string> Command(const std::vector<std::string>& args, bool trustCloud = true) {
        std::vector<std::string> argv = {"/usr/bin/env", "-u", "KORAVEL_OPENSSL_CA_FILE", "-u",
                                         "KORAVEL_OPENSSL_CA_PATH", "XDG_DATA_HOME=" + dir.file("data"),
                                         "XDG_RUNTIME_DIR=" + dir.file("run")};
        if (trustCloud) argv.push_back("KORAVEL_OPENSSL_CA_FILE=" + cloud->CaFile());
        argv.push_back(KORAVEL_SERVER_BIN);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    int Run(const std::vector<std::string>& args, std::string* output = nullptr) {
        return kvtest::Run(Command(args), output);
    }
    std::string Config(const std::string& json) {
        const std::string path = dir.file("camcored.config");
        kvtest::WriteFile(path, json);
        ::chmod(path.c_str(), 0600);
        return path;
    }
    static mode_t Mode(const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
    kvtest::TempDir dir;
    std::unique_ptr<kvtest::CloudRestPeer> cloud;
};

TEST_F(CloudAccountProcessTest, AttachByEmailTokenAndSerialNumber) {
    const std::string config = Config(R"({"cameras": [{"id": 1, "name": "Porch"}]})");
    std::string out;
    ASSERT_EQ(0, Run({"--attach", "--email", "owner@example.com", "--server-name", "Shop", "-c", config,
                      "--koravel-api-url", cloud->BaseUrl()},
                     &out))
        << out;
    Json::Value doc = Doc(kvtest::ReadFile(config));
    EXPECT_EQ("Shop", doc["account"]["serverName"].asString());
    EXPECT_EQ("owner@example.com", doc["account"]["email"].asString());
    EXPECT_GT(doc["account"]["uin"].asInt64(), 502);
    EXPECT_EQ("Porch", doc["cameras"][0]["name"].asString());
    EXPECT_EQ(0600u, Mode(config));
    EXPECT_EQ(std::string::npos, out.find(doc["account"]["password"].asString()));

    // A token from a file; the server name taken: nothing changes.
    kvtest::WriteFile(dir.file("token"), "tok-cli\n");
    const std::string before = kvtest::ReadFile(config);
    Config(R"({})");
    ASSERT_EQ(0, Run({"--attach", "--token-file", dir.file("token"), "-c", config, "--koravel-api-url",
                      cloud->BaseUrl()},
                     &out))
        << out;
    EXPECT_GT(Doc(kvtest::ReadFile(config))["account"]["uin"].asInt64(), 502);
    kvtest::WriteFile(config, before);
    EXPECT_EQ(2, Run({"--attach", "--email", "owner@example.com", "--server-name", "Shop", "-c", config,
                      "--koravel-api-url", cloud->BaseUrl()},
                     &out));
    EXPECT_EQ(before, kvtest::ReadFile(config));
    // A failed attach says why; it ended without a word.
    EXPECT_NE(std::string::npos, out.find("attach failed with status 2: the cloud refused")) << out;

    // The box's serial number, bound to the account; two 503s ridden out.
    Config(R"({})");
    cloud->AddFaults(R"({"POST public/roster": [{"status": 503}, {"status": 503}]})");
    ASSERT_EQ(0, Run({"--attach", "--serial-number", "SN-0042", "-c", config, "--koravel-api-url", cloud->BaseUrl(),
                      "--retry-timeout", "1"},
                     &out))
        << out;
    EXPECT_GT(Doc(kvtest::ReadFile(config))["account"]["uin"].asInt64(), 502);
    // An address that is not https is refused before anything is sent.
    EXPECT_EQ(6, Run({"--attach", "--email", "owner@example.com", "--server-name", "X", "-c", config,
                      "--koravel-api-url", "http://api.example.net"},
                     &out));
    EXPECT_NE(std::string::npos, out.find("attach failed with status 6: it could not be made")) << out;
    // Nothing listens there.
    EXPECT_EQ(3, Run({"--attach", "--email", "owner@example.com", "--server-name", "X", "-c", config,
                      "--koravel-api-url", "https://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort())},
                     &out));
    EXPECT_NE(std::string::npos, out.find("attach failed with status 3: the cloud could not be reached")) << out;
}

TEST_F(CloudAccountProcessTest, RestoreSectionsAndRefuseAmbiguousNames) {
    const std::string config = Config(R"({"account": {"uin": 9, "password": "mine"}, "network": {}})");
    kvtest::WriteFile(dir.file("pw"), "Acc0unt-pass");
    std::string out;
    ASSERT_EQ(0, Run({"--restore-config", "--email", "owner@example.com", "--password-file", dir.file("pw"),
                      "--server-name", "Office", "--config-sections", "cameras|account|nosuch", "-c", config,
                      "--koravel-api-url", cloud->BaseUrl()},
                     &out))
        << out;
    EXPECT_NE(std::string::npos, out.find("Warning: section \"nosuch\" was not restored"));
    const Json::Value doc = Doc(kvtest::ReadFile(config));
    EXPECT_EQ("Gate", doc["cameras"][0]["name"].asString());
    EXPECT_EQ(501, doc["account"]["uin"].asInt());
    EXPECT_EQ("mine", doc["account"]["password"].asString());  // never taken from the cloud
    EXPECT_EQ(0600u, Mode(config));

    const std::string restored = kvtest::ReadFile(config);
    EXPECT_EQ(4, Run({"--restore-config", "--email", "owner@example.com", "--password-file", dir.file("pw"),
                      "--server-name", "Offi", "--config-sections", "*", "-c", config, "--koravel-api-url",
                      cloud->BaseUrl()},
                     &out));
    EXPECT_NE(std::string::npos, out.find("multiple server configurations match"));
    EXPECT_EQ(restored, kvtest::ReadFile(config));
    // Wrong credentials: the API's refusal is the exit status, the file stays.
    kvtest::WriteFile(dir.file("bad"), "wrong");
    EXPECT_EQ(5, Run({"--restore-config", "--email", "owner@example.com", "--password-file", dir.file("bad"),
                      "--server-name", "Office", "--config-sections", "*", "-c", config, "--koravel-api-url",
                      cloud->BaseUrl()},
                     &out));
    EXPECT_EQ(restored, kvtest::ReadFile(config));
}

TEST_F(CloudAccountProcessTest, InteractiveRestoreDoesNotEchoThePassword) {
    const std::string pexpect = kvtest::DebianPython();
    kvtest::WriteFile(dir.file("drive.py"), R"(
import sys, pexpect
child = pexpect.spawn(sys.argv[1], sys.argv[2:], encoding="utf-8", timeout=30)
child.expect("Enter Koravel account password")
child.sendline("Acc0unt-pass")
child.expect("To restore a cloud config enter its name")
child.sendline("Office 2")
child.expect("Enter names of config sections")
child.sendline("cameras")
child.expect(pexpect.EOF)
child.close()
print(child.before)
sys.exit(child.exitstatus)
)");
    std::string probe;
    ASSERT_EQ(0, kvtest::Run({pexpect, "-c", "import pexpect"}, &probe)) << "python3-pexpect is needed: " << probe;
    const std::string config = Config(R"({"cameras": [{"id": 1}]})");
    std::vector<std::string> argv = Command({"--restore-config-interactive", "--email", "owner@example.com", "-c",
                                             config, "--koravel-api-url", cloud->BaseUrl()});
    argv.insert(argv.begin(), {pexpect, dir.file("drive.py")});
    std::string out;
    ASSERT_EQ(0, kvtest::Run(argv, &out)) << out;
    EXPECT_EQ(std::string::npos, out.find("Acc0unt-pass"));
    EXPECT_NE(std::string::npos, out.find("Interactive config restoration finished successfully."));
    EXPECT_TRUE(Doc(kvtest::ReadFile(config))["cameras"].empty());
}

std::string QrPicture(const std::string& text) {
    cv::Ptr<cv::QRCodeEncoder> encoder = cv::QRCodeEncoder::create();
    cv::Mat code, big, framed;
    encoder->encode(text, code);
    cv::resize(code, big, cv::Size(), 8, 8, cv::INTER_NEAREST);
    cv::copyMakeBorder(big, framed, 40, 40, 40, 40, cv::BORDER_CONSTANT, cv::Scalar(255));
    return kvtest::EncodeGreyPicture(std::vector<unsigned char>(framed.datastart, framed.dataend), framed.cols,
                                     framed.rows, ".png");
}

TEST_F(CloudAccountProcessTest, PersonalizationByQrCodeThenStartAndConfigurationCopy) {
    // The camera's snapshot shows the QR code; the script turns it into a token.
    kvtest::TempDir web;
    kvtest::WriteFile(web.file("snapshot.png"), QrPicture("QR:tok-qr"));
    const int webPort = kvtest::FreeTcpPort();
    kvtest::Process camera({kvtest::DebianPython(), "-m", "http.server", std::to_string(webPort), "--bind",
                            "127.0.0.1", "--directory", web.path()});
    ASSERT_TRUE(kvtest::WaitForServerPort(camera, webPort));
    kvtest::WriteFile(dir.file("attach.lua"), R"(
function cc_attach_handle_qrcode(code)
  if string.sub(code, 1, 3) == "QR:" then return true, string.sub(code, 4) end
  return false
end
)");
    const std::string log = dir.file("server.txt");
    const std::string config = Config(R"({
  "localView": {"useLocalView": false, "password": "local-secret"},
  "system": {"cloudConfig": true, "removeServerCmd": "rm -rf /"},
  "network": {"koravelApiUrl": ")" + cloud->BaseUrl() + R"("},
  "cameras": [],
  "logs": {"profile": {"rules": [{"level": "info", "out": [{"file": ")" + log + R"("}]}]}},
  "personalization": {"deviceId": "box-unbound",
                      "processor": {"type": "lua", "path": ")" + dir.file("attach.lua") + R"("},
                      "qrcode": {"snapshotUrl": "http://127.0.0.1:)" + std::to_string(webPort) + R"(/snapshot.png"},
                      "saveToFile": {}}
})");
    kvtest::Process server(Command({"-c", config}), dir.file("server.log"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(log).find("Video server is started.") != std::string::npos; },
                                  std::chrono::seconds(60)))
        << kvtest::ReadFile(dir.file("server.log")) << kvtest::ReadFile(log);
    const Json::Value saved = Doc(kvtest::ReadFile(config));
    const int64_t uin = saved["account"]["uin"].asInt64();
    EXPECT_GT(uin, 502);
    EXPECT_EQ(0600u, Mode(config));
    // The copy reaches the cloud without what stays on the box.
    std::string content;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        const Json::Value state = Doc(cloud->State());
        for (const Json::Value& c : state["configurations"])
            if (c["uin"].asInt64() == uin) content = c["content"].asString();
        return !content.empty();
    }, std::chrono::seconds(20))) << kvtest::ReadFile(log);
    const Json::Value copy = Doc(content);
    EXPECT_EQ(uin, copy["account"]["uin"].asInt64());
    EXPECT_FALSE(copy["account"].isMember("password"));
    EXPECT_FALSE(copy["localView"].isMember("password"));
    EXPECT_FALSE(copy["system"].isMember("removeServerCmd"));
    EXPECT_EQ(std::string::npos, kvtest::ReadFile(log).find("tok-qr"));
    EXPECT_EQ(std::string::npos, kvtest::ReadFile(log).find(saved["account"]["password"].asString()));
    EXPECT_EQ(0, server.Stop(15, kAccountStopBudget)) << kvtest::ReadFile(log);
}

TEST_F(CloudAccountProcessTest, ScriptAttachGivesTheAccountAndWritesNoFile) {
    kvtest::WriteFile(dir.file("active.lua"), R"(
function before_start()
  local code, cfg = cc.attach({email = "owner@example.com", serverName = "ScriptBox", apiUrl = ")" +
                                                  cloud->BaseUrl() + R"("}, {cameras = {}})
  ko.log("script attach: " .. tostring(code) .. " uin " .. tostring(cfg.account.uin) .. " name " ..
         tostring(cfg.account.serverName))
end
)");
    const std::string log = dir.file("server.txt");
    const std::string config = Config(R"({"localView": {"useLocalView": false},
  "logs": {"profile": {"rules": [{"level": "info", "out": [{"file": ")" + log + R"("}]}]}}})");
    const std::string before = kvtest::ReadFile(config);
    kvtest::Process server(Command({"-c", config, "--active-config", dir.file("active.lua")}), dir.file("server.log"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(log).find("script attach: ") != std::string::npos; },
                                  std::chrono::seconds(30)))
        << kvtest::ReadFile(dir.file("server.log")) << kvtest::ReadFile(log);
    const std::string text = kvtest::ReadFile(log);
    EXPECT_NE(std::string::npos, text.find("script attach: 0 uin 1001 name ScriptBox")) << text;
    EXPECT_EQ(0, server.Stop(15, kAccountStopBudget));
    EXPECT_EQ(before, kvtest::ReadFile(config));
}

// A script's attach takes the certificate options of the configuration it
// passes for that request alone: the process's trust is the same after it.
TEST_F(CloudAccountProcessTest, ScriptAttachTrustsItsConfigurationsCaForThatRequestOnly) {
    const std::string api = cloud->BaseUrl();
    kvtest::WriteFile(dir.file("active.lua"), R"(
function before_start()
  local function attach(name, cfg)
    local code = cc.attach({email = "owner@example.com", serverName = name, apiUrl = ")" + api + R"("}, cfg)
    ko.log("script attach " .. name .. ": " .. tostring(code))
  end
  attach("Untrusted1", {cameras = {}})
  attach("Trusted", {cameras = {}, system = {certFile = ")" + cloud->CaFile() + R"("}})
  attach("Untrusted2", {cameras = {}})
end
)");
    const std::string log = dir.file("server.txt");
    const std::string config = Config(R"({"localView": {"useLocalView": false},
  "logs": {"profile": {"rules": [{"level": "info", "out": [{"file": ")" + log + R"("}]}]}}})");
    kvtest::Process server(Command({"-c", config, "--active-config", dir.file("active.lua")}, false),
                           dir.file("server.log"));
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return kvtest::ReadFile(log).find("script attach Untrusted2: ") != std::string::npos; },
        std::chrono::seconds(60)))
        << kvtest::ReadFile(dir.file("server.log")) << kvtest::ReadFile(log);
    const std::string text = kvtest::ReadFile(log);
    EXPECT_NE(std::string::npos, text.find("script attach Trusted: 0")) << text;
    EXPECT_EQ(std::string::npos, text.find("script attach Untrusted1: 0")) << text;
    EXPECT_EQ(std::string::npos, text.find("script attach Untrusted2: 0")) << text;
    // Only the trusted request reached the cloud.
    size_t rosters = 0;
    for (const std::string& r : cloud->Requests()) rosters += r.find("public/roster") != std::string::npos;
    EXPECT_EQ(1u, rosters);
    EXPECT_EQ(0, server.Stop(15, kAccountStopBudget));
}

}  // namespace
