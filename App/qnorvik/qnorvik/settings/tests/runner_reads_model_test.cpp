// What the desktop saves, the server runner reads unchanged in meaning.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qnorvik/settings_io.h"
#include "settings_fixture.h"
#include "utils/base64.h"
#include "velmora/config_keys.h"
#include "velmora/config_loader.h"

using settings_test::Home;
using settings_test::J;
using settings_test::P;

TEST(RunnerReadsTheModel, GivenASavedModel_ThenTheRunnerSeesItsCamerasChannelsArchivesSchedulesAndSensors) {
    Home home;
    ApplicationSettings s;
    orv_settings::LoadSettings(J("{}"), &s, home.ModelList());
    s.archives.begin()->second.path = QString::fromStdString(home.WorkFile("archive"));
    ApplicationSettings::Archive second;
    second.id = 1;
    second.path = QString::fromStdString(home.WorkFile("second"));
    second.name = "Second";
    s.archives[second.id] = second;
    ApplicationSettings::IpCamera cam;
    cam.id = 1;
    cam.name = "Yard";
    cam.streamHigh.url = "animation://?size=320x240";
    cam.archiveId = cam.localArchiveId = 1;
    cam.motionDetector.recordType = ApplicationSettings::MotionDetector::Schedule;
    cam.motionDetector.schedule = {utils::DayInterval(1, 0, 3600, 2), utils::DayInterval(2, 60, 120, 3)};
    s.ipCameras.push_back(cam);
    for (int i = 0; i < 2; ++i) {
        ApplicationSettings::IpCamera ch;
        ch.id = 10 + i;
        ch.streamHigh.url = QString("animation://?channel=%1").arg(i + 1);
        ch.motionDetector.recordType = ApplicationSettings::MotionDetector::Continuous;
        s.ipCameras.push_back(ch);
    }
    ApplicationSettings::Dvr dvr;
    dvr.id = 5;
    dvr.name = "NVR";
    dvr.manufacturer = "Acme";
    dvr.model = "NVR";
    dvr.streams = {{10, "1"}, {11, "2"}};
    s.dvrs.push_back(dvr);
    Json::Value root = J(R"({"sensors": [{"name": "door", "id": 4, "cameraIdList": [1]}],
                             "localView": {"address": "127.0.0.1"}})");
    orv_settings::SaveSettings(s, &root, home.ModelList());
    EXPECT_EQ(P(J("[[10, 0], [11, 1]]")), P(root["dvrs"][0u]["streams"])) << "the model counts from 1";
    const std::string path = home.WorkFile("camcored.config");
    ASSERT_TRUE(orv_settings::SaveSettingsToFile(QString::fromStdString(path), root));

    velmora::Settings r;
    velmora::LoadSettings(path, "", nullptr, &r);
    ASSERT_EQ(3u, r.cameras.size());
    const velmora::Settings::Camera& yard = r.cameras.front();
    EXPECT_EQ("Yard", yard.name);
    EXPECT_EQ("animation://?size=320x240", yard.high.url);
    EXPECT_EQ("schedule", yard.recordType);
    EXPECT_EQ(1, yard.archiveId.AsInt());
    ASSERT_EQ(1u, r.schedules.count(1));
    const auto& tasks = r.schedules[1];
    ASSERT_EQ(2u, tasks.size());
    EXPECT_EQ(1, tasks.begin()->day);
    EXPECT_EQ(2, tasks.begin()->tag);
    EXPECT_EQ(3, tasks.rbegin()->tag);
    ASSERT_EQ(1u, r.dvrs.size());
    ASSERT_EQ(2u, r.dvrs.front().streams.size());
    EXPECT_EQ(10, r.dvrs.front().streams[0].first.AsInt());
    EXPECT_EQ(2u, r.archives.size());
    EXPECT_EQ(home.WorkFile("second"), r.archives[1].path);
    EXPECT_EQ("127.0.0.1", r.localView.address);
    ASSERT_EQ(1u, r.sensors.size());
    EXPECT_EQ("door", r.sensors.front().name);
    EXPECT_EQ(4, r.sensors.front().id);

    // And back: the desktop reads what it wrote.
    ApplicationSettings again;
    Json::Value reread;
    ASSERT_TRUE(orv_settings::LoadSettingsFromFile(QString::fromStdString(path), &reread));
    orv_settings::LoadSettings(reread, &again, home.ModelList());
    ASSERT_EQ(3u, again.ipCameras.size());
    EXPECT_EQ(cam.motionDetector.schedule.size(), again.ipCameras[0].motionDetector.schedule.size());
    EXPECT_EQ(dvr.streams, again.dvrs[0].streams);
    EXPECT_EQ(5, again.ipCameras[1].dvrId.AsInt());
    Json::Value twice = reread;
    orv_settings::SaveSettings(again, &twice, home.ModelList());
    ApplicationSettings third;
    orv_settings::LoadSettings(twice, &third, home.ModelList());
    Json::Value thrice = twice;
    orv_settings::SaveSettings(third, &thrice, home.ModelList());
    EXPECT_TRUE(P(twice) == P(thrice)) << "a loaded and saved file is a fixed point";
}

namespace {

// A file that holds every member the runner's tables list, each with a value
// of its type (enumerated texts from their sets) in the form the desktop
// writes it, so that a save that keeps a member writes it back as it was.
// The DVR's "channelsSettings" is the camera object (filled in below).
const char* const kEveryKey = R"({
  "cameras": [{
    "id": 1, "instanceId": "cam-1", "name": "Gate", "useCamera": true, "archiveId": 1,
    "urlHigh": "rtsp://10.0.0.5/high", "url": "rtsp://10.0.0.5/old", "urlMedium": "rtsp://10.0.0.5/medium",
    "urlLow": "rtsp://10.0.0.5/low", "urlPreview": "rtsp://10.0.0.5/preview",
    "streamHigh": {"bufferLimitSec": 4, "videoBufferLenSec": 3, "bufferLimitKiB": 2048, "videoBitrateKbps": 4096,
                   "videoMaxFrameSize": 900000, "audioMaxFrameSize": 4096, "audioBitrateKbps": 64, "audioBufferLenSec": 2},
    "streamMedium": {"bufferLimitSec": 3, "videoBufferLenSec": 2, "bufferLimitKiB": 1024, "videoBitrateKbps": 2048,
                     "videoMaxFrameSize": 500000, "audioMaxFrameSize": 2048, "audioBitrateKbps": 32, "audioBufferLenSec": 1},
    "streamLow": {"bufferLimitSec": 2, "videoBufferLenSec": 1, "bufferLimitKiB": 512, "videoBitrateKbps": 512,
                  "videoMaxFrameSize": 200000, "audioMaxFrameSize": 1024, "audioBitrateKbps": 16, "audioBufferLenSec": 1},
    "streamPreview": {"bufferLimitSec": 1, "videoBufferLenSec": 1, "bufferLimitKiB": 256, "videoBitrateKbps": 256,
                      "videoMaxFrameSize": 100000, "audioMaxFrameSize": 512, "audioBitrateKbps": 8, "audioBufferLenSec": 1},
    "useSound": true, "audioUrl": "rtsp://10.0.0.5/audio",
    "useMotionDetector": true, "useCameraMotionDetector": true, "mdType": "onvif", "mdSensitivity": 70,
    "mdExcludedZoneList": [[100, 200, 3000, 4000]], "rtspTransport": "tcp", "disableConnectionPing": true,
    "customDevInfoType": "isapi", "ptzUrl": "http://10.0.0.5/ptz", "usePtz": true, "recordType": "schedule",
    "recordState": "off", "useSoundDetector": true, "soundDetectorThreshold": 40, "soundDetectorTreshold": 40,
    "user": "viewer", "password": "secret", "recordQuality": "high+low", "usePreview": true,
    "osd": {"items": [{"id": 0, "type": "text", "pos": [10, 10], "height": 20, "text": "Gate"}]},
    "hwdec": "vaapi", "hwenc": "vaapi", "cdiUrl": "http://10.0.0.5/cdi", "p2tUrl": "http://10.0.0.5/talk",
    "eventUrl": "http://10.0.0.5/events", "firmwareUrl": "http://10.0.0.5/firmware",
    "gui": {"desktop": {"manufacturer": "Acme", "model": "Cam 5"}},
    "forceStreamAsActive": true, "enableTimestampCtl": true, "disableTimeShift": true,
    "onvif": {"profile": "main"}, "analytics": {"faces": {"enabled": true}},
    "sniffers": {"high": {"pkstFile": "high.pkst"}, "medium": {"pkstFile": "medium.pkst"}, "low": {"pkstFile": "low.pkst"}},
    "schedule": [{"dayOfWeek": "mo", "begin": 0, "end": 3600, "action": "rec_c"}],
    "hwId": "hw-1", "parentId": 5, "storage": "sd", "archiveInstanceId": "arc-1", "isTurnedOff": true,
    "deviceInfo": {"serial": "S1"}, "specificControlHttps": true, "specificControlPort": 8443}],
  "dvrs": [{"id": 5, "useDvr": true, "name": "NVR", "instanceId": "dvr-5", "streams": [[1, 0]],
            "disabledStreams": [[2, "3"]], "deviceInfo": {"serial": "D5"}, "archiveId": 1,
            "gui": {"channels": 4, "manufacturer": "Acme", "model": "NVR", "ip": "10.0.0.9", "port": 8000,
                    "user": "admin", "password": "nvr", "rtspTransport": "udp", "mdType": "isapi",
                    "specificControlHttps": true, "specificControlPort": 8443, "backendProtocol": "isapi",
                    "showBackendSettings": true, "useArchive": false}}],
  "system": {"cwd": "/srv/koravel", "timezone": "Europe/Berlin", "removeServerCmd": "/usr/bin/true",
             "mediaRoot": "/srv/media", "cloudConfig": false, "vendor": "Acme", "deviceModel": "K1",
             "deviceSerialNumber": "SN1", "deviceSerialNumberFormat": "%s", "firmwareVersion": "1.2",
             "externalVendorFile": "/srv/vendor.txt", "certDirectory": "/srv/certs",
             "strictCertVerification": true, "suppressCertVerification": false, "certFile": "/srv/cert.pem"},
  "gui": {"desktop": {"language": "de"}},
  "plugins": {"pkstUrl": "http://127.0.0.1:9/pkst", "json": "plugins.json", "luaHandler": "handler.lua"},
  "logs": {"profile": "mine", "profiles": {"mine": {"rules": [{"in": "*", "level": "info", "out": [{"file": "k.log"}]}]}}},
  "orvlog": {"profiles": {"default": [{"out": [{"file": "o.log"}]}]}},
  "logging": {"path": "l.log", "filename": "l.log", "rtspPath": "r.log", "isTruncate": true, "sizeKb": 2048,
              "remoteUrl": "udp://127.0.0.1:514"},
  "account": {"uin": 77, "password": "pw", "email": "a@example.org", "serverName": "Home",
              "uid": "{2f0e3a47-8f3c-4a55-9b1e-6d0c3f1a2b3c}"},
  "localView": {"useLocalView": true, "streamerPort": 8090, "limit": 8, "liveLimit": 4, "password": "lv",
                "passwordHash": "abc", "sslCertFile": "c.pem", "sslKeyFile": "k.pem", "checkInterval": 30,
                "address": "127.0.0.1", "allowedOrigins": ["http://localhost:3000"], "stallTimeout": 45, "useWebSocket": true,
                "webSocketPort": 8091, "gui": {"desktop": {"isNetworkEnabled": true}}},
  "archive": {"id": 0, "path": "/srv/archive", "dbPath": "/srv/archive/db", "dbBackupPath": "/srv/backup",
              "name": "Main", "sizeLimit": 10240, "sizeToCleanup": 2048, "timeLimitHours": 720,
              "maxFragmentDuration": 600, "maxFragmentSize": 64, "useEventLog": true, "maxEventLogSize": 20,
              "useEntireDisk": true, "criticalAvailDiskSpace": 512, "consistencyCheckShift": 60000,
              "useArchive": true, "preRecordTime": 5, "postRecordTime": 10, "webcamBuffering": false,
              "webcamVideoFormat": 2, "webcamBitRate": 1024, "webcamFrameRate": 25, "recordEventDuration": 600,
              "instanceId": "arc-0", "webcamResolution": 1},
  "archives": [{"id": 1, "path": "/srv/second", "dbPath": "/srv/second/db", "dbBackupPath": "/srv/backup2",
                "name": "Second", "sizeLimit": 20480, "sizeToCleanup": 3072, "timeLimitHours": 240,
                "maxFragmentDuration": 300, "maxFragmentSize": 32, "useEventLog": true, "maxEventLogSize": 5,
                "useEntireDisk": false, "criticalAvailDiskSpace": 1024, "consistencyCheckShift": 1000,
                "useArchive": false, "preRecordTime": 3, "postRecordTime": 4, "webcamBuffering": true,
                "webcamVideoFormat": 3, "webcamBitRate": 512, "webcamFrameRate": 15, "recordEventDuration": 300,
                "instanceId": "arc-1", "webcamResolution": 2}],
  "network": {"httpProxyUrl": "http://user:pw@proxy.lan:3128/", "useHttpProxy": true, "useCloudTimeSync": false,
              "koravelProxyHost": "relay.example.org", "koravelProxyPort": 8443,
              "koravelApiUrl": "https://api.example.org", "authCheckerUrl": "https://auth.example.org",
              "authCheckerBypassToken": "token", "sslCipherList": "HIGH", "encryptionLevel": 2,
              "koravelProxyReconnectTimeout": 5000, "koravelProxyDataKeepAliveTimeout": 6000,
              "koravelProxyTimerPeriod": 1000, "koravelProxyPingAnswerTimeout": 7000, "tcpKeepAlive": 1,
              "koravelProxyMaxConnections": 20, "connectionMode": "ip4/6"},
  "debug": {"disablePostprocessing": true, "disableBenchmark": true, "ffmpegLogLevel": "error"},
  "sysmonitor": {"interval": 60},
  "analytics": {"faces": {"enabled": false}},
  "personalization": {"processor": {"type": "kdsp", "url": "http://127.0.0.1:9/kdsp"}},
  "kdsp": {"url": "http://127.0.0.1:9/kdsp"},
  "externalScheduleFile": "/srv/schedule.json",
  "sensors": [{"name": "door", "id": 4, "cameraIdList": [1]}],
  "remote-service": {"enable": true, "host": "127.0.0.1", "port": 5900},
  "localEvents": {"useLocalStorage": true, "dbPath": "/srv/events.db", "timeLimit": "30"},
  "externalModules": {"path": "/srv/modules", "enabled": false},
  "customDevInfo": {"useModules": false, "modulesPath": "/srv/cdi", "anprListHosts": ["lists.example.org"],
                    "anprListMaxBytes": 65536},
  "hwaccel": {"useHwAccel": true, "capabilities": [{"codec": "h264", "hw": "vaapi", "limit": 2}]},
  "extendedStreamsCtrl": {"disableStreamForceRestart": true, "runForcedStreamsOnDetection": true,
                          "forceAllStreamsAsActive": true},
  "activeConfig": {"path": "/srv/active.lua", "type": "lua"},
  "general": {"firstStart": false}, "wizard": {"done": true}, "desktop": {"tray": true}, "version": "3.10",
  "webcams": [],
  "cloudCommands": {"httpProxyAllowedNetworks": ["10.0.0.0/8"], "uploadAllowedUrls": ["https://upload.example.org/"]}
})";

// Every table key at its place in `before`, with what `after` holds there
// (null when absent); keys of a table are walked into objects and into each
// element of arrays, but not into those named in `whole`. Paths read
// "cameras[0].gui.desktop.model".
struct KeyWalk {
    struct Leaf {
        Json::Value before, after;
        bool kept;
    };
    std::set<std::string> whole;
    std::map<std::string, Leaf> leaves;
    std::vector<std::string> missing;

    void Walk(const velmora::ConfigSection& table, const Json::Value& before, const Json::Value& after,
              const std::string& path) {
        for (const velmora::ConfigKey& key : table.keys) {
            const std::string where = path.empty() ? key.name : path + "." + key.name;
            const Json::Value* b = before.find(key.name, key.name + std::strlen(key.name));
            if (!b) {
                missing.push_back(where);
                continue;
            }
            const Json::Value* a = after.isObject() ? after.find(key.name, key.name + std::strlen(key.name)) : nullptr;
            const Json::Value& saved = a ? *a : Json::Value::nullSingleton();
            const bool inside = key.members && !whole.count(where);
            if (inside && b->isObject()) {
                Walk(*key.members, *b, saved, where);
            } else if (inside && b->isArray()) {
                for (Json::ArrayIndex i = 0; i < b->size(); ++i)
                    Walk(*key.members, (*b)[i], saved.isArray() ? saved[i] : Json::Value::nullSingleton(),
                         where + "[" + std::to_string(i) + "]");
            } else {
                leaves[where] = Leaf{*b, saved, a != nullptr};
            }
        }
    }
};

}  // namespace

TEST(RunnerReadsTheModel, GivenEveryKeyTheRunnerKnows_ThenADesktopSaveKeepsEachOrWritesTheModelsValue) {
    Home home;
    Json::Value before = J(kEveryKey);
    before["dvrs"][0u]["channelsSettings"] = before["cameras"][0u];
    ASSERT_EQ(std::vector<std::string>(), velmora::CheckConfigKeys(before)) << "the file is one the runner accepts";
    {
        KeyWalk all;
        all.Walk(velmora::config_keys::Root(), before, Json::Value(), "");
        ASSERT_EQ(std::vector<std::string>(), all.missing) << "every listed key is in the file";
    }

    ApplicationSettings s;
    orv_settings::LoadSettings(before, &s, home.ModelList());
    Json::Value root = before;
    orv_settings::SaveSettings(s, &root, home.ModelList());
    const std::string path = home.WorkFile("camcored.config");
    ASSERT_TRUE(orv_settings::SaveSettingsToFile(QString::fromStdString(path), root));
    const Json::Value after = J(kvtest::ReadFile(path));
    EXPECT_EQ(std::vector<std::string>(), velmora::CheckConfigKeys(after)) << "the desktop writes no key the runner lacks";

    // The members the desktop owns and writes otherwise than the file had
    // them: what it writes, or null where it drops the member.
    Json::Value logs = before["logs"];
    logs["profiles"]["default"] = after["logs"]["profiles"]["default"];
    EXPECT_EQ(1024, logs["profiles"]["default"]["queue"].asInt());
    const std::map<std::string, Json::Value> owned = {
        // The work directory the desktop runs in.
        {"system.cwd", Json::Value(home.WorkDir())},
        // The desktop writes its "default" profile and keeps the others.
        {"logs", logs},
        // The runner reads these only without "logs", which the desktop
        // always writes; they are dropped.
        {"logging", Json::Value()},
        {"orvlog", Json::Value()},
        // A local view password in clear is dropped; the file's digest
        // stands for it.
        {"localView.password", Json::Value()},
    };
    KeyWalk walk;
    for (const auto& o : owned) walk.whole.insert(o.first);
    walk.Walk(velmora::config_keys::Root(), before, after, "");
    for (const auto& o : owned) ASSERT_EQ(1u, walk.leaves.count(o.first)) << o.first;
    for (const auto& leaf : walk.leaves) {
        const auto o = owned.find(leaf.first);
        const Json::Value& expected = o == owned.end() ? leaf.second.before : o->second;
        EXPECT_EQ(!expected.isNull(), leaf.second.kept) << leaf.first;
        EXPECT_EQ(P(expected), P(leaf.second.after)) << leaf.first;
    }
}

// The local view password reaches the runner only as its digest, the token
// local clients send: a password the file held in clear is kept as the same
// token without the clear text, a password cleared in the desktop leaves
// no token (the clear one does not come back), and the digest of an empty
// password, read from the file or set in the model (an older import),
// counts as none.
TEST(RunnerReadsTheModel, GivenLocalViewPasswords_ThenTheFileKeepsOnlyTheirDigestAndAClearedOneLeavesNoToken) {
    const std::string lv = utils::Md5Hash(std::string("lv"), true);
    const std::string nothing = utils::Md5Hash(std::string(), true);
    const Json::Value inClear = J(R"({"useLocalView": true, "password": "lv"})");
    struct Case {
        const char* name;
        Json::Value localView;
        std::string loaded;     // the model's digest after loading
        const std::string* set;  // the digest the desktop then sets, if any
        std::string token;      // what the runner reads from the saved file
    };
    const std::string none;
    const Case cases[] = {
        {"in clear only", inClear, lv, nullptr, lv},
        {"in clear, then cleared", inClear, lv, &none, ""},
        {"digest beside a clear one", J(R"({"useLocalView": true, "password": "lv", "passwordHash": "abc"})"), "abc",
         nullptr, "abc"},
        {"digest of an empty password read", J(R"({"useLocalView": true, "passwordHash": ")" + nothing + R"("})"), "",
         nullptr, ""},
        {"digest of an empty password set", inClear, lv, &nothing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        Json::Value root(Json::objectValue);
        root["localView"] = c.localView;
        ApplicationSettings s;
        orv_settings::LoadSettings(root, &s, home.ModelList());
        EXPECT_EQ(c.loaded, s.localView.passwordHash);
        if (c.set) s.localView.passwordHash = *c.set;
        orv_settings::SaveSettings(s, &root, home.ModelList());
        const std::string path = home.WorkFile("camcored.config");
        ASSERT_TRUE(orv_settings::SaveSettingsToFile(QString::fromStdString(path), root));
        EXPECT_FALSE(J(kvtest::ReadFile(path))["localView"].isMember("password")) << "no password in clear";

        velmora::Settings r;
        velmora::LoadSettings(path, "", nullptr, &r);
        EXPECT_TRUE(r.localView.password.empty());
        EXPECT_EQ(c.token, r.localView.passwordHash);
    }
}
