// Channel and archive commands on the bus against a real "camcored.config".
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "../../cc_jsoncmd/tests/jsoncmd_test_util.h"
#include "cc_channel/config_ctl_manager.h"
#include "cc_channel/config_state.h"
#include "cc_jsoncmd/CcMessages.h"
#include "kvtest/kvtest.h"

using namespace cc_channel;
using jctest::ParseJson;

namespace {

const char* const kCloud = "orv.conn.send.jsoncmd";
const char* const kLocal = "orv.websock.send.id.1";

class ChannelTest : public jctest::BusFixture {
protected:
    ChannelTest() {
        path = tmp.file("camcored.config");
        Watch(kCloud);
        Watch(kLocal);
    }
    ~ChannelTest() override { ctl.reset(); }

    // Writes the settings file and builds the configuration from it, as the host does.
    void Configure(const std::string& json) {
        kvtest::WriteFile(path, json);
        Reconfigure();
    }
    void Reconfigure() {
        ctl.reset();
        storage = std::make_shared<utils::JsonPersistentStorage>();
        {
            utils::JsonPersistentStorage::Lock l(storage.get());
            l.SetPathToStorageFile(path, ".tmp");
            ASSERT_TRUE(l.Update());
        }
        state = std::make_shared<ConfigState>(storage, [this] {
            std::lock_guard<std::mutex> l(m);
            renewThread = std::this_thread::get_id();
            ++renews;
            repliesAtRenew = rec.Size();
            return acceptRenew.load();
        });
        if (valueCheck) state->SetValueCheck(valueCheck);
        state->SetRenewNotice([this](bool coming) {
            std::lock_guard<std::mutex> l(m);
            notices.push_back({coming, rec.Size()});
        });
        // The renew waits this long after the reply is posted, so that the
        // reply reaches its receiver first (2 s in the product); the tests
        // check that it has, and the bus takes a while to carry it on a
        // loaded machine.
        const int renewDelayMs = static_cast<int>(kvtest::Scaled(std::chrono::milliseconds(250)).count());
        ChannelManagerOptions co;
        co.renewDelayMs = renewDelayMs;
        ArcConfigOptions ao;
        ao.roots = {tmp.path() + "/disk"};
        ao.renewDelayMs = renewDelayMs;
        ctl.reset(new ConfigCtlManager(bus, state, co, ao));
    }
    Json::Value Run(const std::string& cmd, const std::string& args, const std::string& respType = kCloud,
                    bool withUid = true) {
        Json::Value env(Json::objectValue);
        env["cmd"] = cmd;
        if (withUid) env["uid"] = "u" + std::to_string(++uid);
        if (!args.empty()) env["args"] = ParseJson(args);
        rec.Clear();
        utils::mbus::MsgParams p;
        p.SetRespType(respType);
        EXPECT_TRUE(bus->Post(cc_msg::MakeRunJsonCmdMsgType(cmd), env, p));
        if (!withUid) {
            Drain("ctx.device.channel");
            Drain("probe");
            EXPECT_EQ(0u, rec.Size());
            return Json::Value();
        }
        EXPECT_TRUE(rec.WaitSize(1));
        std::vector<jctest::Seen> seen = rec.Get();
        if (seen.empty()) return Json::Value();
        EXPECT_EQ(cmd + ".reply", seen[0].data["cmd"].asString());
        EXPECT_EQ(env["uid"], seen[0].data["uid"]);
        return seen[0].data["args"];
    }
    std::string Hash() { return state->LockAndGetConfigHash(); }
    Json::Value File() { return ParseJson(kvtest::ReadFile(path)); }
    int Renews() {
        std::lock_guard<std::mutex> l(m);
        return renews;
    }
    bool WaitRenews(int n) { return kvtest::WaitUntil([&] { return Renews() >= n; }); }

    kvtest::TempDir tmp;
    std::string path;
    std::shared_ptr<utils::JsonPersistentStorage> storage;
    std::shared_ptr<ConfigState> state;
    std::unique_ptr<ConfigCtlManager> ctl;
    std::mutex m;
    int renews = 0;
    size_t repliesAtRenew = 0;
    std::vector<std::pair<bool, size_t>> notices;  // coming, replies seen then
    std::thread::id renewThread;
    std::atomic<bool> acceptRenew{true};
    int uid = 0;
    std::function<std::vector<std::string>(const Json::Value&)> valueCheck;
};

const char* const kOneCamera = R"({"port": 554, "user": "admin", "password": "devpw", "channels": [
    {"name": "gate", "instance_id": "i-gate", "video": {"primary": "rtsp://admin:campw@10.0.0.5/main",
     "secondary": "rtsp://10.0.0.5/sub"}}]})";

}  // namespace

TEST_F(ChannelTest, PutStoresCamerasDurablyAndRenewsAfterTheReplyOnItsOwnThread) {
    Configure(R"({"gui": {"desktop": {"lastId": 7}}, "cameras": [{"id": 5, "name": "old", "urlHigh": "rtsp://o/"}],
                  "account": {"id": 1}})");
    Json::Value get = Run("device.channel.get", "");
    EXPECT_EQ(200, get["status"].asInt());
    EXPECT_EQ(Hash(), get["config_state_id"].asString());
    ASSERT_EQ(1u, get["result"].size());

    Json::Value put = ParseJson(R"({"port": 80, "channels": [{"video": {"primary": "rtsp://a/"}},
        {"video": {"primary": "rtsp://b/"}}, {"video": {"primary": "http://c/"}}]})");
    put["config_state_id"] = get["config_state_id"];
    Json::Value r = Run("device.channel.put", Json::FastWriter().write(put), kLocal);
    ASSERT_EQ(200, r["status"].asInt()) << r.toStyledString();
    std::vector<int> ids;
    for (const Json::Value& e : r["result"]) ids.push_back(e["cam_id"].asInt());
    EXPECT_EQ((std::vector<int>{8 << 16, 9 << 16, 10 << 16}), ids);
    Json::Value file = File();
    EXPECT_EQ(4u, file["cameras"].size());
    EXPECT_EQ(10, file["gui"]["desktop"]["lastId"].asInt());
    EXPECT_EQ(1, file["account"]["id"].asInt());
    ASSERT_TRUE(WaitRenews(1));
    EXPECT_EQ(1u, repliesAtRenew);  // the reply left first
    EXPECT_NE(std::this_thread::get_id(), renewThread);
    // The accepted configuration is closed until the host builds the next one.
    EXPECT_EQ(429, Run("device.channel.get", "")["status"].asInt());
    Reconfigure();
    EXPECT_EQ(200, Run("device.channel.get", "")["status"].asInt());
}

TEST_F(ChannelTest, TheHostHearsOfARenewBeforeTheReplyAndAgainWhenItDeclines) {
    using Notices = std::vector<std::pair<bool, size_t>>;
    auto heard = [&] {
        std::lock_guard<std::mutex> l(m);
        return notices;
    };
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "declined");
        Configure("{}");
        notices.clear();
        const int before = Renews();
        acceptRenew = accept;
        Json::Value put = ParseJson(kOneCamera);
        put["config_state_id"] = Hash();
        ASSERT_EQ(200, Run("device.channel.put", Json::FastWriter().write(put), kLocal)["status"].asInt());
        ASSERT_TRUE(WaitRenews(before + 1));
        // Before the reply went out; a declined renew is called off.
        const Notices expected = accept ? Notices{{true, 0}} : Notices{{true, 0}, {false, 1}};
        EXPECT_TRUE(kvtest::WaitUntil([&] { return heard().size() >= expected.size(); }));
        EXPECT_EQ(expected, heard());
    }
}

// A host that applies changes in place (it checks each written root): each
// change is applied before its reply, which says that the core does not
// restart; commands that come meanwhile wait their turn instead of being
// refused. Only a restart is announced to the host beforehand.
TEST_F(ChannelTest, GivenAHostThatAppliesInPlace_ThenChangesAreAppliedInOrderBeforeTheirReplies) {
    Configure("{}");
    std::vector<std::pair<size_t, size_t>> atRenew;  // cameras in the file, replies sent
    ctl.reset();
    state = std::make_shared<ConfigState>(storage, [&] {
        std::lock_guard<std::mutex> l(m);
        atRenew.push_back({File()["cameras"].size(), rec.Size()});
        return true;
    });
    state->SetRenewNotice([this](bool coming) {
        std::lock_guard<std::mutex> l(m);
        notices.push_back({coming, rec.Size()});
    });
    state->SetChangeCheck([](const Json::Value& root) {
        for (const Json::Value& c : root["cameras"])
            if (c["name"] == "big") return std::string("the \"archive\" settings changed");
        return std::string();
    });
    ChannelManagerOptions co;
    co.renewDelayMs = 20;
    ArcConfigOptions ao;
    ao.roots = {tmp.path() + "/disk"};
    ctl.reset(new ConfigCtlManager(bus, state, co, ao));

    auto putOf = [&](const std::string& name) {
        Json::Value put = ParseJson(kOneCamera);
        put["channels"][0]["name"] = name;
        put["channels"][0]["instance_id"] = "i-" + name;
        return put;
    };
    // Two changes at once from the cloud, without an identity (taken as it is).
    rec.Clear();
    utils::mbus::MsgParams params;
    params.SetRespType(kCloud);
    for (const char* name : {"gate", "yard"}) {
        Json::Value env(Json::objectValue);
        env["cmd"] = "device.channel.put";
        env["uid"] = name;
        env["args"] = putOf(name);
        ASSERT_TRUE(bus->Post(cc_msg::MakeRunJsonCmdMsgType("device.channel.put"), env, params));
    }
    ASSERT_TRUE(rec.WaitSize(2));
    for (const jctest::Seen& seen : rec.Get()) {
        const Json::Value& args = seen.data["args"];
        EXPECT_EQ(200, args["status"].asInt()) << args.toStyledString();
        EXPECT_FALSE(args["core_restart"].asBool());
        EXPECT_FALSE(args.isMember("restart_reason"));
    }
    EXPECT_EQ("gate", rec.Get()[0].data["uid"].asString());
    {
        std::lock_guard<std::mutex> l(m);
        // Each change is applied before its own reply; the first reply goes
        // out before the second change, but reaches the recorder through the
        // bus and may not have arrived yet when the second change is applied.
        ASSERT_EQ(2u, atRenew.size());
        EXPECT_EQ((std::pair<size_t, size_t>{1, 0}), atRenew[0]);
        EXPECT_EQ(2u, atRenew[1].first);
        EXPECT_LE(atRenew[1].second, 1u);
        EXPECT_TRUE(notices.empty());
    }
    EXPECT_EQ(ConfigState::kReady, state->GetState());
    EXPECT_EQ(200, Run("device.channel.get", "")["status"].asInt());

    // A change the host restarts for: announced, said in the reply, and the
    // configuration takes no more changes.
    Json::Value big = Run("device.channel.put", Json::FastWriter().write(putOf("big")));
    ASSERT_EQ(200, big["status"].asInt());
    EXPECT_TRUE(big["core_restart"].asBool());
    EXPECT_EQ("the \"archive\" settings changed", big["restart_reason"].asString());
    EXPECT_TRUE(kvtest::WaitUntil([&] { return state->GetState() == ConfigState::kApplied; }));
    EXPECT_EQ(429, Run("device.channel.get", "")["status"].asInt());
    std::lock_guard<std::mutex> l(m);
    ASSERT_EQ(1u, notices.size());
    EXPECT_TRUE(notices[0].first);
}

TEST_F(ChannelTest, StaleOrMissingIdentityAndBadInputChangeNothing) {
    Configure(R"({"cameras": [{"id": 3, "name": "c3", "urlHigh": "rtsp://x/"}]})");
    const std::string before = kvtest::ReadFile(path);
    const std::string cam = R"("video": {"primary": "rtsp://h/"})";
    struct Case {
        std::string cmd, args, transport;
        int status;
    } cases[] = {
        {"device.channel.put", R"({"config_state_id": "stale", "port": 1, "channels": [{)" + cam + "}]}", kCloud, 410},
        {"device.channel.put", R"({"config_state_id": 5, "port": 1, "channels": [{)" + cam + "}]}", kCloud, 410},
        {"device.channel.put", R"({"port": 1, "channels": [{)" + cam + "}]}", kLocal, 409},
        {"device.channel.delete", R"({"channels": [{"cam_id": 196608}]})", kLocal, 409},
        {"device.channel.put", R"({"port": "x", "channels": [{)" + cam + "}]}", kCloud, 400},
        {"device.channel.put", R"({"port": 1, "channels": [{"cam_id": 196608, )" + cam + R"(}, {"cam_id": 196609, )" +
             cam + "}]}",
         kCloud, 400},
        {"device.channel.put", R"({"port": 1, "channels": [{"cam_id": -1, )" + cam + "}]}", kCloud, 400},
        {"device.channel.put", R"({"port": 1, "channels": [{"cam_id": 2147483647, )" + cam + "}]}", kCloud, 400},
        {"device.channel.put", R"({"port": 1, "channels": [{"cam_id": 65537, )" + cam + "}]}", kCloud, 400},
        {"device.channel.put", R"({"port": 1, "channels": [{"video": {"primary": "rtsp://h/\n"}}]})", kCloud, 400},
        {"device.channel.get", R"({"channels": [{"cam_id": "3"}]})", kCloud, 400},
        {"device.channel.get", R"({"channels": [{"cam_id": 9999}]})", kCloud, 404},
        {"device.channel.delete", R"({})", kCloud, 400},
        {"device.channel.rename", R"({})", kCloud, 404},
        {"device.channel.put", "", kCloud, 400},
    };
    for (const Case& c : cases) {
        Json::Value r = Run(c.cmd, c.args, c.transport);
        EXPECT_EQ(c.status, r["status"].asInt()) << c.cmd << " " << c.args;
        EXPECT_FALSE(r["reason"].asString().empty());
        EXPECT_EQ(before, kvtest::ReadFile(path)) << c.args;
    }
    Run("device.channel.get", "", kCloud, false);  // no uid: no reply
    EXPECT_EQ(0, Renews());
}

// An archive_id that names no local archive (an archive written by hand
// without instanceId answers "" to a get) does not refuse the put: the
// channel is stored not recording, its reply entry says why, and the other
// channels of a group put are stored as asked. Before, the whole put was a
// 400 and a recording camera could not even be renamed.
TEST_F(ChannelTest, GivenAnArchiveIdNamingNoArchive_ThenTheChannelIsStoredNotRecordingAndTheRestAsAsked) {
    Configure(R"({"archive": {"id": 0, "path": ")" + tmp.file("main") + R"("},
                  "archives": [{"id": 4, "path": ")" + tmp.file("other") + R"(", "instanceId": "other"}]})");
    auto channel = [](const char* name, const char* archive) {
        return std::string(R"({"name": ")") + name + R"(", "hw_id": ")" + name + R"(", "video": {"primary":
            "rtsp://h/)" + name + R"("}, "local_storage": {"archive_id": ")" + archive +
               R"(", "record_type": "continuous"}})";
    };
    const Json::Value r = Run("device.channel.put", R"({"port": 1, "ch_group_instance_id": "nvr", "channels": [)" +
                                                        channel("a", "") + "," + channel("b", "other") + "," +
                                                        channel("c", "nope") + "]}");
    ASSERT_EQ(200, r["status"].asInt()) << r.toStyledString();
    const Json::Value& result = r["result"];
    ASSERT_EQ(3u, result.size());
    EXPECT_NE(std::string::npos, result[0u]["warning"].asString().find("not recorded: local_storage.archive_id is empty"));
    EXPECT_FALSE(result[1u].isMember("warning")) << result.toStyledString();
    EXPECT_NE(std::string::npos, result[2u]["warning"].asString().find("\"nope\" names no local archive"));
    std::map<std::string, Json::Value> cameras;
    const Json::Value file = File();
    for (const Json::Value& c : file["cameras"]) cameras[c["name"].asString()] = c;
    ASSERT_EQ(3u, cameras.size());
    EXPECT_EQ("continuous", cameras["b"]["recordType"].asString());
    EXPECT_EQ(4, cameras["b"]["archiveId"].asInt());
    for (const char* name : {"a", "c"}) {
        EXPECT_EQ("disable", cameras[name]["recordType"].asString()) << name;
        EXPECT_FALSE(cameras[name].isMember("archiveId")) << name;
    }
    EXPECT_TRUE(WaitRenews(1));
}

// Arguments of the wrong shape are a client's mistake: 400, with the member
// that is wrong named in the reason.
TEST_F(ChannelTest, GivenArgumentsOfTheWrongShape_ThenTheReplyIs400NamingTheMember) {
    Configure(R"({"cameras": [{"id": 3, "name": "c3", "urlHigh": "rtsp://x/"}]})");
    const std::string before = kvtest::ReadFile(path);
    struct Case {
        const char* cmd;
        const char* args;
        const char* member;
    } cases[] = {
        {"device.channel.delete", R"({"channels": [196608]})", "args.channels[0]"},
        {"device.channel.delete", R"({"channels": [{"cam_id": 196608}, "i-gate"]})", "args.channels[1]"},
        {"device.channel.delete", R"({"channels": {"cam_id": 196608}})", "args.channels"},
        {"device.channel.delete", R"({"channels": [{"cam_id": 1.5}]})", "args.channels[0].cam_id"},
        {"device.channel.delete", R"({"ch_group_instance_id": 7})", "args.ch_group_instance_id"},
        {"device.channel.delete", R"({})", "args.channels"},
        {"device.channel.delete", R"(7)", "args"},
        {"device.channel.get", R"({"channels": [196608]})", "args.channels[0]"},
        {"device.channel.get", R"("all")", "args"},
        {"device.channel.put", R"({"port": 1, "channels": [196608]})", "channels[0]"},
        {"device.channel.put", R"({"port": [554], "channels": [{"video": {"primary": "rtsp://h/"}}]})", "port"},
    };
    for (const Case& c : cases) {
        const Json::Value r = Run(c.cmd, c.args);
        EXPECT_EQ(400, r["status"].asInt()) << c.cmd << " " << c.args;
        EXPECT_NE(std::string::npos, r["reason"].asString().find(c.member)) << c.args << ": " << r["reason"];
    }
    EXPECT_EQ(before, kvtest::ReadFile(path));
}

TEST_F(ChannelTest, CredentialsAreWriteOnly) {
    Configure("{}");
    Json::Value r = Run("device.channel.put", kOneCamera);
    ASSERT_EQ(200, r["status"].asInt());
    int camId = r["result"][0u]["cam_id"].asInt();
    ASSERT_TRUE(WaitRenews(1));
    Reconfigure();
    Json::Value get = Run("device.channel.get", "");
    Json::Value dev = get["result"][0u];
    EXPECT_EQ("***", dev["password"].asString());
    EXPECT_EQ("rtsp://admin:***@10.0.0.5/main", dev["channels"][0u]["video"]["primary"].asString());
    EXPECT_EQ(std::string::npos, Json::FastWriter().write(get).find("campw"));

    // Sending the placeholders back keeps what is stored.
    dev["config_state_id"] = get["config_state_id"];
    dev["channels"][0u]["name"] = "front gate";
    const Json::Value back = Run("device.channel.put", Json::FastWriter().write(dev), kLocal);
    ASSERT_EQ(200, back["status"].asInt()) << back["reason"];
    Json::Value cam = File()["cameras"][0u];
    EXPECT_EQ(camId >> 16, cam["id"].asInt());
    EXPECT_EQ("front gate", cam["name"].asString());
    EXPECT_EQ("rtsp://admin:campw@10.0.0.5/main", cam["urlHigh"].asString());
    EXPECT_EQ("devpw", cam["deviceInfo"]["password"].asString());
}

// A password written into the file with a raw "@" (the server opens the
// address so) is hidden by a get, and its "***" put back keeps it. Before,
// the get showed it and the put refused the "***".
TEST_F(ChannelTest, GivenAPasswordWithARawAtSign_ThenTheGetHidesItAndThePutKeepsIt) {
    Configure(R"({"cameras": [{"id": 2, "name": "Gate", "urlHigh": "rtsp://admin:p:a@s%2Fs@127.0.0.1:30557/x"}]})");
    const Json::Value get = Run("device.channel.get", "");
    Json::Value channel = get["result"][0u]["channels"][0u];
    EXPECT_EQ("rtsp://admin:***@127.0.0.1:30557/x", channel["video"]["primary"].asString());
    EXPECT_EQ(std::string::npos, Json::FastWriter().write(get).find("s%2Fs")) << get.toStyledString();
    channel["name"] = "Front gate";
    Json::Value args(Json::objectValue);
    args["config_state_id"] = get["config_state_id"];
    args["port"] = 554;
    args["channels"].append(channel);
    const Json::Value r = Run("device.channel.put", Json::FastWriter().write(args));
    ASSERT_EQ(200, r["status"].asInt()) << r["reason"];
    EXPECT_EQ("rtsp://admin:p:a%40s%2Fs@127.0.0.1:30557/x", File()["cameras"][0u]["urlHigh"].asString());
}

// A camera written by hand with keys the channel form does not carry: a get
// and a put that renames it keep them, and what the form carries is written
// as the put says (a stream it drops goes).
TEST_F(ChannelTest, GivenAHandWrittenCamera_WhenRenamedByGetAndPut_ThenOnlyWhatTheFormCarriesIsRewritten) {
    Configure(R"({"cameras": [{"id": 2, "name": "Gate", "urlHigh": "rtsp://10.0.0.5/main", "urlMedium":
        "rtsp://10.0.0.5/sub", "user": "admin", "password": "campw", "useSound": false, "mdSensitivity": 70,
        "streamHigh": {"bufferLimitSec": 4}, "isTurnedOff": true}]})");
    const Json::Value get = Run("device.channel.get", "");
    Json::Value channel = get["result"][0u]["channels"][0u];
    channel["name"] = "Front gate";
    channel["video"]["secondary"] = "";
    Json::Value args(Json::objectValue);
    args["config_state_id"] = get["config_state_id"];
    args["port"] = 554;
    args["channels"].append(channel);
    const Json::Value r = Run("device.channel.put", Json::FastWriter().write(args));
    ASSERT_EQ(200, r["status"].asInt()) << r["reason"];
    const Json::Value cam = File()["cameras"][0u];
    EXPECT_EQ("Front gate", cam["name"].asString());
    EXPECT_FALSE(cam.isMember("urlMedium"));
    EXPECT_TRUE(cam["isTurnedOff"].asBool());
    EXPECT_EQ("admin", cam["user"].asString());
    EXPECT_EQ("campw", cam["password"].asString());
    EXPECT_FALSE(cam["useSound"].asBool());
    EXPECT_EQ(70, cam["mdSensitivity"].asInt());
    EXPECT_EQ(4, cam["streamHigh"]["bufferLimitSec"].asInt());
    // Left out, the camera's own detector is on: the rename left it so (it
    // wrote false). A put that changes the events writes it as they say.
    EXPECT_FALSE(cam.isMember("useCameraMotionDetector")) << cam.toStyledString();
    ASSERT_TRUE(WaitRenews(1));
    Reconfigure();
    const Json::Value again = Run("device.channel.get", "");
    args["config_state_id"] = again["config_state_id"];
    args["channels"][0u] = again["result"][0u]["channels"][0u];
    args["channels"][0u]["events"] = "onvif";
    ASSERT_EQ(200, Run("device.channel.put", Json::FastWriter().write(args))["status"].asInt());
    EXPECT_TRUE(File()["cameras"][0u]["useCameraMotionDetector"].asBool());
}

TEST_F(ChannelTest, GroupsAreReplacedAndShrunkAsAWhole) {
    Configure(R"({"cameras": [{"id": 1, "name": "plain", "urlHigh": "rtsp://p/"}]})");
    Json::Value r = Run("device.channel.put", R"({"port": 37777, "ch_group_instance_id": "nvr1", "ch_group_name": "NVR",
        "channels": [{"hw_id": "1", "video": {"primary": "rtsp://n/1"}, "storage": "isapi://n/"},
                     {"hw_id": "2", "video": {"primary": "rtsp://n/2"}, "storage": "isapi://n/"},
                     {"hw_id": "3", "video": {"primary": "rtsp://n/3"}}]})");
    ASSERT_EQ(200, r["status"].asInt()) << r.toStyledString();
    Json::Value file = File();
    ASSERT_EQ(1u, file["dvrs"].size());
    EXPECT_EQ(3u, file["dvrs"][0u]["streams"].size());
    ASSERT_EQ(1u, file["archives"].size());  // two channels share one edge archive
    ASSERT_TRUE(WaitRenews(1));
    Reconfigure();

    // A plain put may not take a group channel.
    Json::Value steal = ParseJson(R"({"port": 1, "channels": [{"video": {"primary": "rtsp://x/"}}]})");
    steal["channels"][0u]["cam_id"] = r["result"][0u]["cam_id"];
    EXPECT_EQ(409, Run("device.channel.put", Json::FastWriter().write(steal))["status"].asInt());

    Json::Value get = Run("device.channel.get", R"({"ch_group_instance_id": "nvr1"})");
    ASSERT_EQ(1u, get["result"].size());
    EXPECT_EQ("NVR", get["result"][0u]["ch_group_name"].asString());
    EXPECT_EQ(3u, get["result"][0u]["channels"].size());

    Json::Value del(Json::objectValue);
    del["channels"][0u]["cam_id"] = r["result"][1u]["cam_id"];
    ASSERT_EQ(200, Run("device.channel.delete", Json::FastWriter().write(del))["status"].asInt());
    file = File();
    EXPECT_EQ(2u, file["dvrs"][0u]["streams"].size());
    EXPECT_EQ(3u, file["cameras"].size());
    ASSERT_TRUE(WaitRenews(2));
    Reconfigure();
    ASSERT_EQ(200, Run("device.channel.delete", R"({"ch_group_instance_id": "nvr1"})")["status"].asInt());
    file = File();
    EXPECT_FALSE(file.isMember("dvrs"));
    EXPECT_FALSE(file.isMember("archives"));
    EXPECT_EQ(1u, file["cameras"].size());
}

// A key the start named but runs with (a misspelt "recordTyp", a transport
// it does not know) is the file's own: a command that moves its camera up
// the list, or changes that camera, writes it on. Only a line the command
// itself adds is refused, where it then stands. Before, a delete of an
// earlier camera was refused, naming the tolerated keys one place off.
TEST_F(ChannelTest, GivenKeysTheStartNamed_WhenOtherCamerasChange_ThenTheyAreKeptAndOnlyNewOnesRefused) {
    // The host's check, in its words: a line for each such member.
    valueCheck = [](const Json::Value& root) {
        std::vector<std::string> lines;
        for (Json::ArrayIndex i = 0; i < root["cameras"].size(); ++i) {
            const Json::Value& c = root["cameras"][i];
            const std::string at = "cameras[" + std::to_string(i) + "].";
            if (c.isMember("recordTyp")) lines.push_back(at + "recordTyp: unknown key");
            if (c["rtspTransport"] == "sctp") lines.push_back(at + "rtspTransport: \"sctp\" is not one of ...");
        }
        return lines;
    };
    Configure(R"({"cameras": [{"id": 1, "name": "A", "urlHigh": "rtsp://a/"},
        {"id": 2, "name": "B", "urlHigh": "rtsp://b/", "recordTyp": "motion"},
        {"id": 3, "name": "C", "urlHigh": "rtsp://c/", "rtspTransport": "sctp"},
        {"id": 4, "name": "D", "urlHigh": "rtsp://d/"}]})");
    auto put = [&](const Json::Value& channel) {
        Json::Value args(Json::objectValue);
        args["port"] = 554;
        args["channels"].append(channel);
        return Run("device.channel.put", Json::FastWriter().write(args));
    };
    auto channelOf = [&](int id) {
        const Json::Value get = Run("device.channel.get", "");
        for (const Json::Value& d : get["result"])
            for (const Json::Value& c : d["channels"])
                if (c["cam_id"].asInt() == id << 16) return c;
        return Json::Value();
    };
    int renews = 0;
    auto applied = [&] {
        ASSERT_TRUE(WaitRenews(++renews));
        Reconfigure();
    };

    auto camera = [&](int id) {
        const Json::Value file = File();
        for (const Json::Value& c : file["cameras"])
            if (c["id"].asInt() == id) return c;
        return Json::Value();
    };

    // The first camera goes: the others move up, their keys with them.
    const Json::Value gone = Run("device.channel.delete", R"({"channels": [{"cam_id": 65536}]})");
    ASSERT_EQ(200, gone["status"].asInt()) << gone.toStyledString();
    applied();
    EXPECT_EQ(3u, File()["cameras"].size());
    EXPECT_EQ("motion", camera(2)["recordTyp"].asString());
    EXPECT_EQ("sctp", camera(3)["rtspTransport"].asString());

    // The camera with the misspelt key is renamed (and so written anew, at
    // the end of the list): the key stays.
    Json::Value b = channelOf(2);
    b["name"] = "B renamed";
    const Json::Value renamed = put(b);
    ASSERT_EQ(200, renamed["status"].asInt()) << renamed.toStyledString();
    applied();
    EXPECT_EQ("motion", camera(2)["recordTyp"].asString());
    EXPECT_EQ("B renamed", camera(2)["name"].asString());
    ASSERT_EQ(200, Run("device.channel.delete", R"({"channels": [{"cam_id": 262144}]})")["status"].asInt());
    applied();

    // A new camera with the transport the start does not know is refused,
    // named where it would stand, though another camera has it already.
    const Json::Value refused =
        put(ParseJson(R"({"name": "E", "video": {"primary": "rtsp://e/", "rtsp_transport": "sctp"}})"));
    EXPECT_EQ(400, refused["status"].asInt()) << refused.toStyledString();
    EXPECT_EQ("cameras[2].rtspTransport: \"sctp\" is not one of ...", refused["reason"].asString());
    EXPECT_EQ(2u, File()["cameras"].size());
    // So is the same value given to a camera that did not have it.
    Json::Value c = channelOf(2);
    c["video"]["rtsp_transport"] = "sctp";
    EXPECT_EQ("cameras[1].rtspTransport: \"sctp\" is not one of ...", put(c)["reason"].asString());
    EXPECT_EQ("auto", camera(2)["rtspTransport"].asString());
}

TEST_F(ChannelTest, AFailedWriteKeepsTheOldDocumentAndSkipsTheRenew) {
    std::string dir = tmp.file("conf");
    ::mkdir(dir.c_str(), 0700);
    path = dir + "/camcored.config";
    Configure("{}");
    ASSERT_EQ(0, ::unlink(path.c_str()));
    ASSERT_EQ(0, ::rmdir(dir.c_str()));
    Json::Value r = Run("device.channel.put", kOneCamera);
    EXPECT_EQ(500, r["status"].asInt());
    EXPECT_EQ("File sync failed", r["reason"].asString());
    Drain("ctx.device.channel");
    EXPECT_EQ(0, Renews());
    EXPECT_EQ(200, Run("device.channel.get", "")["status"].asInt());
    EXPECT_EQ(0u, Run("device.channel.get", "")["result"].size());
}

TEST_F(ChannelTest, ServerDeletionComesOnlyFromTheCloud) {
    Configure(R"({"cameras": [{"id": 1, "urlHigh": "rtsp://p/"}], "account": {"id": 5}, "network": {"x": 1}})");
    Json::Value env = ParseJson(R"({"cmd": "server-deleted", "uid": "1"})");
    bus->Post(cc_msg::MakeRunJsonCmdMsgType("server-deleted"), env, utils::mbus::MsgParams().SetRespType(kLocal));
    Drain("ctx.device.channel");
    EXPECT_TRUE(File().isMember("account"));
    bus->Post(cc_msg::MakeRunJsonCmdMsgType("server-deleted"), env, utils::mbus::MsgParams().SetRespType(kCloud));
    ASSERT_TRUE(WaitRenews(1));
    Json::Value file = File();
    EXPECT_FALSE(file.isMember("account") || file.isMember("cameras"));
    EXPECT_TRUE(file.isMember("network"));
}

TEST_F(ChannelTest, ArchivesLiveBeneathTheRootsAndLeaveTheirCamerasWhenDeleted) {
    Configure(R"({"cameras": [{"id": 1, "urlHigh": "rtsp://p/", "archiveId": 3, "archiveInstanceId": "a1"}],
                  "archive": {"id": 3, "path": "/elsewhere/old", "instanceId": "a1"}})");
    const std::string disk = tmp.path() + "/disk";
    Json::Value get = Run("device.archive.get", "");
    ASSERT_EQ(200, get["status"].asInt());
    ASSERT_EQ(1u, get["archives"].size());
    EXPECT_EQ(300, get["archives"][0u]["max_fragment_duration"].asInt());
    EXPECT_EQ(256, get["archives"][0u]["critical_avail_disk_space"].asInt());

    struct Case {
        std::string archive;
        int status;
    } cases[] = {
        {R"({"id": "b", "type": "sqlite", "path": "/etc"})", 400},
        {R"({"id": "b", "type": "sqlite", "path": ")" + disk + R"(/../../etc"})", 400},
        {R"({"id": "b", "type": "sqlite", "path": ")" + disk + R"(/b", "db_path": "/tmp/x.db"})", 400},
        {R"({"id": "b", "type": "sqlite", "path": ")" + disk + R"(/b", "size_limit": -5})", 400},
        {R"({"id": "b", "type": "ftp", "path": ")" + disk + R"(/b"})", 400},
        {R"({"id": "b", "type": "sqlite", "path": "rtsp://cam/"})", 400},
        {R"({"id": "b", "type": "sqlite", "path": ")" + disk + R"(/b", "size_limit": 1000})", 200},
    };
    for (const Case& c : cases) {
        Json::Value r = Run("device.archive.put", R"({"archives": [)" + c.archive + "]}");
        EXPECT_EQ(c.status, r["status"].asInt()) << c.archive;
    }
    ASSERT_TRUE(WaitRenews(1));
    Reconfigure();
    Json::Value file = File();
    ASSERT_EQ(1u, file["archives"].size());
    EXPECT_EQ(4, file["archives"][0u]["id"].asInt());
    EXPECT_EQ(1000, file["archives"][0u]["sizeLimit"].asInt());

    Json::Value del = Run("device.archive.delete", R"({"archives": [{"id": "a1"}]})");
    ASSERT_EQ(200, del["status"].asInt());
    EXPECT_EQ(Hash(), del["config_state_id"].asString());
    file = File();
    EXPECT_FALSE(file.isMember("archive"));
    EXPECT_FALSE(file["cameras"][0u].isMember("archiveId"));
    EXPECT_FALSE(file["cameras"][0u].isMember("archiveInstanceId"));
}
