#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <atomic>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "kvtest/kvtest.h"
#include "kvtest/log_capture.h"
#include "kvtest/tinyproxy.h"
#include "server_plugins/file_plugin.h"
#include "utils/outbound_address.h"

namespace {

std::vector<Json::Value> LogLines(const std::string& path) {
    std::vector<Json::Value> out;
    std::istringstream in(kvtest::ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        Json::Value v;
        if (Json::Reader().parse(line, v)) out.push_back(v);
    }
    return out;
}

struct UploadFixture : ::testing::Test {
    UploadFixture() {
        root = dir.file("archive");
        ::mkdir(root.c_str(), 0755);
        server.reset(new kvtest::Process({kvtest::DebianPython(), std::string(KVTEST_SOURCE_DIR) +
                                                                      "/tests/support/peers/file_server.py",
                                          std::to_string(port), dir.file("sink.log")},
                                         dir.file("server.out")));
        EXPECT_TRUE(kvtest::WaitForTcpPort(port));
        options.roots = {root};
        options.allowedPrefixes = {"http://127.0.0.1:" + std::to_string(port) + "/"};
        options.attemptTimeoutMs = 5000;
        // The sink is on loopback, which a command may aim at only when the
        // server's setting allows it.
        utils::SetOutboundAllowedNetworks({"127.0.0.1"});
    }
    ~UploadFixture() override { utils::SetOutboundAllowedNetworks({}); }
    Json::Value Request(const std::vector<std::string>& files, const std::string& url, const std::string& retry = "") {
        Json::Value r;
        for (const std::string& f : files) r["files"].append(f);
        r["url"] = url;
        if (!retry.empty()) r["retryTimeout"] = retry;
        return r;
    }
    std::string Sink(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

    kvtest::TempDir dir;
    std::string root;
    int port = kvtest::FreeTcpPort();
    std::unique_ptr<kvtest::Process> server;
    file_plugin::Options options;
};

}  // namespace

TEST_F(UploadFixture, TwoFilesMakeOneMultipartBodyOfTheAnnouncedLength) {
    kvtest::WriteFile(root + "/a.txt", "abc");
    kvtest::WriteFile(root + "/b.bin", "");
    auto plugin = file_plugin::CreateFilePlugin(options, nullptr);
    std::string reply;
    ASSERT_TRUE(plugin->run("POST", Request({root + "/a.txt", root + "/missing", root + "/b.bin"}, Sink("/sink")),
                            &reply));
    EXPECT_EQ("request enqueued successfully", reply);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return LogLines(dir.file("sink.log")).size() == 1; }));
    const Json::Value line = LogLines(dir.file("sink.log"))[0];
    EXPECT_EQ(342, line["content_length"].asInt());
    const std::string b = file_plugin::kBoundary;
    const std::string expected = "--" + b +
                                 "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"a.txt\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\nabc\r\n--" +
                                 b +
                                 "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"b.bin\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n\r\n--" +
                                 b + "--";
    EXPECT_EQ(expected, kvtest::ReadFile(dir.file("sink.log.body")));
    EXPECT_EQ("multipart/form-data; boundary=" + b, line["content_type"].asString());
}

// Where the files go is the request's: the server's own neighbourhood is
// out of its reach, directly or through the proxy.
TEST_F(UploadFixture, GivenALoopbackUrlThatTheSettingDoesNotAllow_ThenNothingIsSent) {
    kvtest::WriteFile(root + "/a.txt", "abc");
    kvtest::TinyproxyServer proxy;
    utils::SetOutboundAllowedNetworks({});
    for (bool proxied : {false, true}) {
        SCOPED_TRACE(proxied ? "through the proxy" : "direct");
        file_plugin::Options o = options;
        if (proxied) {
            o.proxy.host = "127.0.0.1";
            o.proxy.port = static_cast<uint32_t>(proxy.port());
        }
        kvtest::LogCapture log;
        auto plugin = file_plugin::CreateFilePlugin(o, nullptr);
        std::string reply;
        // Through the proxy the name is judged here, and the request refused
        // at once; direct, the address it resolves to, when connecting.
        ASSERT_EQ(!proxied, plugin->run("POST", Request({root + "/a.txt"}, Sink("/sink")), &reply));
        if (proxied) EXPECT_EQ("upload refused: 'url' names a local address", reply);
        else
            EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Contains("upload failed after 1 attempts"); }))
                << ::testing::PrintToString(log.Lines());
        EXPECT_TRUE(log.Contains("file upload: 127.0.0.1 is refused")) << ::testing::PrintToString(log.Lines());
    }
    EXPECT_TRUE(LogLines(dir.file("sink.log")).empty());
}

TEST_F(UploadFixture, RetriesOnlyFailedExchanges) {
    kvtest::WriteFile(root + "/a.txt", "abc");
    auto plugin = file_plugin::CreateFilePlugin(options, nullptr);
    // A server answering 500 is done with: one request.
    ASSERT_TRUE(plugin->run("POST", Request({root + "/a.txt"}, Sink("/sink500"), "1/1"), nullptr));
    // Nothing listens: 2/x/0 gives three attempts, the second after 2 s.
    const int closed = kvtest::FreeTcpPort();
    options.allowedPrefixes.push_back("http://127.0.0.1:" + std::to_string(closed) + "/");
    auto counting = file_plugin::CreateFilePlugin(options, nullptr);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(counting->run("POST", Request({root + "/a.txt"}, "http://127.0.0.1:" + std::to_string(closed) + "/x",
                                              "2/x/0"),
                              nullptr));
    // The next request runs after the third attempt.
    ASSERT_TRUE(counting->run("POST", Request({root + "/a.txt"}, Sink("/sink")), nullptr));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return LogLines(dir.file("sink.log")).size() == 2; },
                                  std::chrono::seconds(20)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    const std::vector<Json::Value> lines = LogLines(dir.file("sink.log"));
    EXPECT_EQ("/sink500", lines[0]["path"].asString());
    EXPECT_EQ("/sink", lines[1]["path"].asString());
}

TEST_F(UploadFixture, DestructionCutsARetryWaitShort) {
    kvtest::WriteFile(root + "/a.txt", "abc");
    const int closed = kvtest::FreeTcpPort();
    options.allowedPrefixes.push_back("http://127.0.0.1:" + std::to_string(closed) + "/");
    // Told of each finished attempt: the first one failing means the wait began.
    struct Attempts : utils::AbstractHttpRequestCallback {
        bool OnHeader(int, const utils::HttpResponse&) override { return true; }
        bool OnData(const void*, size_t) override { return true; }
        CompletionAction OnMessageComplete(Error_t) override {
            ++done;
            return CompletionAction{false, 0};
        }
        std::atomic<int> done{0};
    } attempts;
    auto plugin = file_plugin::CreateFilePlugin(options, &attempts);
    ASSERT_TRUE(plugin->run("POST", Request({root + "/a.txt"}, "http://127.0.0.1:" + std::to_string(closed) + "/x",
                                            "30"),
                            nullptr));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return attempts.done.load() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    plugin.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(UploadRules, MethodsUrlsNamesAndDelays) {
    file_plugin::Options options;
    auto plugin = file_plugin::CreateFilePlugin(options, nullptr);
    std::string reply;
    EXPECT_THROW(plugin->run("post", Json::Value(), &reply), Koravel::Plugin::BadArgument);
    EXPECT_THROW(plugin->run("GET", Json::Value(), &reply), Koravel::Plugin::BadArgument);

    // What cannot be sent is refused, not enqueued as a success: a member
    // missing or of the wrong kind as a bad argument, an address the
    // settings do not allow in the reply.
    const struct {
        const char* request;
        const char* reply;
        bool badArgument;
    } refused[] = {
        {R"({"files": ["/a"], "url": "http://example.com/u"})",
         "upload refused: 'url' must be https or allowed by the settings", false},
        {R"({"files": ["/a"], "url": 5})", "upload refused: 'url' must be a string", true},
        {R"({"files": [], "url": "https://example.com/u"})", "upload refused: invalid 'files' field format", true},
        {R"({"url": "https://example.com/u"})", "upload refused: invalid 'files' field format", true},
        {R"([1])", "upload refused: invalid 'files' field format", true},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.request);
        Json::Value args;
        ASSERT_TRUE(Json::Reader().parse(c.request, args));
        reply.clear();
        try {
            EXPECT_FALSE(plugin->run("POST", args, &reply));
            EXPECT_FALSE(c.badArgument);
        } catch (const Koravel::Plugin::BadArgument& e) {
            EXPECT_TRUE(c.badArgument);
            reply = e.what();
        }
        EXPECT_EQ(c.reply, reply);
    }

    std::string why;
    EXPECT_TRUE(file_plugin::UploadUrlAllowed("https://example.com/u", {}, &why));
    EXPECT_FALSE(file_plugin::UploadUrlAllowed("http://example.com/u", {}, &why));
    EXPECT_TRUE(file_plugin::UploadUrlAllowed("http://example.com/u", {"http://example.com/"}, &why));
    EXPECT_FALSE(file_plugin::UploadUrlAllowed("file:///etc/passwd", {"file:"}, &why));
    EXPECT_FALSE(file_plugin::UploadUrlAllowed("not a url", {}, &why));

    EXPECT_EQ("a%22b%0D%0Ac%25.txt", file_plugin::EscapeFileName("a\"b\r\nc%.txt"));
    EXPECT_EQ(144u, file_plugin::PartHeader("").size() + 2);
    EXPECT_EQ(41u, file_plugin::Closing().size() - 2);

    struct Case {
        const char* text;
        std::vector<uint32_t> delays;
    } cases[] = {{"", {}},           {"5/10/30", {5, 10, 30}}, {"2/x/0", {2, 0}},
                 {"+3/-1/ 4", {3}},  {"4294967295/4294967296", {4294967295u}}, {"//", {}}};
    for (const Case& c : cases) EXPECT_EQ(c.delays, file_plugin::ParseRetryDelays(c.text)) << c.text;
}
