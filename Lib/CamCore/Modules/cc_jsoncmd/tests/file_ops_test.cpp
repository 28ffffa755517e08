// File commands against real folders made by the tests.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "cc_jsoncmd/file_ops_handler.h"
#include "jsoncmd_test_util.h"
#include "kvtest/kvtest.h"

using jctest::ParseJson;

namespace {

const char* const kCloud = "orv.conn.send.jsoncmd";

class FileOpsTest : public jctest::BusFixture {
protected:
    FileOpsTest() {
        root = tmp.path() + "/archive";
        ::mkdir(root.c_str(), 0770);
        outside = tmp.path() + "/outside";
        ::mkdir(outside.c_str(), 0770);
        kvtest::WriteFile(outside + "/secret", "s");
        handler.reset(new cc_jsoncmd::FileOpsHandler(bus, {root + "//"}));
        Watch(kCloud);
        Watch("test.local.reply");
    }
    ~FileOpsTest() override { handler.reset(); }

    // Runs one command and returns the reply's "args".
    Json::Value Run(const std::string& cmd, const Json::Value& args, const std::string& respType = kCloud) {
        Json::Value env(Json::objectValue);
        env["cmd"] = cmd;
        env["uid"] = "u1";
        if (!args.isNull()) env["args"] = args;
        return RunEnvelope(env, respType);
    }
    Json::Value RunEnvelope(const Json::Value& env, const std::string& respType = kCloud) {
        rec.Clear();
        utils::mbus::MsgParams p;
        p.SetRespType(respType);
        std::string name = env.isObject() && env["cmd"].isString() ? env["cmd"].asString() : "device.fs.x";
        if (!bus->Post("orv.jsoncmd.run." + name, env, p)) ADD_FAILURE() << "post failed";
        Drain("orv.fileops.ctx");
        Drain("probe");
        std::vector<jctest::Seen> seen = rec.Get();
        if (seen.size() != 1) {
            ADD_FAILURE() << "replies: " << seen.size();
            return Json::Value();
        }
        last = seen[0].data;
        return seen[0].data["args"];
    }
    static Json::Value Path(const std::string& p) {
        Json::Value a(Json::objectValue);
        a["path"] = p;
        return a;
    }
    static Json::Value Move(const std::string& from, const std::string& to) {
        Json::Value a(Json::objectValue);
        a["from"] = from;
        a["to"] = to;
        return a;
    }
    static bool Exists(const std::string& p) {
        struct stat st;
        return ::lstat(p.c_str(), &st) == 0;
    }

    kvtest::TempDir tmp;
    std::string root, outside;
    std::unique_ptr<cc_jsoncmd::FileOpsHandler> handler;
    Json::Value last;
};

}  // namespace

TEST_F(FileOpsTest, ListingStatAndSpaceBeneathTheRoot) {
    kvtest::WriteFile(root + "/a", "12345");
    ::mkdir((root + "/b").c_str(), 0770);
    ASSERT_EQ(0, ::symlink("missing", (root + "/c").c_str()));
    ASSERT_EQ(0, ::symlink("a", (root + "/d").c_str()));

    Json::Value ls = Run("device.fs.ls", Path(root + "///"));
    EXPECT_EQ(200, ls["status"].asInt());
    EXPECT_EQ("device.fs.ls.reply", last["cmd"].asString());
    EXPECT_EQ("u1", last["uid"].asString());
    std::vector<std::string> entries;
    for (const Json::Value& e : ls["result"]) entries.push_back(e["name"].asString() + ":" + e["type"].asString());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ((std::vector<std::string>{"a:f", "b:d", "c:u", "d:f"}), entries);

    Json::Value onFile = Run("device.fs.ls", Path(root + "/a"));
    EXPECT_EQ(200, onFile["status"].asInt());
    EXPECT_EQ(Json::Value(Json::arrayValue), onFile["result"]);

    Json::Value st = Run("device.fs.stat", Path(root + "//a"));
    EXPECT_EQ(200, st["status"].asInt());
    EXPECT_EQ("f", st["file"]["type"].asString());
    EXPECT_EQ(5, st["file"]["size"].asInt64());
    EXPECT_GT(st["file"]["modify_time"].asInt64(), 1000000000);

    Json::Value space = Run("device.fs.space_info", Path(root));
    EXPECT_EQ(200, space["status"].asInt());
    EXPECT_GT(space["result"]["total"].asInt64(), 0);
    EXPECT_LE(space["result"]["avail"].asInt64(), space["result"]["free"].asInt64());
}

TEST_F(FileOpsTest, ChangesStayBeneathTheRootAndFailuresSayWhy) {
    EXPECT_EQ(200, Run("device.fs.mkdir", Path(root + "/new"))["status"].asInt());
    EXPECT_TRUE(Exists(root + "/new"));
    EXPECT_EQ(404, Run("device.fs.mkdir", Path(root + "/new"))["status"].asInt());
    EXPECT_EQ(404, Run("device.fs.mkdir", Path(root + "/no/parent"))["status"].asInt());
    EXPECT_FALSE(Exists(root + "/no"));

    kvtest::WriteFile(root + "/new/f", "x");
    EXPECT_EQ(200, Run("device.fs.mv", Move(root + "/new/f", root + "/g"))["status"].asInt());
    EXPECT_TRUE(Exists(root + "/g"));
    EXPECT_EQ(400, Run("device.fs.mv", Move(root + "/g", ""))["status"].asInt());
    EXPECT_TRUE(Exists(root + "/g"));

    // A tree with a link to a folder elsewhere: the link goes, its target stays.
    ::mkdir((root + "/tree").c_str(), 0770);
    ::mkdir((root + "/tree/sub").c_str(), 0770);
    kvtest::WriteFile(root + "/tree/sub/f", "x");
    ASSERT_EQ(0, ::symlink(outside.c_str(), (root + "/tree/link").c_str()));
    EXPECT_EQ(200, Run("device.fs.rm", Path(root + "/tree"))["status"].asInt());
    EXPECT_FALSE(Exists(root + "/tree"));
    EXPECT_TRUE(Exists(outside + "/secret"));
    Json::Value gone = Run("device.fs.rm", Path(root + "/tree"));
    EXPECT_EQ(404, gone["status"].asInt());
    EXPECT_FALSE(gone["reason"].asString().empty());
}

TEST_F(FileOpsTest, BadPathsAndTransportsAreRefusedWithNothingChanged) {
    ASSERT_EQ(0, ::symlink(outside.c_str(), (root + "/escape").c_str()));
    ::mkdir((root + "/locked").c_str(), 0);
    std::string nul = root + "/x";
    nul.push_back('\0');
    nul += "y";
    struct Case {
        std::string cmd;
        Json::Value args;
        int status;
    } cases[] = {
        {"device.fs.ls", Path(outside), 403},
        {"device.fs.ls", Path(root + "/../outside"), 400},
        {"device.fs.rm", Path(root + "/../outside/secret"), 400},
        {"device.fs.ls", Path(root + "/escape"), 403},
        {"device.fs.rm", Path(root + "/escape/secret"), 403},
        {"device.fs.mv", Move(outside + "/secret", root + "/stolen"), 403},
        {"device.fs.mv", Move(root + "/escape", root + "/escape2"), 200},  // the link itself, beneath the root
        {"device.fs.rm", Path(root), 403},
        {"device.fs.mkdir", Path(nul), 400},
        {"device.fs.ls", Path(""), 400},
        {"device.fs.ls", Json::Value(), 400},
        {"device.fs.ls", ParseJson(R"({"path": ["a"]})"), 400},
        {"device.fs.chmod", Path(root), 404},
        {"device.fs.ls", Path(tmp.path() + "/archive2"), 403},
    };
    for (const Case& c : cases) {
        Json::Value r = Run(c.cmd, c.args);
        EXPECT_EQ(c.status, r["status"].asInt()) << c.cmd << " " << c.args.toStyledString();
        if (c.status != 200) {
            EXPECT_FALSE(r["reason"].asString().empty()) << c.cmd;
        }
    }
    EXPECT_TRUE(Exists(outside + "/secret"));
    EXPECT_FALSE(Exists(root + "/stolen"));
    if (::geteuid() != 0) {
        EXPECT_EQ(403, Run("device.fs.ls", Path(root + "/locked"))["status"].asInt());
    }

    // Only the cloud link may run file commands; a local reply type is refused.
    Json::Value local = Run("device.fs.mkdir", Path(root + "/local"), "test.local.reply");
    EXPECT_EQ(403, local["status"].asInt());
    EXPECT_FALSE(Exists(root + "/local"));
    // No root folders configured: nothing is reachable.
    handler.reset(new cc_jsoncmd::FileOpsHandler(bus));
    EXPECT_EQ(403, Run("device.fs.ls", Path(root))["status"].asInt());
    EXPECT_EQ(400, RunEnvelope(ParseJson("[1]"))["status"].asInt());
}
