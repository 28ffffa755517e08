// The command form of channels, its checks, the settings form and the
// configuration identity.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include "cc_channel/channel_params.h"
#include "cc_channel/config_lists.h"
#include "cc_channel/config_state.h"
#include "cc_channel/settings_form.h"
#include "kvtest/kvtest.h"

using namespace cc_channel;

namespace {

Json::Value J(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string err;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &err)) << text;
    return v;
}

// "ok" or the parse or check failure.
std::string ParseAndCheck(const std::string& args) {
    ChannelSumParams p;
    try {
        ParseChannelParams(J(args), p);
    } catch (const std::exception& e) {
        return e.what();
    }
    auto r = CheckChannelsParams(p);
    return r.first ? "ok" : r.second;
}

// SHA-1 and Base64 by an independent program.
std::string HashByPython(const std::string& text) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("in"), text);
    std::string out;
    kvtest::Run({kvtest::DebianPython(), "-c",
                 "import hashlib,base64,sys;sys.stdout.write(base64.b64encode(hashlib.sha1(open(sys.argv[1],'rb').read()).digest()).decode())",
                 dir.file("in")},
                &out);
    return out;
}

}  // namespace

TEST(ChannelCommandForm, PutArgumentsAreParsedAndChecked) {
    const std::string cam = R"("video": {"primary": "rtsp://10.0.0.1/live"})";
    struct Case {
        std::string args, result;
    } cases[] = {
        {R"({"port": 554, "channels": [{)" + cam + "}]}", "ok"},
        {R"({"channels": [{)" + cam + "}]}", "port is not in range"},
        {R"({"port": 65536, "channels": [{)" + cam + "}]}", "port is not in range"},
        {R"({"port": 65535, "channels": [{"cam_id": null, )" + cam + "}]}", "ok"},
        {R"({"port": 1, "channels": [{"cam_id": "5", )" + cam + "}]}", "channels[0].cam_id must be an integer or null"},
        {R"({"port": "554", "channels": [{)" + cam + "}]}", "port must be an integer"},
        {R"({"port": 1, "use_https": "yes", "channels": [{)" + cam + "}]}", "use_https must be true or false"},
        {R"({"port": 1, "channels": {}})", "no channels array"},
        {R"({"port": 1, "channels": []})", "empty channels"},
        {R"({"port": 1, "channels": [{)" + cam + R"(}, 1]})", "channels[1] must be an object"},
        {R"({"port": 1, "channels": [{}]})", "node video is not object"},
        {R"({"port": 1, "channels": [{"video": {"primary": 5}}]})", "node video.primary is not string"},
        {R"({"port": 1, "channels": [{"video": {"primary": ""}}]})", "video.primary is empty"},
        {R"({"port": 1, "channels": [{"video": {"primary": "javascript:void"}}]})", "video.primary invalid url"},
        {R"({"port": 1, "channels": [{"video": {"primary": "rtsp://h/a\u0001b"}}]})", "video.primary invalid url"},
        {R"({"port": 1, "channels": [{"video": {"primary": "rtsp://h/", "third": "gopher://x/"}}]})",
         "video.third invalid url"},
        {R"({"port": 1, "channels": [{"storage": "sqlite:///a", )" + cam + "}]}", "storage invalid url"},
        {R"({"port": 1, "channels": [{"storage": "x:/a", )" + cam + "}]}", "storage invalid url"},
        {R"({"port": 1, "channels": [{"storage": "isapi://cam/", )" + cam + "}]}", "ok"},
        // A PTZ URL names the camera's PTZ interface, as device details give it.
        {R"({"port": 1, "channels": [{"ptz": "onvif-ptz://admin:pw@10.0.0.1:8899", )" + cam + "}]}", "ok"},
        {R"({"port": 1, "channels": [{"ptz": "hik-ptz://admin:pw@10.0.0.1/?channel=2", )" + cam + "}]}", "ok"},
        {R"({"port": 1, "channels": [{"ptz": "rtsp://10.0.0.1/", )" + cam + "}]}", "ptz invalid url"},
        {R"({"port": 1, "channels": [{"ptz": "file:///etc/passwd", )" + cam + "}]}", "ptz invalid url"},
        {R"({"port": 1, "channels": [{"hw_id": "1", )" + cam + R"(}, {"hw_id": "1", )" + cam + "}]}", "ok"},
        {R"({"port": 1, "ch_group_instance_id": "g", "channels": [{"hw_id": "1", )" + cam + R"(}, {"hw_id": "1", )" +
             cam + "}]}",
         "duplicated hw_id"},
        {R"({"port": 1, "ch_group_instance_id": "g", "channels": [{)" + cam + "}]}", "empty hw_id"},
        {R"({"port": 1, "channels": [{"name": {"a": 1}, )" + cam + "}]}", "name must be a text"},
        {R"({"port": 1, "channels": [{"local_storage": {"record_type": "schedule", "record_quality": "high"}, )" + cam +
             "}]}",
         "ok"},
        {R"({"port": 1, "channels": [{"local_storage": {"record_type": "never", "record_quality": "high"}, )" + cam +
             "}]}",
         "record_type \"never\" is invalid (one of disable, edge, event, continuous, schedule)"},
        // A missing quality is the main stream's; a wrong one is named with what it takes.
        {R"({"port": 1, "channels": [{"local_storage": {"record_type": "continuous"}, )" + cam + "}]}", "ok"},
        {R"({"port": 1, "channels": [{"local_storage": {"record_type": "continuous", "record_quality": "best"}, )" +
             cam + "}]}",
         "record_quality \"best\" is invalid (one of high, medium, low, high+medium, high+low, medium+low)"},
        {R"({"port": 1, "channels": [{"local_storage": {"record_quality": "low"}, )" + cam + "}]}",
         "record_type is missing (one of disable, edge, event, continuous, schedule)"},
        {R"({"port": 1, "channels": [{"local_storage": {"record_type": "event", "record_quality": "high",
            "schedule": [{"record_type": "edge", "day_of_week": "mo", "begin": 0, "end": 10}]}, )" +
             cam + "}]}",
         "schedule record_type \"edge\" is invalid (one of disable, event, continuous)"},
    };
    for (const Case& c : cases) {
        std::string got = ParseAndCheck(c.args);
        if (c.result == "*") EXPECT_NE("ok", got) << c.args;
        else EXPECT_EQ(c.result, got) << c.args;
    }
}

// Addresses as a user types them (a password with "€" or "!", a file name
// with blanks and accents) are taken, and kept as the URLs they mean.
TEST(ChannelCommandForm, GivenTypedAddresses_ThenTheyAreTakenAndKeptPercentEncoded) {
    ChannelSumParams p;
    ParseChannelParams(J(R"({"port": 80, "channels": [{"video": {"primary": "rtsp://admin:s\u20accret!@10.0.0.1/live",
        "secondary": "file:///srv/media/Hof \u00dcbersicht.mp4"}, "ptz": "onvif-ptz://admin:s\u20accret!@10.0.0.1:80"}]})"),
                       p);
    EXPECT_EQ(std::make_pair(true, std::string()), CheckChannelsParams(p));
    const ChannelParams& ch = p.channels[0];
    EXPECT_EQ("rtsp://admin:s%E2%82%ACcret!@10.0.0.1/live", ch.video.primary);
    EXPECT_EQ("file:///srv/media/Hof%20%C3%9Cbersicht.mp4", ch.video.secondary);
    EXPECT_EQ("onvif-ptz://admin:s%E2%82%ACcret!@10.0.0.1:80", ch.ptz);
}

TEST(ChannelCommandForm, ScheduleIntervalsAndPlansRoundTrip) {
    struct Case {
        int begin, end;
        bool ok;
    } cases[] = {{0, 86400, true}, {5, 5, false}, {-1, 10, false}, {0, 86401, false}};
    for (const Case& c : cases) {
        Json::Value e = J(R"({"record_type": "continuous", "day_of_week": "su"})");
        e["begin"] = c.begin;
        e["end"] = c.end;
        if (c.ok) EXPECT_NO_THROW(StorageSchedule::FromCloudJson(e));
        else EXPECT_THROW(StorageSchedule::FromCloudJson(e), std::runtime_error);
    }
    LocalStorage plan = LocalStorage::FromCloudJson(J(R"({"archive_id": "a1", "record_type": "edge",
        "record_quality": "high+low", "schedule": [{"record_type": "event", "day_of_week": "tu", "begin": 1, "end": 2}]})"));
    Json::Value entry(Json::objectValue);
    plan.FillConfigJson(entry);
    EXPECT_EQ(J(R"({"archiveInstanceId": "a1", "recordType": "disable", "recordQuality": "high+low",
                    "schedule": [{"action": "rec_m", "dayOfWeek": "tu", "begin": 1, "end": 2}]})"),
              entry);
    entry["schedule"].append(J(R"({"action": "rec_c", "dayOfWeek": "mo", "begin": "0", "end": 5})"));
    LocalStorage back = LocalStorage::FromConfigJson(entry);
    EXPECT_EQ(LocalStorage::kDisable, back.record_type);
    ASSERT_EQ(1u, back.schedule.size());
    EXPECT_EQ(J(R"([{"record_type": "event", "day_of_week": "tu", "begin": 1, "end": 2}])"),
              back.ToCloudJson()["schedule"]);
    EXPECT_EQ(Json::Value(Json::arrayValue), LocalStorage().ToCloudJson()["schedule"]);
}

// Every quality a command takes is the one the file records, and what the
// file holds (its words in any case and order) reads back as the same one.
TEST(ChannelCommandForm, GivenEachRecordQuality_ThenTheFileKeepsItAndReadsItBack) {
    struct Case {
        const char* command;
        const char* file;  // as a user may have typed it
    } cases[] = {{"high", "High"},           {"medium", "medium"},      {"low", "LOW"},
                 {"high+medium", "medium+high"}, {"high+low", "low+High"}, {"medium+low", "Low+Medium"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        LocalStorage plan = LocalStorage::FromCloudJson(J(std::string(R"({"record_type": "continuous", "record_quality": ")") +
                                                          c.command + "\"}"));
        Json::Value entry(Json::objectValue);
        plan.FillConfigJson(entry);
        EXPECT_EQ(c.command, entry["recordQuality"].asString());
        EXPECT_EQ(c.command, LocalStorage::FromConfigJson(entry).ToCloudJson()["record_quality"].asString());
        entry["recordQuality"] = c.file;
        EXPECT_EQ(c.command, LocalStorage::FromConfigJson(entry).ToCloudJson()["record_quality"].asString());
    }
}

TEST(ConfigIdentity, HashIsBase64OfSha1OfTheCompactSections) {
    struct Case {
        std::string root, text;
    } cases[] = {
        {"{}", R"({"archive":null,"archives":null,"cameras":null,"drvs":null})"},
        {R"({"dvrs": [{"id": 1}], "gui": {"x": 1}, "cameras": [{"id": 2, "name": "x y"}]})",
         R"({"archive":null,"archives":null,"cameras":[{"id":2,"name":"x y"}],"drvs":[{"id":1}]})"},
    };
    for (const Case& c : cases) {
        std::string hash = CalculateConfigHash(J(c.root));
        EXPECT_EQ(28u, hash.size());
        EXPECT_EQ(HashByPython(c.text + "\n"), hash) << c.root;
    }
    EXPECT_NE(CalculateConfigHash(J(R"({"dvrs": [1]})")), CalculateConfigHash(J(R"({"drvs": [1]})")));
    EXPECT_EQ(CalculateConfigHash(J(R"({"cameras": [], "account": {"a": 1}})")),
              CalculateConfigHash(J(R"({"cameras": []})")));
}

TEST(ConfigIdentity, LastIdsKeepTheOtherDesktopKeys) {
    Json::Value root = J(R"({"gui": {"desktop": {"theme": "dark", "lastId": 7}}})");
    LastIdList ids;
    ids.LoadFromJson(root);
    EXPECT_EQ(7, ids.last_camera_id.AsInt());
    EXPECT_FALSE(ids.last_dvr_id.IsValid());
    ids.SaveToJson(root);
    EXPECT_EQ(J(R"({"theme": "dark", "lastId": 7, "lastDvrId": 65535, "lastArchiveId": 65535})"), root["gui"]["desktop"]);
    Json::Value bare = J(R"({"gui": 5})");
    ids.SaveToJson(bare);
    EXPECT_TRUE(bare["gui"]["desktop"].isObject());
}

TEST(SettingsForm, ChannelEntriesAndEdgeArchivePaths) {
    ChannelSumParams g;
    g.port = 80;
    ChannelParams ch;
    ch.cam_id = utils::StreamId(3 << 16);
    ch.video.primary = "rtsp://h/1";
    Json::Value e = MakeChannel(ch, g);
    for (const char* absent : {"hwId", "storage", "schedule", "usePtz", "usePreview", "mdType", "parentId"})
        EXPECT_FALSE(e.isMember(absent)) << absent;
    EXPECT_EQ(3, e["id"].asInt());
    EXPECT_EQ("disable", e["recordType"].asString());
    EXPECT_FALSE(e["useMotionDetector"].asBool());

    Json::Value stored = J(R"({"ptzUrl": "http://p", "mdType": "soft", "rtspTransport": "TCP",
                               "urlHigh": "rtsp://u:pw@h/1"})");
    Json::Value c = GetChannel(stored, 3);
    EXPECT_EQ(196608, c["cam_id"].asInt());
    EXPECT_EQ("http://p", c["ptz"].asString());
    EXPECT_EQ("", c["events"].asString());
    EXPECT_EQ("auto", c["video"]["rtsp_transport"].asString());
    EXPECT_EQ(80, GetDeviceInfo(Json::Value())["port"].asInt());
    HideChannelSecrets(c);
    EXPECT_EQ("rtsp://u:***@h/1", c["video"]["primary"].asString());
    EXPECT_EQ("rtsp://u:***@h/a?password=***&x=1", HideUrlPassword("rtsp://u:pw@h/a?password=X&x=1"));
    EXPECT_EQ("rtsp://h/a?PWD=***&Auth%54oken=***", HideUrlPassword("rtsp://h/a?PWD=X&Auth%54oken=Y"));
    // A password typed with a raw "@" or ":" (the server opens it so) is hidden whole.
    EXPECT_EQ("rtsp://admin:***@127.0.0.1:30557/x", HideUrlPassword("rtsp://admin:p:a@s%2Fs@127.0.0.1:30557/x"));
    EXPECT_EQ("rtsp://admin@h/x", HideUrlPassword("rtsp://admin@h/x"));

    // A hidden secret goes back only to the address it belongs to.
    struct Restore {
        const char* next;
        const char* stored;
        const char* expected;  // null: refused
    };
    const Restore restores[] = {
        {"rtsp://u:***@h/2", "rtsp://u:pw@h/1", "rtsp://u:pw@h/2"},
        {"rtsp://u:***@H:554/2", "rtsp://u:pw@h/1", "rtsp://u:pw@H:554/2"},
        {"rtsp://u:new@h:5554/2", "rtsp://u:pw@h/1", "rtsp://u:new@h:5554/2"},
        {"rtsp://u:***@h/a?password=***&x=2", "rtsp://u:pw@h/a?x=1&password=X", "rtsp://u:pw@h/a?password=X&x=2"},
        {"rtsp://u:***@h:5554/2", "rtsp://u:pw@h/1", nullptr},
        {"rtsp://u:***@evil/2", "rtsp://u:pw@h/1", nullptr},
        {"http://u:***@h:554/2", "rtsp://u:pw@h/1", nullptr},
        {"rtsp://v:***@h/2", "rtsp://u:pw@h/1", nullptr},
        {"rtsp://u:***@h/2", "", nullptr},
        {"rtsp://admin:***@127.0.0.1:30557/y", "rtsp://admin:p:a@s%2Fs@127.0.0.1:30557/x",
         "rtsp://admin:p:a%40s%2Fs@127.0.0.1:30557/y"},
        {"rtsp://h/a?token=***", "rtsp://h/a?x=1", nullptr},
        {"rtsp://other/a?token=***", "rtsp://h/a?token=T", nullptr},
    };
    for (const Restore& r : restores) {
        std::string url = r.next;
        EXPECT_EQ(r.expected != nullptr, RestoreUrlPassword(url, r.stored)) << r.next;
        EXPECT_EQ(r.expected ? r.expected : r.next, url) << r.next;
    }

    StreamMap two = {{utils::StreamId(65536), "ch1"}, {utils::StreamId(131072), "ch2"}};
    std::string withMap = SetArcUrlStreamMap("isapi://cam/a?a=1&stream_map=old&b=2", two);
    EXPECT_EQ(0u, withMap.find("isapi://cam/a?a=1&b=2&stream_map=")) << withMap;
    EXPECT_NE(std::string::npos, withMap.find("65536")) << withMap;
    EXPECT_EQ("isapi://cam/a?a=1", SetArcUrlStreamMap("isapi://cam/a?stream_map=x&a=1", {}));
    EXPECT_EQ("sqlite:///x?stream_map=1", SetArcUrlStreamMap("sqlite:///x?stream_map=1", two));
    EXPECT_EQ(0, GetArcTypeFromPath("/var/archive"));
    EXPECT_EQ(1, GetArcTypeFromPath("isapi://cam/"));

    // The stream map read back from a path: malformed parts are skipped, the
    // selected camera's part (camera 9's media stream) leaves.
    Json::Value root(Json::objectValue);
    root["archives"][0u]["id"] = 4;
    root["archives"][0u]["path"] = SetArcUrlStreamMap(
        "isapi://cam/", {{utils::StreamId(5), "ch1"}, {utils::CameraStreamId(utils::EntityId(9)), "ch9"}});
    root["cameras"] = J(R"([{"id": 1, "archiveId": 4}, {"id": 9, "archiveId": 4}])");
    CameraHelper cams;
    cams.Collect(root, {utils::EntityId(9)}, {});
    ArchiveHelper arcs(root);
    arcs.UpdateByCameras(cams.kept, cams.selected);
    arcs.Store(root);
    EXPECT_EQ(SetArcUrlStreamMap("isapi://cam/", {{utils::StreamId(5), "ch1"}}),
              root["archives"][0u]["path"].asString());
}
