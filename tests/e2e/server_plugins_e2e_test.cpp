// Server plug-ins and cloud commands as a new user meets them: the
// "json_cmd" plug-in on /plugin/json_cmd (PUT, GET "NOT_READY", GET the
// answer, the limit of pending requests, no way around the cloud-only
// commands), the system monitor's log line against ps and df, and the
// cloud's "file_proxy.request" and "http_proxy.request" through the relay
// server on loopback, reassembled from their replies; a module in the
// modules folder serving a camera scheme, an archive kind and an event
// source that drives recording.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>

#include <gtest/gtest.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>
#include <kvtest/apache.h>
#include <kvtest/nginx.h>
#include <kvtest/test_certs.h>

#include <NetworkKernel/NetworkKernelSSL.h>

#include "proxy_server/ProxyAccounts.h"
#include "proxy_server/ProxyAccountsSession.h"
#include "proxy_server/ProxyServer.h"
#include "server_run.h"
#include "utils/base64.h"

using e2e::CountOf;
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

}  // namespace

TEST(ServerPluginsEndToEnd, GivenTheJsonCmdPlugin_WhenCurlPutsAndGets_ThenAnswersComeOnceAndCloudCommandsAreRefused) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.UseFreePort();
    server.EditConfig([](Json::Value& c) {
        c["sysmonitor"]["log_interval"] = 5;
        e2e::AllowLoopbackPeers(c);
    });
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

// The cloud's end of the link: the relay server on loopback over TLS,
// embedded as the cloud embeds it, with the test server's account. The
// cloud's JSON commands go to the server's control connection; what the
// server sends back on it is kept.
class CloudRelay {
public:
    CloudRelay(const kvtest::CertFiles& cert, long long uin, const std::string& password)
        : session_(Accounts(uin, password)), uin_(uin) {
        std::string error;
        EXPECT_EQ(1, kernel_.SetServerCertificate(cert.cert, cert.key, &error)) << error;
        if (!kernel_.Create(64, 16, 1) || !kernel_.Start()) return;
        kernelUp_ = true;
        port_ = kvtest::FreeTcpPort();
        started_ = relay_.Start(64, "127.0.0.1", port_, &kernel_, &session_);
    }
    ~CloudRelay() {
        session_.Stop();
        if (started_) {
            Stopped w;
            auto f = w.done.get_future();
            relay_.Stop(&w, 0);
            f.wait();
        }
        if (kernelUp_) kernel_.Stop();
        kernel_.Destroy();
    }
    bool started() const { return started_; }
    int port() const { return port_; }
    bool ServerOnline() { return session_.Online(); }
    void Send(const Json::Value& command) { relay_.PassCommand(uin_, command); }
    // The replies the server sent for uid, in order.
    std::vector<Json::Value> RepliesOf(const std::string& uid) {
        std::vector<Json::Value> out;
        for (const std::string& text : session_.Texts()) {
            const Json::Value v = ParseJsonText(text);
            if (v["uid"].asString() == uid) out.push_back(v);
        }
        return out;
    }
    // The length of the longest command text the server sent.
    size_t LongestText() {
        size_t n = 0;
        for (const std::string& text : session_.Texts()) n = std::max(n, text.size());
        return n;
    }

private:
    struct Stopped : CCallbackStopComplete {
        void OnCallbackStopComplete(unsigned int) override { done.set_value(); }
        std::promise<void> done;
    };
    class Session : public CProxyAccountsSession {
    public:
        using CProxyAccountsSession::CProxyAccountsSession;
        void OnServerReady(const ProxyHttpLoginRequest&) override { online_ = true; }
        void OnServerDisconnected(const ProxyHttpLoginRequest& r, long long sessionId) override {
            online_ = false;
            CProxyAccountsSession::OnServerDisconnected(r, sessionId);
        }
        void OnJSONCommand(long long, const std::string& text) override {
            std::lock_guard<std::mutex> l(mutex_);
            texts_.push_back(text);
        }
        bool Online() const { return online_; }
        std::vector<std::string> Texts() {
            std::lock_guard<std::mutex> l(mutex_);
            return texts_;
        }

    private:
        std::atomic<bool> online_{false};
        std::mutex mutex_;
        std::vector<std::string> texts_;
    };
    static ProxyAccounts Accounts(long long uin, const std::string& password) {
        ProxyAccounts a;
        EXPECT_TRUE(a.Set(uin, password, ""));
        return a;
    }

    CNetworkKernelSSL kernel_;
    Session session_;
    CProxyServer relay_;
    long long uin_;
    int port_ = 0;
    bool kernelUp_ = false;
    bool started_ = false;
};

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

// The head curl gets for url: whether the peer really answers as the test
// means it to (chunked, a redirect ...).
std::string CurlHead(const std::string& url) {
    std::string out;
    kvtest::Run({"curl", "-s", "-m", "20", "-o", "/dev/null", "-D", "-", url}, &out);
    return out;
}

const std::string kTen = "0123456789";

}  // namespace

TEST(ServerPluginsEndToEnd, GivenTheRelay_WhenTheCloudAsksForAFragmentAndPagesOfNginxAndApache_ThenRepliesReassemble) {
    kvtest::TempDir certs;
    kvtest::TestCa ca(certs.path());
    kvtest::LeafOptions leaf;
    leaf.name = "relay";
    leaf.commonName = "localhost";
    leaf.dnsNames = {"localhost"};
    const kvtest::CertFiles files = ca.Issue(leaf);
    CloudRelay relay(files, 92, "pr0xy-acc");
    ASSERT_TRUE(relay.started());
    ::setenv("KORAVEL_OPENSSL_CA_FILE", ca.CaCertPath().c_str(), 1);

    // Web servers on 127.0.0.2 as well, which the configuration lets the
    // proxy reach: nginx and apache2 with a page, a redirect, an empty
    // answer and a chunked one each; a python3 server that stalls.
    kvtest::NginxOptions nginxOptions;
    nginxOptions.alsoListen = "127.0.0.2";
    nginxOptions.serverExtra = "location = /redirect { return 302 /ten.txt; }\n"
                               "location = /nocontent { return 204; }\n"
                               // The filter drops the length: the body goes chunked.
                               "location /chunked/ { sub_filter_types *; sub_filter 'never-there' 'x'; }\n";
    kvtest::NginxServer nginx(nginxOptions);
    nginx.AddFile("ten.txt", kTen);
    nginx.AddFile("len/70000", std::string(70000, 'n'));
    std::string pattern;
    for (int i = 0; pattern.size() < 300000; ++i) pattern += std::to_string(i) + "\n";
    pattern.resize(300000);
    nginx.AddFile("chunked/300000", pattern);

    kvtest::ApacheOptions apacheOptions;
    apacheOptions.authType = "";
    apacheOptions.alsoListen = "127.0.0.2";
    apacheOptions.modules = {"cgi"};
    // A CGI answer has no length: apache2 sends it chunked.
    apacheOptions.extra = "Options +ExecCGI\n<FilesMatch \"\\.cgi$\">\n  SetHandler cgi-script\n</FilesMatch>\n"
                          "Redirect 302 /redirect /ten.txt";
    kvtest::ApacheServer apache(apacheOptions);
    apache.AddFile("ten.txt", kTen);
    apache.AddFile("chunked.cgi", "#!/bin/sh\nprintf 'Content-Type: application/octet-stream\\r\\n\\r\\n'\n"
                                  "yes 0123456789abcde | head -c 300000\n",
                   0755);
    apache.AddFile("nocontent.cgi", "#!/bin/sh\nprintf 'Status: 204 No Content\\r\\n\\r\\n'\n", 0755);
    std::string yes;
    while (yes.size() < 300000) yes += "0123456789abcde\n";
    yes.resize(300000);
    EXPECT_NE(std::string::npos, CurlHead(nginx.Url("/chunked/300000")).find("Transfer-Encoding: chunked"));
    EXPECT_NE(std::string::npos, CurlHead(apache.Url("/chunked.cgi")).find("Transfer-Encoding: chunked"));
    const int stallPort = kvtest::FreeTcpPort();
    kvtest::Process stalling({kvtest::DebianPython(), kvtest::SourceDir() + "/tests/support/peers/file_server.py",
                              std::to_string(stallPort), certs.file("stall.log"), "127.0.0.2"},
                             certs.file("stall.out"));
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return kvtest::ReadFile(certs.file("stall.out")).find("listening") != std::string::npos; }));

    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    std::string archive;
    server.EditConfig([&](Json::Value& c) {
        c["account"]["uin"] = 92;
        c["account"]["password"] = "pr0xy-acc";
        c["network"]["koravelProxyHost"] = "localhost";
        c["network"]["koravelProxyPort"] = relay.port();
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
    ASSERT_TRUE(kvtest::WaitUntil([&] { return relay.ServerOnline(); }, seconds(30))) << server.Log();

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
    Json::Value file;
    file["cmd"] = "file_proxy.request";
    file["uid"] = "frag-1";
    file["args"]["path"] = fragment;
    file["args"]["max_bitrate"] = 100000;
    relay.Send(file);
    std::vector<Json::Value> replies;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        replies = relay.RepliesOf("frag-1");
        return Complete(replies);
    }, seconds(60))) << replies.size() << server.Log();
    EXPECT_EQ(200, replies[0]["args"]["status"].asInt()) << replies[0].toStyledString();
    const std::string copy = certs.file("fragment.copy");
    kvtest::WriteFile(copy, Reassemble(replies));
    EXPECT_EQ(before, Sha256(copy));
    EXPECT_LE(relay.LongestText(), 131072u);

    // Pages through the HTTP proxy: chunked, redirected (followed or not),
    // empty, of a length.
    const auto at = [](int port, const std::string& path) {
        return "http://127.0.0.2:" + std::to_string(port) + path;
    };
    struct Page {
        const char* uid;
        std::string url;
        bool follow;
        int status;
        std::string body;
    } pages[] = {{"nginx-chunked", at(nginx.port(), "/chunked/300000"), false, 200, pattern},
                 {"nginx-302", at(nginx.port(), "/redirect"), false, 302, ""},
                 {"nginx-redirected", at(nginx.port(), "/redirect"), true, 200, kTen},
                 {"nginx-204", at(nginx.port(), "/nocontent"), false, 204, ""},
                 {"nginx-70000", at(nginx.port(), "/len/70000"), false, 200, std::string(70000, 'n')},
                 {"apache-chunked", at(apache.port(), "/chunked.cgi"), false, 200, yes},
                 {"apache-302", at(apache.port(), "/redirect"), false, 302, ""},
                 {"apache-redirected", at(apache.port(), "/redirect"), true, 200, kTen},
                 {"apache-204", at(apache.port(), "/nocontent.cgi"), false, 204, ""}};
    const auto ask = [&](const std::string& uid, const std::string& url, bool follow, int timeout) {
        Json::Value http;
        http["cmd"] = "http_proxy.request";
        http["uid"] = uid;
        http["chunk_size"] = 16384;
        http["args"]["url"] = url;
        http["args"]["method"] = "GET";
        http["args"]["follow_redirects"] = follow;
        http["args"]["decode_chunked_encoding"] = true;
        if (timeout) http["args"]["timeout"] = timeout;
        relay.Send(http);
        std::vector<Json::Value> got;
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            got = relay.RepliesOf(uid);
            return Complete(got);
        }, seconds(30))) << server.Log();
        return got;
    };
    for (const Page& p : pages) {
        SCOPED_TRACE(p.uid);
        replies = ask(p.uid, p.url, p.follow, 0);
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(p.status, replies[0]["args"]["status"].asInt()) << replies[0].toStyledString();
        const std::string body = Reassemble(replies);
        if (p.status != 302) {
            EXPECT_TRUE(body == p.body) << body.size() << " bytes, not " << p.body.size();
        }
    }

    // A server that stalls after its head runs into the request's
    // time-out, which the last reply names; the next request is served.
    replies = ask("stall", at(stallPort, "/stall"), false, 1);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ("", Reassemble(replies));
    EXPECT_FALSE(replies.back()["args"]["error"].asString().empty()) << replies.back().toStyledString();
    replies = ask("after-stall", at(nginx.port(), "/ten.txt"), false, 0);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(kTen, Reassemble(replies));

    // The server's own loopback stays out of reach.
    replies = ask("local", server.UrlWithoutToken("/cc_info"), false, 0);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(-1, replies[0]["args"]["status"].asInt());
    EXPECT_EQ("", Reassemble(replies));

    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

namespace {

// Makes the server's work directory (a first start, then a stop) and puts the
// test module into a "modules" folder of it; the folder's path in *modules.
void InstallTestModule(ServerRun& server, std::string* modules) {
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    *modules = server.Dir().file("modules");
    ASSERT_EQ(0, ::mkdir(modules->c_str(), 0755));
    kvtest::WriteFile(*modules + "/e2e_module.so", kvtest::ReadFile(KV_E2E_MODULE));
    ::chmod((*modules + "/e2e_module.so").c_str(), 0755);
}

}  // namespace

TEST(ServerPluginsEndToEnd, GivenAModuleInTheModulesFolder_ThenItServesACameraSchemeAndAnArchiveKind) {
    ServerRun server;
    std::string modules;
    ASSERT_NO_FATAL_FAILURE(InstallTestModule(server, &modules));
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

TEST(ServerPluginsEndToEnd, GivenAModuleEventSource_ThenItsMotionStartsTheCamerasRecording) {
    ServerRun server;
    std::string modules;
    ASSERT_NO_FATAL_FAILURE(InstallTestModule(server, &modules));
    // The camera records on motion only, and its motion comes from the
    // module's "extev" source: no built-in protocol has that name. A device's
    // event source is used only with both motion detector switches on.
    server.EditConfig([&](Json::Value& c) {
        c["externalModules"]["enabled"] = true;
        c["externalModules"]["path"] = modules;
        c["cameras"][0]["mdType"] = "extev";
        c["cameras"][0]["useMotionDetector"] = true;
        c["cameras"][0]["useCameraMotionDetector"] = true;
        c["cameras"][0]["recordType"] = "motion";
    });
    server.UseFreePort();
    // The first start recorded continuously: only a record of this run counts
    // (its pre-recording reaches back no further than this run's frames).
    const int64_t restartMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const int camera = server.Config()["cameras"][0]["id"].asInt();
    Json::Value records;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        records = e2e::JsonGet(server.Url("/archive/list?camera=" + std::to_string(camera) +
                                          "&startTime=0&endTime=4102444800"));
        if (!records.isArray()) return false;
        for (const Json::Value& r : records)
            if (r["startTime"].asInt64() >= restartMs) return true;
        return false;
    }, seconds(60))) << records << server.Log();
    const std::string log = server.Log();
    EXPECT_NE(std::string::npos, log.find("Module has been loaded: e2e_module.so")) << log;
    EXPECT_EQ(std::string::npos, log.find("eventsource of the type: extev")) << log;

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
