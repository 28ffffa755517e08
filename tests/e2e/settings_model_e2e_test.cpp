// koravel-server started as a new user would on files the desktop settings
// model wrote: a configuration saved by the model, and a work directory of
// an older version whose INI settings the model imported.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QSettings>

#include "qnorvik/desktop_startup.h"
#include "qnorvik/settings_io.h"
#include "server_run.h"

using e2e::JsonCmd;
using e2e::JsonGet;
using e2e::ProbeVideo;
using e2e::ServerRun;

namespace {

const char* const kToken = "e2eSettingsToken0123456789";

// The test process's own work directory and login items are the server's.
class SameHome {
public:
    explicit SameHome(const ServerRun& server) {
        ::setenv("XDG_DATA_HOME", server.Dir().file("data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", server.Dir().file("config").c_str(), 1);
        ::mkdir(server.WorkDir().c_str(), 0700);
    }
    ~SameHome() {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
    }
};

Json::Value JsonOf(const std::string& text) { return e2e::ParseJsonText(text); }

// Every listening TCP socket on the port is bound to 127.0.0.1.
bool ListensOnLoopbackOnly(int port) {
    int seen = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state != "0A") continue;
            const size_t colon = local.rfind(':');
            if (std::strtol(local.substr(colon + 1).c_str(), nullptr, 16) != port) continue;
            ++seen;
            if (local.substr(0, colon) != "0100007F") return false;
        }
    }
    return seen > 0;
}

// The log lines about recording modes and schedules.
std::string SchedulingLines(const std::string& log) {
    std::istringstream in(log);
    std::string line, out;
    while (std::getline(in, line))
        if (line.find("chedule") != std::string::npos || line.find("recording") != std::string::npos) out += line + "\n";
    return out.empty() ? "(no such lines; log of " + std::to_string(log.size()) + " bytes)" : out;
}

size_t RecordCount(const ServerRun& server, int camera) {
    const Json::Value r = JsonGet(server.Url("/archive/list?camera=" + std::to_string(camera) +
                                             "&startTime=0&endTime=4102444800"));
    return r.isArray() ? r.size() : 0;
}

ApplicationSettings::IpCamera AnimationCamera(const std::string& url, int id, const char* name, int archive,
                                              ApplicationSettings::MotionDetector::RecordType_t type) {
    ApplicationSettings::IpCamera c;
    c.id = id;
    c.name = name;
    c.streamHigh.url = QString::fromStdString(url);
    c.archiveId = c.localArchiveId = archive;
    c.motionDetector.recordType = type;
    return c;
}

}  // namespace

TEST(SettingsModelEndToEnd, GivenAFileSavedByTheModel_ThenTheServerPlaysRecordsSchedulesAndListensOnLoopbackOnly) {
    ServerRun server;
    SameHome home(server);
    const int port = kvtest::FreeTcpPort();
    const std::string scene = e2e::SmallSceneUrl(server);
    // What the channel commands made before: a recorder group with two
    // channels, and the runner's own listen address.
    Json::Value root = JsonOf(R"({
        "localView": {"address": "127.0.0.1", "useLocalView": true},
        "cameras": [{"id": 10, "urlHigh": ")" + scene + R"(", "recordType": "continuous",
                     "archiveId": 0},
                    {"id": 11, "urlHigh": ")" + scene + R"(", "recordType": "continuous",
                     "archiveId": 0}],
        "dvrs": [{"id": 7, "useDvr": true, "name": "Group", "instanceId": "nvr1",
                  "streams": [[10, "1"], [11, "2"]]}]})");
    ApplicationSettings model;
    orv_settings::LoadSettings(root, &model);
    ASSERT_EQ(2u, model.ipCameras.size());
    ASSERT_EQ(1u, model.dvrs.size());
    model.general.logFilePath = server.WorkFile("camcore.log");
    model.localView.useLocalView = true;
    model.localView.streamerPort = port;
    model.localView.passwordHash = kToken;
    auto& standard = model.archives.at(ApplicationSettings::kDefaultArchiveId);
    standard.maxFragmentDuration = 5;
    ApplicationSettings::Archive second;
    second.id = 1;
    second.name = "Second";
    second.path = QString::fromStdString(server.WorkFile("second"));
    second.maxFragmentDuration = 5;
    model.archives[second.id] = second;
    model.general.archiveIds.AddId(second.id);
    ApplicationSettings::IpCamera scheduled = AnimationCamera(scene, 1, "Scheduled", 0, ApplicationSettings::MotionDetector::Schedule);
    scheduled.motionDetector.schedule = {utils::DayInterval(1, 0, 3600, 2), utils::DayInterval(3, 7200, 9000, 1)};
    model.ipCameras.push_back(scheduled);
    model.ipCameras.push_back(AnimationCamera(scene, 2, "Second archive", 1, ApplicationSettings::MotionDetector::Continuous));
    model.dvrs[0].name = "Recorder";
    model.dvrs[0].user = "admin";
    orv_settings::SaveSettings(model, &root);
    const QString config = QString::fromStdString(server.WorkFile("camcored.config"));
    ASSERT_TRUE(orv_settings::SaveSettingsToFile(config, root));

    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    for (int camera : {1, 2, 10, 11})
        EXPECT_EQ("h264,", ProbeVideo(server.Url("/flv/live?camera=" + std::to_string(camera))).substr(0, 5))
            << "camera " << camera;
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return server.Log().find("Add schedule task list: stream=1, nTasks=2") != std::string::npos; }))
        << "the schedule goes to the core: " << SchedulingLines(server.Log());
    EXPECT_TRUE(kvtest::WaitUntil([&] { return RecordCount(server, 2) > 0 && RecordCount(server, 10) > 0; },
                                  std::chrono::seconds(40), std::chrono::milliseconds(500)));
    struct stat st {};
    EXPECT_EQ(0, ::stat(server.WorkFile("second").c_str(), &st)) << "the second archive holds camera 2";
    EXPECT_TRUE(ListensOnLoopbackOnly(port));
    ASSERT_EQ(0, ::stat(config.toStdString().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);

    // The channel commands still know their group after the desktop save.
    Json::Value args(Json::objectValue);
    args["ch_group_instance_id"] = "nvr1";
    const Json::Value group = JsonCmd(server, "device.channel.get", args);
    ASSERT_EQ(1u, group["result"].size()) << group.toStyledString();
    EXPECT_EQ(2u, group["result"][0u]["channels"].size());
    EXPECT_EQ("Recorder", group["result"][0u]["ch_group_name"].asString());
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(20)));
}

TEST(SettingsModelEndToEnd, GivenAnOlderVersionsWorkDirectory_ThenTheImportedCamerasPlayAndTheImportRunsOnce) {
    ServerRun server;
    SameHome home(server);
    const int port = kvtest::FreeTcpPort();
    const std::string ini = server.WorkFile("KoravelServer.ini");
    {
        QSettings old(QString::fromStdString(ini), QSettings::IniFormat);
        old.beginGroup("LocalView");
        old.setValue("isEnabled", true);
        old.setValue("streamerPort", port);
        old.setValue("localPasswordHash", kToken);
        old.endGroup();
        old.beginGroup("Devices");
        old.beginWriteArray("Ipcams");
        for (int i = 0; i < 2; ++i) {
            old.setArrayIndex(i);
            old.setValue("id", 3 + i);
            old.setValue("name", QString("Old camera %1").arg(i));
            old.setValue("url", QString::fromStdString(e2e::SmallSceneUrl(server)));
            old.beginGroup("Motion Detector");
            old.setValue("recordingType", 4);
            old.endGroup();
        }
        old.endArray();
        old.endGroup();
    }
    kvtest::WriteFile(server.WorkFile("schedule.json"),
                      R"([{"id": 3, "schedule": [{"dayOfWeek": "fr", "begin": 0, "end": 600, "action": "rec_c"}]}])");
    ProcessLegacyConfiguration();
    const Json::Value imported = server.Config();
    ASSERT_EQ(2u, imported["cameras"].size());
    EXPECT_EQ("rec_c", imported["cameras"][0u]["schedule"][0u]["action"].asString());
    EXPECT_NE(0, ::access(ini.c_str(), F_OK)) << "the INI is renamed";
    const std::string text = kvtest::ReadFile(server.WorkFile("camcored.config"));
    ProcessLegacyConfiguration();
    EXPECT_EQ(text, kvtest::ReadFile(server.WorkFile("camcored.config")));

    // The start-up's own step after the import: the main log file.
    {
        Json::Value root = server.Config();
        ApplicationSettings model;
        orv_settings::LoadSettings(root, &model);
        model.general.logFilePath = server.WorkFile("camcore.log");
        orv_settings::SaveSettings(model, &root);
        ASSERT_TRUE(orv_settings::SaveSettingsToFile(QString::fromStdString(server.WorkFile("camcored.config")), root));
    }
    server.EditConfig([](Json::Value& c) { c["localView"]["address"] = "127.0.0.1"; });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    for (int camera : {3, 4})
        EXPECT_EQ("h264,", ProbeVideo(server.Url("/flv/live?camera=" + std::to_string(camera))).substr(0, 5))
            << "camera " << camera;
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return server.Log().find("Add schedule task list: stream=3, nTasks=1") != std::string::npos; }))
        << SchedulingLines(server.Log());
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(20)));
}
