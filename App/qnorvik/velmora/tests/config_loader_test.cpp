// Loading "camcored.config" from real files: sections, cameras and DVRs,
// environment overrides, certificates and refused input.
#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/small_disk.h>

#include "json_reader.h"
#include "velmora/active_config.h"
#include "velmora/config_keys.h"
#include "velmora/config_loader.h"
#include "velmora/logging_config.h"
#include "utils/system.h"

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Sets or unsets environment variables for one test and restores them.
class EnvGuard {
public:
    explicit EnvGuard(std::vector<std::string> names) : names_(std::move(names)) {
        for (const std::string& n : names_) {
            const char* v = std::getenv(n.c_str());
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(n.c_str());
        }
    }
    ~EnvGuard() {
        for (size_t i = 0; i < names_.size(); ++i) {
            if (saved_[i])
                ::setenv(names_[i].c_str(), saved_[i]->c_str(), 1);
            else
                ::unsetenv(names_[i].c_str());
        }
    }

private:
    std::vector<std::string> names_;
    std::vector<std::optional<std::string>> saved_;
};

class LoaderTest : public ::testing::Test {
protected:
    velmora::Settings Load(const std::string& json) {
        kvtest::WriteFile(dir.file("camcored.config"), json);
        velmora::Settings s;
        std::shared_ptr<velmora::ActiveConfig> active;
        velmora::LoadSettings(dir.file("camcored.config"), "", &active, &s);
        return s;
    }
    std::string LoadError(const std::string& json) {
        try {
            Load(json);
        } catch (const velmora::CamCoreError& e) {
            return e.what();
        }
        return "no error";
    }

    kvtest::TempDir dir;
    EnvGuard env{{"KORAVEL_VENDOR", "KORAVEL_DEVICE_MODEL", "KORAVEL_CAMERA_TAG", "KORAVEL_DEVICE_SERIAL_NUMBER",
                  "KORAVEL_DEVICE_SERIAL_NUMBER_FORMAT", "KORAVEL_FIRMWARE_VERSION", "KORAVEL_CAMCORE_TCP_KEEPALIVE",
                  "KORAVEL_PROXY_TIMER_PERIOD", "KORAVEL_OPENSSL_CA_FILE", "KORAVEL_OPENSSL_CA_PATH",
                  "KORAVEL_OPENSSL_STRICT_CA_VERIFICATION", "KORAVEL_OPENSSL_SUPPRESS_CA_VERIFICATION"}};
};

TEST(RunnerSettings, GivenDefaults_ThenDocumentedValues) {
    velmora::Settings s;
    EXPECT_EQ("quiet", s.ffmpegLogLevel);
    EXPECT_EQ(1024u, s.logging.sizeKb);
    EXPECT_TRUE(s.localView.useLocalView);
    EXPECT_EQ(15u, s.localView.checkInterval);
    EXPECT_TRUE(s.localView.allowedOrigins.empty());
    EXPECT_EQ(-1, s.network.koravelProxyPort);
    EXPECT_EQ(2, s.network.encryptionLevel);
    EXPECT_EQ(-1, s.remoteService.port);
    EXPECT_TRUE(s.externalModules.enabled);
    velmora::Settings::Archive a;
    EXPECT_EQ(256, a.criticalAvailDiskSpace);
    EXPECT_EQ(-1, a.preRecordTime);
    EXPECT_EQ(525600u, a.recordEventDuration);
    s.cameras.resize(2);
    velmora::Settings moved = std::move(s);
    EXPECT_TRUE(s.cameras.empty());
    EXPECT_EQ(2u, moved.cameras.size());
}

TEST_F(LoaderTest, GivenBadFilesOrPaths_ThenErrorsNameTheFileSectionAndKey) {
    velmora::Settings s;
    std::shared_ptr<velmora::ActiveConfig> active;
    EXPECT_THROW(velmora::LoadSettings("", "", &active, &s), velmora::CamCoreError);
    try {
        velmora::LoadSettings(dir.file("missing.config"), "", &active, &s);
        FAIL();
    } catch (const velmora::CamCoreError& e) {
        EXPECT_EQ("cannot open configuration file: `" + dir.file("missing.config") + "'", e.what());
    }
    struct Case {
        std::string json, expected;
    };
    const std::string file = "configuration error in `" + dir.file("camcored.config") + "': ";
    const std::vector<Case> cases = {
        {"{", "configuration file syntax error in `" + dir.file("camcored.config") + "': Line 1, Column 2: "},
        {R"({"localView": {"useLocalView": "yes"}})", file + "section \"localView\", key \"useLocalView\": expected a boolean, got a string"},
        {R"({"localView": {"streamerPort": 99999999999}})", file + "section \"localView\", key \"streamerPort\": number out of range"},
        {R"({"localView": {"checkInterval": -5}})", file + "section \"localView\", key \"checkInterval\": negative number for an unsigned setting"},
        {R"({"localView": {"allowedOrigins": "*"}})", file + "section \"localView\", key \"allowedOrigins\": expected an array of origins"},
        {R"({"localView": {"allowedOrigins": [""]}})", file + "section \"localView\", key \"allowedOrigins\": every origin must be a non-empty string"},
        {R"({"account": {"uin": "many"}})", file + "section \"account\", key \"uin\": expected an integer, got a string"},
        {R"({"network": []})", file + "section \"network\": expected an object, got an array"},
        {R"({"cameras": [{"name": {"first": 1}}]})", file + "section \"cameras\", key \"name\": expected a string, got an object"},
        {R"([1, 2])", file + "section \"(root)\": the configuration must be a JSON object"},
        {R"({"customDevInfo": {"anprListHosts": "a"}})", file + "section \"customDevInfo\", key \"anprListHosts\": expected an array of host names"},
        {R"({"customDevInfo": {"anprListMaxBytes": -1}})", file + "section \"customDevInfo\", key \"anprListMaxBytes\": must not be negative"},
    };
    for (const Case& c : cases) {
        const std::string error = LoadError(c.json);
        EXPECT_EQ(0u, error.find(c.expected)) << c.json << " gave " << error;
    }
}

// The findings go into the log the file itself configures, not only into
// what logged before it was read.
TEST_F(LoaderTest, GivenUnknownKeysAndWords_ThenTheFilesOwnLogNamesThemAndTheRestLoads) {
    const std::string log = dir.file("camcore.log");
    velmora::Settings s = Load(R"({"mystery": {}, "account": {"uin": 42}, "cameras": [{"id": 1, "recrodType": "motion"},
        {"id": 2, "recordType": "continous"}], "logs": {"profile": {"rules": [{"level": "info", "out": [{"file": ")" +
                               log + R"("}]}]}}})");
    EXPECT_EQ(42, s.account.uin);
    const std::string file = "`" + dir.file("camcored.config") + "': ";
    for (const std::string& finding :
         {file + "mystery: unknown key", file + "cameras[0].recrodType: unknown key",
          file + "cameras[1].recordType: \"continous\" is not one of \"disable\", \"continuous\", \"motion\", \"schedule\""})
        EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(log).find(finding) != std::string::npos; },
                                      std::chrono::seconds(10)))
            << finding << "\n" << kvtest::ReadFile(log);
    velmora::Settings quiet;
    velmora::SetupLogWriter(quiet.logging);
}

// Every member no reader knows and every enumerated text out of its set is
// named by its path; what other readers own passes.
TEST(ConfigKeys, GivenDocuments_ThenUnknownKeysAndWordsAreNamedByTheirPaths) {
    struct Case {
        const char* json;
        std::vector<std::string> findings;
    } cases[] = {
        {R"({"cameras": [{"id": 1}, {"id": 2}, {"id": 3, "recordTyp": "motion"}]})",
         {"cameras[2].recordTyp: unknown key"}},
        {R"({"cameras": [{"recordType": "motoin", "recordState": "ON", "rtspTransport": "tcp",
                          "recordQuality": "High+lo"}]})",
         {"cameras[0].recordQuality: \"High+lo\" is not one of \"high\", \"medium\", \"low\" joined by \"+\"",
          "cameras[0].recordType: \"motoin\" is not one of \"disable\", \"continuous\", \"motion\", \"schedule\""}},
        {R"({"cameras": [{"recordType": "Motion", "recordQuality": "high+LOW", "recordState": "off"}]})", {}},
        {R"({"cameras": [{"streamHigh": {"bufferLimitKiB": 1, "bufferLimt": 2}, "sniffers": {"hihg": {}},
                          "gui": {"desktop": {"anything": 1}, "other": 2}, "onvif": {"whatever": 1}}]})",
         {"cameras[0].sniffers.hihg: unknown key", "cameras[0].streamHigh.bufferLimt: unknown key"}},
        {R"({"dvrs": [{"channelsSettings": {"useMotionDetecter": true}, "gui": {"ip": "x"}}]})",
         {"dvrs[0].channelsSettings.useMotionDetecter: unknown key"}},
        {R"({"localView": {"adress": "127.0.0.1"}, "network": {"connectionMode": "ip5"}, "logs": {"x": 1},
            "gui": {"desktop": {"lastId": 3}}, "webcams": [], "archives": [{"path": "/a", "useArchiv": true}]})",
         {"archives[0].useArchiv: unknown key", "localView.adress: unknown key",
          "network.connectionMode: \"ip5\" is not one of \"auto\", \"ip4\", \"ip6\", \"ip4/6\", \"ip6/4\""}},
        {R"({"mystery": 1, "network": {"connectionMode": ""}})", {"mystery: unknown key"}},
        {R"([1, 2])", {}},
    };
    for (const Case& c : cases) {
        Json::Value root;
        ASSERT_TRUE(Json::Reader().parse(c.json, root)) << c.json;
        EXPECT_EQ(c.findings, velmora::CheckConfigKeys(root)) << c.json;
    }
}

// The loaders read through their tables: a read of a key the table lacks is
// a fault of the loader, never a silent success.
TEST(ConfigKeys, GivenAReadOfAKeyTheTableLacks_ThenItThrows) {
    const Json::Value doc;
    const velmora::detail::Section s(doc, velmora::config_keys::Plugins());
    std::string out;
    EXPECT_NO_THROW(s.Read("pkstUrl", &out));
    EXPECT_THROW(s.Read("pkstURL", &out), std::logic_error);
}

TEST_F(LoaderTest, GivenSections_ThenEachKeyLandsInItsField) {
    ::setenv("KORAVEL_PROXY_TIMER_PERIOD", "7", 1);
    velmora::Settings s = Load(R"({
        "system": {"timezone": "UTC", "vendor": "  Acme\n", "cloudConfig": true},
        "gui": {"desktop": {"language": "de"}},
        "plugins": {"pkstUrl": "http://p", "json": "//a//b.json"},
        "account": {"uin": 5000000000, "password": "pw", "email": "e@x", "serverName": "srv"},
        "localView": {"streamerPort": 8081, "limit": 10, "password": "lv", "allowedOrigins": ["http://a:1", "https://b"]},
        "archive": {"id": 1, "path": "/tmp", "useEventLog": true, "maxEventLogSize": 9},
        "archives": [{"id": 1, "path": "/var/tmp", "name": "second"}, {"id": 2, "path": ""}],
        "network": {"httpProxyUrl": "", "useHttpProxy": true, "encryptionLevel": 1, "connectionMode": "IP6/4",
                    "tcpKeepAlive": 60, "koravelProxyTimerPeriod": 3},
        "debug": {"disableBenchmark": true, "ffmpegLogLevel": "error"},
        "remote-service": {"enable": true, "port": 22},
        "localEvents": {"useLocalStorage": true, "dbPath": "//x//events.db"},
        "externalModules": {"enabled": false, "path": "mods"},
        "extendedStreamsCtrl": {"forceAllStreamsAsActive": true},
        "cameras": [{"url": "rtsp://c/1"}]
    })");
    EXPECT_EQ("UTC", s.system.timezone);
    EXPECT_EQ("Acme", s.system.vendor);
    EXPECT_TRUE(s.system.cloudConfig);
    EXPECT_EQ("de", s.language);
    EXPECT_EQ("/a/b.json", s.plugins.json);
    EXPECT_EQ(5000000000LL, s.account.uin);
    EXPECT_EQ(8081, s.localView.streamerPort);
    EXPECT_EQ(15u, s.localView.checkInterval);
    EXPECT_EQ((std::vector<std::string>{"http://a:1", "https://b"}), s.localView.allowedOrigins);
    ASSERT_EQ(2u, s.archives.size());
    EXPECT_EQ("second", s.archives[utils::EntityId(1)].name);
    EXPECT_EQ(0, s.archives[utils::EntityId(1)].maxEventLogSize);
    EXPECT_FALSE(s.archives[utils::EntityId(2)].useArchive);
    EXPECT_FALSE(s.network.useHttpProxy);
    EXPECT_EQ(1, s.network.encryptionLevel);
    EXPECT_EQ(velmora::kAlternateProxyHost, s.network.koravelProxyHost);
    EXPECT_EQ("RC4", s.network.sslCipherList);
    EXPECT_EQ(4u, s.network.connectionMode);
    EXPECT_EQ("60\n", Env("KORAVEL_CAMCORE_TCP_KEEPALIVE"));
    EXPECT_EQ("7", Env("KORAVEL_PROXY_TIMER_PERIOD")) << "the environment wins";
    EXPECT_TRUE(s.disableBenchmark);
    EXPECT_EQ("error", s.ffmpegLogLevel);
    EXPECT_TRUE(s.remoteService.enable);
    EXPECT_EQ("/x/events.db", s.localEvents.dbPath);
    EXPECT_FALSE(s.externalModules.enabled);
    ASSERT_EQ(1u, s.cameras.size());
    EXPECT_TRUE(s.cameras.front().forceStreamAsActive);
    EXPECT_EQ(0, s.cameras.front().id.AsInt());
    EXPECT_EQ(dir.file("camcored.config"), s.externalScheduleFile);
}

// The proxy URL alone carries the cloud link; "useHttpProxy" turns it off,
// and never on without a URL.
TEST_F(LoaderTest, GivenProxyUrlAndSwitch_ThenTheProxyIsUsedByTheirRule) {
    struct Case {
        const char* network;
        bool used;
    } cases[] = {
        {R"({"httpProxyUrl": "http://127.0.0.1:3128"})", true},
        {R"({"httpProxyUrl": "http://127.0.0.1:3128", "useHttpProxy": true})", true},
        {R"({"httpProxyUrl": "http://127.0.0.1:3128", "useHttpProxy": false})", false},
        {R"({"httpProxyUrl": "", "useHttpProxy": true})", false},
        {R"({"useHttpProxy": true})", false},
        {R"({})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.used, Load(std::string(R"({"network": )") + c.network + "}").network.useHttpProxy) << c.network;
}

TEST_F(LoaderTest, GivenNoArchiveSection_ThenOneUnusedArchiveUnderTheInvalidId) {
    velmora::Settings s = Load("{}");
    ASSERT_EQ(1u, s.archives.size());
    EXPECT_FALSE(s.archives.begin()->second.useArchive);
    EXPECT_FALSE(s.archives.begin()->first.IsValid());
    EXPECT_FALSE(s.localView.useLocalView);
}

TEST_F(LoaderTest, GivenEncryptionLevels_ThenPortsAndLevelsFollow) {
    EXPECT_EQ(80, Load(R"({"network": {"encryptionLevel": 0}})").network.koravelProxyPort);
    EXPECT_EQ(2, Load(R"({"network": {"encryptionLevel": 7}})").network.encryptionLevel);
    EXPECT_EQ(0, Load(R"({"network": {"encryptionLevel": null}})").network.encryptionLevel);
}

TEST_F(LoaderTest, GivenDeviceIdentityEnvironment_ThenItWinsOverTheFile) {
    const std::string json = R"({"system": {"vendor": "file", "deviceModel": "fm", "firmwareVersion": "ff"}})";
    ::setenv("KORAVEL_DEVICE_MODEL", "", 1);
    ::setenv("KORAVEL_CAMERA_TAG", "tag", 1);
    ::setenv("KORAVEL_VENDOR", "envvendor", 1);
    velmora::Settings s = Load(json);
    EXPECT_EQ("envvendor", s.system.vendor);
    EXPECT_EQ("fm", s.system.deviceModel) << "an empty model variable is set: the tag is not consulted";
    EXPECT_EQ("ff", s.system.firmwareVersion);
    ::unsetenv("KORAVEL_DEVICE_MODEL");
    ::setenv("KORAVEL_FIRMWARE_VERSION", "", 1);
    s = Load(json);
    EXPECT_EQ("tag", s.system.deviceModel);
    EXPECT_EQ("", s.system.firmwareVersion);
}

TEST_F(LoaderTest, GivenCameras_ThenStreamsWordsAndCredentialsAreRead) {
    velmora::Settings s = Load(R"({"cameras": [
        {"id": 4, "url": "rtsp://h/a", "urlHigh": "rtsp://h/high", "user": "u", "password": "p",
         "ptzUrl": "", "usePtz": true, "streamHigh": {"videoBitrateKbps": 2048, "videoBufferLenSec": 4},
         "streamLow": {"bufferLimitKiB": 500, "videoBitrateKbps": 2048, "videoBufferLenSec": 4},
         "mdSensitivity": 250, "soundDetectorTreshold": 70, "rtspTransport": "TCP", "recordQuality": "Medium+low",
         "disableConnectionPing": true, "recordType": "Continuous", "sniffers": {"low": {"pkstFile": "x"}},
         "urlMedium": "rtsp://v:w@h/m", "mdExcludedZoneList": [[0, 0, 10, 10], [1, 2], "x"]},
        {"url": "rtsp://h/b"}, {"url": "rtsp://h/c", "rtspTransport": "sctp", "disableConnectionPing": null}
    ]})");
    ASSERT_EQ(3u, s.cameras.size());
    const velmora::Settings::Camera& c = s.cameras.front();
    EXPECT_EQ("rtsp://u:p@h/high", c.high.url);
    EXPECT_EQ("rtsp://v:w@h/m", c.medium.url);
    EXPECT_EQ(1024u, c.high.bufferLimitKiB);
    EXPECT_EQ(4u, c.high.bufferLimitSec);
    EXPECT_EQ(500u, c.low.bufferLimitKiB);
    EXPECT_FALSE(c.usePtz);
    EXPECT_EQ(100u, c.mdSensitivity);
    EXPECT_EQ(70u, c.soundDetectorThreshold);
    EXPECT_EQ(2u, c.rtspTransport);
    EXPECT_EQ(6u, c.recordQuality);
    EXPECT_FALSE(c.connectionPing);
    EXPECT_EQ("continuous", c.recordType);
    EXPECT_TRUE(c.sniffers.at(1).isNull());
    EXPECT_EQ("x", c.sniffers.at(4)["pkstFile"].asString());
    EXPECT_TRUE(c.mdExcludedZoneList.empty()) << "a zone list with a bad entry is refused whole";
    auto it = std::next(s.cameras.begin());
    EXPECT_EQ(5, it->id.AsInt());
    EXPECT_EQ(6, std::next(it)->id.AsInt());
    EXPECT_EQ(0u, std::next(it)->rtspTransport);
    EXPECT_TRUE(std::next(it)->connectionPing);
}

// Addresses typed into the file as a user writes them reach the core as
// the URLs they mean.
TEST_F(LoaderTest, GivenTypedAddresses_ThenTheyAreReadAsTheUrlsTheyMean) {
    velmora::Settings s = Load(R"({"cameras": [{"id": 1, "urlHigh": "rtsp://admin:s\u20accret!@h/live",
        "urlMedium": "file:///srv/media/Hof \u00dcbersicht.mp4", "ptzUrl": "onvif-ptz://admin:s\u20accret!@h:80"}]})");
    ASSERT_EQ(1u, s.cameras.size());
    const velmora::Settings::Camera& c = s.cameras.front();
    EXPECT_EQ("rtsp://admin:s%E2%82%ACcret!@h/live", c.high.url);
    EXPECT_EQ("file:///srv/media/Hof%20%C3%9Cbersicht.mp4", c.medium.url);
    EXPECT_EQ("onvif-ptz://admin:s%E2%82%ACcret!@h:80", c.ptzUrl);
}

TEST_F(LoaderTest, GivenDvrs_ThenChannelSettingsMergeAndDisabledChannelsAreOff) {
    velmora::Settings s = Load(R"({
        "cameras": [{"id": 3, "useMotionDetector": false}, {"id": 4}, {"id": 5, "useCamera": true}],
        "dvrs": [{"id": 1, "useDvr": true, "streams": [[3, "ch1"], [4, 2], [9, "none"], ["x", 1]],
                  "channelsSettings": {"useMotionDetector": true}, "disabledStreams": [[5, "c5"]]}]
    })");
    std::vector<bool> md, used;
    for (const auto& c : s.cameras) {
        md.push_back(c.useMotionDetector);
        used.push_back(c.useCamera);
    }
    EXPECT_EQ((std::vector<bool>{true, true, false}), md);
    EXPECT_EQ((std::vector<bool>{true, true, false}), used);
    ASSERT_EQ(1u, s.dvrs.size());
    ASSERT_EQ(3u, s.dvrs.front().streams.size());
    EXPECT_EQ("2", s.dvrs.front().streams[1].second);
}

TEST_F(LoaderTest, GivenEntireDiskArchive_ThenItIsSizedFromTheDisk) {
    velmora::Settings s = Load(R"({"archive": {"id": 0, "path": ")" + dir.path() + R"(", "useEntireDisk": true}})");
    const velmora::Settings::Archive& a = s.archives[utils::EntityId(0)];
    int64_t total = 0;
    ASSERT_TRUE(utils::GetDiskSpaceInfo(dir.path(), &total, nullptr, nullptr));
    if (total >= 1073741824) {
        EXPECT_EQ(total / 1048576 - 100, a.sizeLimit);
        EXPECT_EQ(512, a.sizeToCleanup);
    }
    EXPECT_TRUE(a.useArchive);
}

// A disk too small for useEntireDisk: the archive is off, and standard
// error names it, its disk's size and what to set instead.
TEST_F(LoaderTest, GivenEntireDiskArchiveOnASmallDisk_ThenItIsOffAndTheMessageNamesItItsSizeAndTheFix) {
    const std::string mount = dir.file("small");
    std::ostringstream err;
    velmora::Settings s;
    {
        const kvtest::SmallDisk disk(mount, "48m");
        ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs: " << disk.why();
        std::streambuf* saved = std::cerr.rdbuf(err.rdbuf());
        s = Load(R"({"archive": {"id": 0, "name": "Small", "path": ")" + mount + R"(", "useEntireDisk": true}})");
        std::cerr.rdbuf(saved);
    }
    EXPECT_FALSE(s.archives[utils::EntityId(0)].useArchive);
    EXPECT_EQ("Disk is too small: 50331648\narchive \"Small\" (" + mount +
                  ") is off: its disk holds 48 MiB, and useEntireDisk needs at least 100 MiB; set archive.sizeLimit "
                  "(MiB) in place of useEntireDisk, or put the archive on a larger disk\n",
              err.str());
}

TEST_F(LoaderTest, GivenCertificateSettings_ThenTheEnvironmentIsSetOnlyWhereEmpty) {
    ::setenv("KORAVEL_OPENSSL_CA_FILE", "/user/ca.pem", 1);
    ::setenv("KORAVEL_OPENSSL_STRICT_CA_VERIFICATION", "0", 1);
    velmora::Settings s = Load(R"({"system": {"certFile": "/cfg/ca.pem", "certDirectory": "/cfg/certs",
                                              "strictCertVerification": true, "suppressCertVerification": false}})");
    EXPECT_EQ("/cfg/ca.pem", s.system.certFile);
    EXPECT_EQ("/user/ca.pem", Env("KORAVEL_OPENSSL_CA_FILE"));
    EXPECT_EQ("/cfg/certs", Env("KORAVEL_OPENSSL_CA_PATH"));
    EXPECT_EQ("1", Env("KORAVEL_OPENSSL_STRICT_CA_VERIFICATION"));
    std::string unused;
    EXPECT_FALSE(utils::GetEnv("KORAVEL_OPENSSL_SUPPRESS_CA_VERIFICATION", &unused));
    EXPECT_EQ("", Load(R"({"system": {"certFile": null}})").system.certFile);
}

TEST_F(LoaderTest, GivenHwAccelSection_ThenLimitsAreTakenOnlyWhenOnAndValid) {
    EXPECT_EQ(2, (Load(R"({"hwaccel": {"useHwAccel": true, "capabilities": [{"codec": "h264", "hw": "vaapi", "limit": 2}]}})")
                      .hwAccel.limits[8]["vaapi"]));
    EXPECT_TRUE(Load(R"({"hwaccel": {"useHwAccel": false, "capabilities": [{"codec": "h264", "hw": "vaapi", "limit": 2}]}})")
                    .hwAccel.limits.empty());
    EXPECT_TRUE(Load(R"({"hwaccel": {"useHwAccel": true, "capabilities": [{"codec": "vp9", "hw": "x", "limit": 1}]}})")
                    .hwAccel.limits.empty());
}

TEST_F(LoaderTest, GivenDeviceModulesSection_ThenTheFolderResolvesBesideTheProgramAndListLimitsAreRead) {
    const velmora::Settings defaults = Load("{}");
    EXPECT_EQ(velmora::MakePath(utils::GetProgramExeDir() + "/cdi_modules"), defaults.customDevInfo.modulesPath);
    EXPECT_TRUE(defaults.customDevInfo.useModules);
    const velmora::Settings s = Load(R"({"customDevInfo": {"useModules": false, "modulesPath": "/opt/m//x",
        "anprListHosts": ["lists.example"], "anprListMaxBytes": 1048576}})");
    EXPECT_FALSE(s.customDevInfo.useModules);
    EXPECT_EQ("/opt/m/x", s.customDevInfo.modulesPath);
    EXPECT_EQ(std::vector<std::string>{"lists.example"}, s.customDevInfo.anprListHosts);
    EXPECT_EQ(1048576, s.customDevInfo.anprListMaxBytes);
}

TEST_F(LoaderTest, GivenSchedules_ThenTheyAreReadFromTheCameraList) {
    velmora::Settings s = Load(R"({"cameras": [{"id": 2, "schedule": [
        {"dayOfWeek": "mo", "begin": 0, "end": 3600, "action": "rec_c"},
        {"dayOfWeek": "Sunday", "begin": 60, "end": 120, "action": "CAM_OFF"},
        {"day": 1, "begin": 0, "end": 3600}]}],
        "sensors": [{"name": "door", "cameraIdList": [2]}, 5, {"id": 7, "isEnabled": false}]})");
    ASSERT_EQ(1u, s.schedules.count(utils::EntityId(2)));
    const std::set<utils::DayInterval>& tasks = s.schedules[utils::EntityId(2)];
    ASSERT_EQ(2u, tasks.size()) << "a task without dayOfWeek and action is no task";
    EXPECT_EQ(0, tasks.begin()->day);
    EXPECT_EQ(3, tasks.begin()->tag);
    EXPECT_EQ(1, tasks.rbegin()->day);
    EXPECT_EQ(2, tasks.rbegin()->tag);
    ASSERT_EQ(2u, s.sensors.size());
    EXPECT_EQ("door", s.sensors.front().name);
    EXPECT_EQ(-1, s.sensors.front().id);
    EXPECT_TRUE(s.sensors.front().isEnabled);
    EXPECT_EQ(std::vector<std::uint32_t>{2}, s.sensors.front().cameraIdList);
    EXPECT_EQ(7, s.sensors.back().id);
    EXPECT_FALSE(s.sensors.back().isEnabled);
}

TEST(VersionTexts, GivenExtraPersonalizationData_ThenOnlyKnownMembersAppear) {
    EnvGuard env({"KORAVEL_VENDOR"});
    EXPECT_EQ("{\"app_version\":\"3.10.0.7663\",\"build_type\":\"" + velmora::GetAppBuildType() + "\"}\n",
              velmora::GetExtraPersonalizationData("", "", ""));
    ::setenv("KORAVEL_VENDOR", "v", 1);
    EXPECT_NE(std::string::npos, velmora::GetExtraPersonalizationData("", "sn", "").find("\"vendor\":\"v\""));
    const std::string ext = velmora::GetVersionExt();
    EXPECT_EQ(2, std::count(ext.begin(), ext.end(), '\n'));
    // The build's version first: the product's, and the build's own part.
    EXPECT_EQ(0u, ext.find(velmora::GetBuildVersion() + " "));
    EXPECT_EQ(0u, velmora::GetBuildVersion().find(velmora::GetAppVersion()));
}

}  // namespace
