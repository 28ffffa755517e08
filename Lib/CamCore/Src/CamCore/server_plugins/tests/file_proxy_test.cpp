#include <unistd.h>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>
#include <json/writer.h>

#include "cc_jsoncmd/json_cmd.h"
#include "plugin_test_util.h"
#include "server_plugins/file_proxy.h"
#include "utils/base64.h"

namespace {

const char* const kAux = "orv.conn.send.aux.jsoncmd";

std::string Bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xff);
    return s;
}

void Write(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

Json::Value FileCmd(const std::string& path, const Json::Value& extraArgs = Json::Value(), const std::string& uid = "u1") {
    Json::Value cmd;
    cmd["cmd"] = "file_proxy.request";
    cmd["uid"] = uid;
    cmd["args"]["path"] = path;
    cmd["args"]["max_bitrate"] = 4000000;
    if (extraArgs.isObject())
        for (const std::string& k : extraArgs.getMemberNames()) cmd["args"][k] = extraArgs[k];
    return cmd;
}

struct FileProxyFixture : ::testing::Test {
    FileProxyFixture() {
        root = dir.file("archive");
        ::mkdir(root.c_str(), 0755);
        handler.reset(new FileProxyRequestHandler(bus, {root}));
    }
    void Send(const Json::Value& cmd, const std::string& respType = "orv.conn.send.jsoncmd") {
        bus->Post(cc_msg::MakeRunJsonCmdMsg(respType, cmd), utils::mbus::MsgParams());
    }
    // The replies of one transfer, up to the one without has_more.
    std::vector<Json::Value> Transfer(plugin_test::Collector& c, size_t already) {
        std::vector<Json::Value> out;
        for (size_t n = already + 1;; ++n) {
            if (!c.WaitFor(n)) break;
            out.push_back(c.Messages()[n - 1]);
            if (!out.back()["has_more"].asBool()) break;
        }
        return out;
    }

    kvtest::TempDir dir;
    std::string root;
    boost::shared_ptr<utils::mbus::MsgBus> bus = boost::make_shared<utils::mbus::MsgBus>("fp");
    plugin_test::Collector cloud{bus, "cloud_ctx", kAux};
    std::unique_ptr<FileProxyRequestHandler> handler;
};

}  // namespace

TEST_F(FileProxyFixture, ChunksReassembleAndOnlyTheFirstCarriesSizeAndStatus) {
    const std::string data = Bytes(2500);
    Write(root + "/a.bin", data);
    Json::Value cmd = FileCmd(root + "//a.bin");
    cmd["chunk_size"] = 1000;
    Send(cmd);
    std::vector<Json::Value> replies = Transfer(cloud, 0);
    ASSERT_EQ(3u, replies.size());
    std::string joined;
    for (size_t i = 0; i < replies.size(); ++i) {
        const Json::Value& r = replies[i];
        EXPECT_EQ("file_proxy.reply", r["cmd"].asString());
        EXPECT_EQ("u1", r["uid"].asString());
        EXPECT_EQ(i, r["chunk_num"].asUInt());
        EXPECT_EQ(i + 1 < replies.size(), r["has_more"].asBool());
        EXPECT_EQ(static_cast<int64_t>(i * 1000), r["args"]["offset"].asInt64());
        EXPECT_EQ(i == 0, r["args"].isMember("size"));
        std::string part;
        ASSERT_TRUE(utils::Base64Decode(r["args"]["body"].asString(), &part));
        joined += part;
    }
    EXPECT_EQ(2500, replies[0]["args"]["size"].asInt64());
    EXPECT_EQ(200, replies[0]["args"]["status"].asInt());
    EXPECT_EQ(data, joined);
}

TEST_F(FileProxyFixture, EdgesOfOffsetsAndFiles) {
    Write(root + "/empty", "");
    Write(root + "/ten", "0123456789");
    struct Case {
        const char* file;
        Json::Value offset;
        std::string body;
        int64_t firstOffset;
    } cases[] = {
        {"empty", Json::Value(), "", 0},
        {"ten", Json::Value(100), "", 0},     // beyond the end
        {"ten", Json::Value(-5), "0123456789", 0},  // negative: from the start
        {"ten", Json::Value(4), "456789", 4},
    };
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.offset.toStyledString());
        Json::Value extra(Json::objectValue);
        if (!c.offset.isNull()) extra["offset"] = c.offset;
        Send(FileCmd(root + "/" + c.file, extra));
        std::vector<Json::Value> replies = Transfer(cloud, seen);
        seen += replies.size();
        ASSERT_EQ(1u, replies.size());
        std::string body;
        ASSERT_TRUE(utils::Base64Decode(replies[0]["args"]["body"].asString(), &body));
        EXPECT_EQ(c.body, body);
        EXPECT_EQ(c.firstOffset, replies[0]["args"]["offset"].asInt64());
        EXPECT_EQ(200, replies[0]["args"]["status"].asInt());
        EXPECT_FALSE(replies[0]["has_more"].asBool());
    }
}

TEST_F(FileProxyFixture, RefusalsAndBadRequestsGetOneErrorReply) {
    Write(root + "/ok", "data");
    Write(dir.file("outside"), "secret");
    ASSERT_EQ(0, ::symlink(dir.file("outside").c_str(), (root + "/link").c_str()));
    Json::Value badChunk = FileCmd(root + "/ok");
    badChunk["chunk_size"] = "big";
    Json::Value badArgs = FileCmd(root + "/ok");
    badArgs["args"]["offset"] = "x";
    Json::Value noPath = FileCmd(root + "/ok");
    noPath["args"].removeMember("path");
    struct Case {
        const char* what;
        Json::Value cmd;
        int status;
        const char* reason;
    } cases[] = {
        {"missing", FileCmd(root + "/none"), 404, "open file failed: "},
        {"outside the roots", FileCmd(dir.file("outside")), 403, "open file failed: "},
        {"dot-dot", FileCmd(root + "/../outside"), 400, "open file failed: "},
        {"symbolic link", FileCmd(root + "/link"), 403, "open file failed: "},
        {"a folder", FileCmd(root), 403, "open file failed: "},
        {"mistyped chunk_size", badChunk, 500, "file_proxy.request: "},
        {"mistyped offset", badArgs, 500, "file_proxy.request: "},
        {"no path", noPath, 500, "file_proxy.request: "},
        {"uid too long", FileCmd(root + "/ok", Json::Value(), std::string(131000, 'u')), 500,
         "failed to attach payload"},
    };
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Send(c.cmd);
        ASSERT_TRUE(cloud.WaitFor(++seen));
        const Json::Value r = cloud.Messages()[seen - 1];
        EXPECT_EQ(c.status, r["args"]["status"].asInt());
        EXPECT_EQ(0u, r["args"]["reason"].asString().find(c.reason)) << r["args"]["reason"].asString();
        EXPECT_FALSE(r["has_more"].asBool());
        EXPECT_FALSE(r["args"].isMember("body"));
    }

    // Only the cloud link may ask: another caller gets 403 on its own reply type.
    plugin_test::Collector other(bus, "other_ctx", "orv.plugin.json.cmd.x");
    Json::Value cmd = FileCmd(root + "/ok");
    cmd["origin"] = "cloud";
    Send(cmd, "orv.plugin.json.cmd.x");
    ASSERT_TRUE(other.WaitFor(1));
    EXPECT_EQ(403, other.Messages()[0]["args"]["status"].asInt());
}

TEST_F(FileProxyFixture, RepliesStayWithinTheBudgetWhateverTheUid) {
    const std::string data = Bytes(300000);
    Write(root + "/big", data);
    const std::string uid(2000, '"');  // each one written as two characters
    Send(FileCmd(root + "/big", Json::Value(), uid));
    std::vector<Json::Value> replies = Transfer(cloud, 0);
    ASSERT_FALSE(replies.empty());
    std::string joined;
    Json::FastWriter w;
    for (const Json::Value& r : replies) {
        EXPECT_LE(w.write(r).size(), 131072u);
        std::string part;
        ASSERT_TRUE(utils::Base64Decode(r["args"]["body"].asString(), &part));
        joined += part;
    }
    EXPECT_EQ(data, joined);
    EXPECT_EQ(0u, file_proxy::LargestChunk(std::string(70000, '\x01')));  // \u0001 takes six
}

TEST_F(FileProxyFixture, DestructionEndsAPacedTransferAtOnce) {
    Write(root + "/slow", Bytes(400000));
    Json::Value cmd = FileCmd(root + "/slow");
    cmd["args"]["max_bitrate"] = 8;  // 8 kbit/s: a minute and more per chunk
    Send(cmd);
    ASSERT_TRUE(cloud.WaitFor(1));
    const auto start = std::chrono::steady_clock::now();
    handler.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(1u, cloud.Messages().size());
}
