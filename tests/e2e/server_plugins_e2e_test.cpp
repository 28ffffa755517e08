// Server plug-ins and cloud commands as a new user meets them: the
// "json_cmd" plug-in on /plugin/json_cmd (PUT, GET "NOT_READY", GET the
// answer, the limit of pending requests, no way around the cloud-only
// commands), the system monitor's log line against ps and df, and the
// cloud's "file_proxy.request" and "http_proxy.request" over the cloud link
// (the relay mock on loopback) reassembled from their replies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>
#include <kvtest/relay_mock.h>
#include <kvtest/test_certs.h>

#include "cloud_packets.h"
#include "server_run.h"
#include "utils/base64.h"

using e2e::ParseJsonText;
using e2e::ServerRun;
using std::chrono::seconds;

namespace {

const std::chrono::seconds kStopBudget(30);

// curl's answer to one request of the method (the body).
std::string Curl(const std::string& method, const std::vector<std::string>& urls) {
    std::vector<std::string> argv{"curl", "-s", "-m", "20", "-X", method};
    for (const std::string& u : urls) argv.push_back(u);
    std::string out;
    kvtest::Run(argv, &out);
    return out;
}

std::string Escape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            char b[4];
            std::snprintf(b, sizeof(b), "%%%02X", c);
            out += b;
        }
    }
    return out;
}

std::string JsonParam(const Json::Value& v) { return "@json=" + Escape(Json::FastWriter().write(v)); }

// The plug-in's reply text of one route answer.
std::string Response(const std::string& body, bool* success = nullptr) {
    const Json::Value v = ParseJsonText(body);
    if (success) *success = v["args"]["success"].asBool();
    return v["args"]["response"].asString();
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(ServerPluginsEndToEnd, GivenTheJsonCmdPlugin_WhenCurlPutsAndGets_ThenAnswersComeOnceAndCloudCommandsAreRefused) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.UseFreePort();
    server.EditConfig([](Json::Value& c) { c["sysmonitor"]["log_interval"] = 5; });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    // A command that takes three seconds to answer: a device that takes the
    // connection and never speaks.
    const int silentPort = kvtest::FreeTcpPort();
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(silentPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    ASSERT_EQ(0, ::listen(silent, 16));
    Json::Value poll;
    poll["cmd"] = "device.details.poll";
    poll["uid"] = "p1";
    poll["args"]["host"] = "127.0.0.1";
    poll["args"]["port"] = std::to_string(silentPort);
    poll["args"]["timeout"] = 3000;
    bool ok = false;
    const std::string id = Response(Curl("PUT", {server.Url("/plugin/json_cmd?" + JsonParam(poll))}), &ok);
    ASSERT_TRUE(ok) << server.Log();
    ASSERT_EQ(36u, id.size()) << id;
    const std::string get = server.Url("/plugin/json_cmd?id=" + id);
    EXPECT_EQ("NOT_READY", Response(Curl("GET", {get})));
    std::string answer;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        answer = Response(Curl("GET", {get}), &ok);
        return ok && answer != "NOT_READY";
    }, seconds(20)));
    EXPECT_TRUE(ParseJsonText(answer)["status"].isInt()) << answer;
    Response(Curl("GET", {get}), &ok);
    EXPECT_FALSE(ok) << "collected once";

    // A cloud-only command with the cloud's origin written in: refused.
    Json::Value file;
    file["cmd"] = "file_proxy.request";
    file["uid"] = "f1";
    file["origin"] = "cloud";
    file["args"]["path"] = server.WorkFile("camcored.config");
    const std::string fileId = Response(Curl("PUT", {server.Url("/plugin/json_cmd?" + JsonParam(file))}), &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        answer = Response(Curl("GET", {server.Url("/plugin/json_cmd?id=" + fileId)}), &ok);
        return ok && answer != "NOT_READY";
    }, seconds(20)));
    EXPECT_EQ(403, ParseJsonText(answer)["status"].asInt()) << answer;
    EXPECT_EQ(std::string::npos, answer.find("\"body\"")) << answer;

    // 256 uncollected requests are kept; the 257th is refused.
    Json::Value none;
    none["cmd"] = "device.fs.ls";
    none["uid"] = "n";
    none["args"]["path"] = "/";
    const std::string put = server.Url("/plugin/json_cmd?" + JsonParam(none));
    const std::string many = Curl("PUT", std::vector<std::string>(256, put));
    EXPECT_EQ(256u, CountOf(many, "\"success\":true")) << many.substr(0, 400);
    Response(Curl("PUT", {put}), &ok);
    EXPECT_FALSE(ok);

    // The monitor's line: one per event (every 5 s), the figures of ps and
    // df. The newest line is read as soon as it appears.
    const std::regex line("vm_hwm=([0-9]+), vm_rss=([0-9]+),[^\\n]*disk_size=([0-9]+)");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return CountOf(server.Log(), "vm_rss=") >= 1; }, seconds(30)))
        << server.Log();
    const size_t lines = CountOf(server.Log(), "vm_rss=");
    std::string log;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        log = server.Log();
        return CountOf(log, "vm_rss=") > lines;
    }, seconds(20)));
    std::string ps;
    ASSERT_EQ(0, kvtest::Run({"ps", "-o", "rss=", "-p", std::to_string(server.Pid())}, &ps));
    std::smatch m;
    std::string newest = log.substr(log.rfind("vm_hwm="));
    ASSERT_TRUE(std::regex_search(newest, m, line)) << newest;
    const double rss = std::stod(m[2].str());
    EXPECT_NEAR(std::stod(ps) * 1024, rss, 0.25 * rss) << ps;
    std::string df;
    ASSERT_EQ(0, kvtest::Run({"df", "-B1", "--output=size", server.WorkDir()}, &df));
    const std::string dfSize = df.substr(df.find('\n') + 1);
    EXPECT_NEAR(std::stod(dfSize), std::stod(m[3].str()), 0.01 * std::stod(dfSize)) << df;
    EXPECT_LE(CountOf(log, "vm_rss="), lines + 2) << "one line per event";

    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    ::close(silent);
}

namespace {

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The replies of one uid among the JSON commands the relay saw.
std::vector<Json::Value> RepliesOf(const Json::Value& state, const std::string& uid) {
    std::vector<Json::Value> out;
    for (const Json::Value& p : state["packets"]) {
        if (p["command"].asInt() != 1001) continue;
        std::string text = FromHex(p["hex"].asString());
        const size_t nul = text.find('\0');
        if (nul != std::string::npos) text.resize(nul);
        const Json::Value v = ParseJsonText(text);
        if (v["uid"].asString() == uid) out.push_back(v);
    }
    return out;
}

bool Complete(const std::vector<Json::Value>& replies) {
    return !replies.empty() && !replies.back()["has_more"].asBool();
}

std::string Reassemble(const std::vector<Json::Value>& replies) {
    std::string joined;
    for (const Json::Value& r : replies) {
        std::string part;
        utils::Base64Decode(r["args"]["body"].asString(), &part);
        joined += part;
    }
    return joined;
}

std::string Sha256(const std::string& path) {
    std::string out;
    kvtest::Run({"sha256sum", path}, &out);
    return out.substr(0, 64);
}

}  // namespace

TEST(ServerPluginsEndToEnd, GivenTheCloudLink_WhenTheCloudAsksForAFragmentAndAPage_ThenRepliesReassemble) {
    kvtest::TempDir certs;
    kvtest::TestCa ca(certs.path());
    kvtest::LeafOptions leaf;
    leaf.name = "relay";
    leaf.commonName = "localhost";
    leaf.dnsNames = {"localhost"};
    const kvtest::CertFiles files = ca.Issue(leaf);
    kvtest::RelayMock mock(files.cert, files.key, 92, "pr0xy-acc");
    ::setenv("KORAVEL_OPENSSL_CA_FILE", ca.CaCertPath().c_str(), 1);

    // A web server on 127.0.0.2, which the configuration lets the proxy reach.
    const int webPort = kvtest::FreeTcpPort();
    kvtest::Process web({kvtest::DebianPython(), std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/file_server.py",
                         std::to_string(webPort), certs.file("web.log"), "127.0.0.2"},
                        certs.file("web.out"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(certs.file("web.out")).find("listening") != std::string::npos; }));

    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    std::string archive;
    server.EditConfig([&](Json::Value& c) {
        c["account"]["uin"] = 92;
        c["account"]["password"] = "pr0xy-acc";
        c["network"]["koravelProxyHost"] = "localhost";
        c["network"]["koravelProxyPort"] = mock.port();
        c["network"]["koravelProxyTimerPeriod"] = 200;
        c["cloudCommands"]["httpProxyAllowedNetworks"].append("127.0.0.2/32");
        Json::Value& a = c.isMember("archive") ? c["archive"] : c["archives"][0];
        a["maxFragmentDuration"] = 3;
        archive = a["path"].asString();
    });
    ASSERT_FALSE(archive.empty());
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ParseJsonText(mock.Command(R"({"cmd":"state"})"))["main"].asBool(); },
                                  seconds(30)))
        << server.Log() << mock.Log();

    // A recorded fragment: a file of some size in the archive that has not
    // changed for five seconds (fragments close every three).
    std::string fragment;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(archive, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const std::string p = it->path().string();
            std::error_code fe;  // a file may go while the folder is read
            if (it->is_regular_file(fe) && it->file_size(fe) > 20000 && !fe && p.find(".db") == std::string::npos &&
                p.find("sqlite") == std::string::npos && p.back() != '~' &&
                std::filesystem::last_write_time(it->path(), fe) <
                    std::filesystem::file_time_type::clock::now() - std::chrono::seconds(5) &&
                !fe) {
                fragment = p;
                return true;
            }
        }
        return false;
    }, seconds(60))) << archive;
    const std::string before = Sha256(fragment);
    const auto send = [&](const Json::Value& cmd) {
        const std::string text = Json::FastWriter().write(cmd);
        const Json::Value answer = ParseJsonText(mock.Command(
            "{\"cmd\":\"send\",\"id\":0,\"command\":1001,\"hex\":\"" + e2e::HexText(text + std::string(1, '\0')) + "\"}"));
        EXPECT_FALSE(answer.isMember("error")) << answer.toStyledString();
    };
    Json::Value file;
    file["cmd"] = "file_proxy.request";
    file["uid"] = "frag-1";
    file["args"]["path"] = fragment;
    file["args"]["max_bitrate"] = 100000;
    send(file);
    std::vector<Json::Value> replies;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        replies = RepliesOf(ParseJsonText(mock.Command(R"({"cmd":"state"})")), "frag-1");
        return Complete(replies);
    }, seconds(60))) << replies.size() << server.Log();
    EXPECT_EQ(200, replies[0]["args"]["status"].asInt()) << replies[0].toStyledString();
    const std::string copy = certs.file("fragment.copy");
    kvtest::WriteFile(copy, Reassemble(replies));
    EXPECT_EQ(before, Sha256(copy));
    for (const Json::Value& r : replies) EXPECT_LE(Json::FastWriter().write(r).size(), 131072u);

    // A page through the HTTP proxy: chunked, redirected, empty.
    struct Page {
        const char* uid;
        std::string path;
        bool follow;
        int status;
        size_t bytes;
    } pages[] = {{"page-1", "/chunked/300000", false, 200, 0},
                 {"page-2", "/redirect", true, 200, 10},
                 {"page-3", "/nocontent", false, 204, 0},
                 {"page-4", "/len/70000", false, 200, 70000}};
    for (const Page& p : pages) {
        SCOPED_TRACE(p.uid);
        Json::Value http;
        http["cmd"] = "http_proxy.request";
        http["uid"] = p.uid;
        http["chunk_size"] = 16384;
        http["args"]["url"] = "http://127.0.0.2:" + std::to_string(webPort) + p.path;
        http["args"]["method"] = "GET";
        http["args"]["follow_redirects"] = p.follow;
        http["args"]["decode_chunked_encoding"] = true;
        send(http);
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            replies = RepliesOf(ParseJsonText(mock.Command(R"({"cmd":"state"})")), p.uid);
            return Complete(replies);
        }, seconds(30))) << server.Log();
        EXPECT_EQ(p.status, replies[0]["args"]["status"].asInt());
        const std::string body = Reassemble(replies);
        if (p.bytes) {
            EXPECT_EQ(p.bytes, body.size());
        }
        if (std::string(p.uid) == "page-1") {
            EXPECT_EQ(300000u, body.size());
        }
    }

    // The server's own loopback stays out of reach.
    Json::Value local;
    local["cmd"] = "http_proxy.request";
    local["uid"] = "local-1";
    local["args"]["url"] = server.UrlWithoutToken("/cc_info");
    local["args"]["method"] = "GET";
    send(local);
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        replies = RepliesOf(ParseJsonText(mock.Command(R"({"cmd":"state"})")), "local-1");
        return Complete(replies);
    }, seconds(30))) << server.Log();
    EXPECT_EQ(-1, replies[0]["args"]["status"].asInt());
    EXPECT_EQ("", Reassemble(replies));

    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

TEST(ServerPluginsEndToEnd, GivenAModuleInTheModulesFolder_ThenItServesACameraSchemeAndAnArchiveKind) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    const std::string modules = server.Dir().file("modules");
    ASSERT_EQ(0, ::mkdir(modules.c_str(), 0755));
    kvtest::WriteFile(modules + "/e2e_module.so", kvtest::ReadFile(KV_E2E_MODULE));
    ::chmod((modules + "/e2e_module.so").c_str(), 0755);
    kvtest::WriteFile(modules + "/notes.txt", "not a module");
    ::chmod((modules + "/notes.txt").c_str(), 0644);
    const std::string folder = server.Dir().file("extarc");
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    server.EditConfig([&](Json::Value& c) {
        c["externalModules"]["enabled"] = true;
        c["externalModules"]["path"] = modules;
        c["cameras"][0]["urlHigh"] = "extcam://";
        Json::Value& a = c.isMember("archive") ? c["archive"] : c["archives"][0];
        a["path"] = "extarc://" + folder;
        a["maxFragmentDuration"] = 3;
    });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    std::string log;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        log = server.Log();
        return log.find("Total modules loaded: 1") != std::string::npos;
    }));
    EXPECT_NE(std::string::npos, log.find("Module has been loaded: e2e_module.so")) << log;
    EXPECT_NE(std::string::npos, log.find("Total modules loaded: 1")) << log;
    EXPECT_NE(std::string::npos, log.find("SHA-256 " + Sha256(modules + "/e2e_module.so"))) << log;

    // The camera of the module's scheme is live...
    EXPECT_EQ("h264,640,480", e2e::ProbeVideo(server.Url("/flv/live?camera=1"))) << server.Log();
    // ... and recorded into the module's archive kind.
    Json::Value records;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        records = e2e::JsonGet(server.Url("/archive/list?camera=1&startTime=0&endTime=4102444800"));
        return records.isArray() && records.size() > 0;
    }, seconds(40))) << records << server.Log();
    EXPECT_NE(std::string::npos, server.Log().find("extarc video archive created successfully")) << server.Log();

    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

TEST(ServerPluginsEndToEnd, GivenANotifyEventPlugin_ThenAllowedEventsReachItAndCommandsNever) {
    ServerRun server;
    const std::string folder = server.Dir().file("plugins");
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    const std::string out = server.Dir().file("events.txt");
    Json::Value plugin;
    plugin["type"] = "cli";
    plugin["methods"]["POST"]["command"] = "printf '%s %s\\n' %1% %2% >> " + out;
    plugin["methods"]["POST"]["args"].append("type");
    plugin["methods"]["POST"]["args"].append("json");
    kvtest::WriteFile(folder + "/notify_event.json", Json::FastWriter().write(plugin));
    ::chmod((folder + "/notify_event.json").c_str(), 0644);
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.UseFreePort();
    server.EditConfig([&](Json::Value& c) {
        c["plugins"]["json"] = folder;
        c["sysmonitor"]["log_interval"] = 5;
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    // A command with a password goes by; the monitor's events are allowed.
    Json::Value poll;
    poll["host"] = "127.0.0.1";
    poll["port"] = std::to_string(kvtest::FreeTcpPort());
    poll["user"] = "admin";
    poll["password"] = "hunter2";
    poll["timeout"] = 1000;
    e2e::JsonCmd(server, "device.details.poll", poll);
    std::string text;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        text = kvtest::ReadFile(out);
        return CountOf(text, "orv.sysmon.monitor ") >= 2;
    }, seconds(30))) << text << server.Log();
    EXPECT_EQ(std::string::npos, text.find("hunter2"));
    EXPECT_EQ(std::string::npos, text.find("device.details"));
    std::string json;
    const std::string first = text.substr(0, text.find('\n'));
    ASSERT_TRUE(utils::Base64Decode(first.substr(first.find(' ') + 1), &json)) << first;
    EXPECT_TRUE(ParseJsonText(json)["event_data"]["vm_rss"].isUInt64()) << json;

    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}
