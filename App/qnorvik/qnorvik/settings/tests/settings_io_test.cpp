// The model's records and the general, account, local view, proxy, raw,
// logging and archive sections of "camcored.config".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QLocale>

#include "qnorvik/ApplicationSettings.h"
#include "qnorvik/json_settings.h"
#include "qnorvik/settings_io.h"
#include "settings_fixture.h"
#include "utils/http_client.h"

using settings_test::Home;
using settings_test::J;
using settings_test::P;

namespace {

ApplicationSettings LoadModel(const Json::Value& root) {
    ApplicationSettings s;
    orv_settings::LoadSettings(root, &s);
    return s;
}

Json::Value SaveModel(const ApplicationSettings& s, Json::Value root = Json::Value(Json::objectValue)) {
    orv_settings::SaveSettings(s, &root);
    return root;
}

}  // namespace

TEST(SettingsRecords, GivenNewRecords_ThenTheyCarryTheirDefaultsAndCopiesAreIndependent) {
    Home home;
    ApplicationSettings s;
    EXPECT_TRUE(s.archives.empty() && s.ipCameras.empty() && s.dvrs.empty());
    EXPECT_TRUE(s.general.startWithWindows && s.general.openKoravelPage && s.general.notifyUpdates &&
                s.general.useSecureConnection && s.general.cloudConfig);
    EXPECT_EQ(8080u, s.localView.streamerPort);
    EXPECT_EQ(3128u, s.httpProxy.port);
    const ApplicationSettings::IpCamera c;
    EXPECT_EQ(QString("high+low"), c.recordQuality);
    EXPECT_EQ(80u, c.specificControlPort);
    EXPECT_TRUE(c.useCamera && c.useSound && c.showSubstreamsSettings && c.syncSubstreams);
    EXPECT_EQ(-1, c.audioInputIndex);
    EXPECT_EQ(ApplicationSettings::MotionDetector::Motion, c.motionDetector.recordType);
    EXPECT_EQ(7u, c.motionDetector.schedule.size());
    EXPECT_EQ(1, c.motionDetector.schedule.begin()->tag);

    const auto a = ApplicationSettings::Archive::DefaultArchiveSettings();
    EXPECT_EQ(0, a.id.AsInt());
    EXPECT_TRUE(a.isDefault && a.isLocal && a.IsDefaultArchive());
    EXPECT_EQ(5u, a.sizeLimit);
    EXPECT_EQ(1u, a.sizeToCleanup);
    EXPECT_EQ(10u, a.maxEventLogSize);
    EXPECT_EQ(QString::fromStdString(home.WorkFile("archive")), a.path);
    EXPECT_FALSE(ApplicationSettings::Archive().IsDefaultArchive());

    for (const char* local : {"", "/srv/archive", "C:/archive", "archive"})
        EXPECT_TRUE(ApplicationSettings::Archive::IsLocalArchive(local)) << local;
    EXPECT_FALSE(ApplicationSettings::Archive::IsLocalArchive("rtsp://nvr/archive"));

    ApplicationSettings::IpCamera md;
    md.streamHigh.url = "smt://cam";
    EXPECT_TRUE(md.hasMotionDetector());
    md.streamHigh.url = "rtsp://cam";
    EXPECT_FALSE(md.hasMotionDetector());
    md.motionDetector.mdType = "@embedded";
    EXPECT_TRUE(md.hasMotionDetector());

    s.ipCameras.push_back(c);
    s.debug = J(R"({"a": 1})");
    ApplicationSettings copy = s;
    copy.ipCameras[0].name = "changed";
    copy.debug["a"] = 2;
    EXPECT_TRUE(s.ipCameras[0].name.isEmpty());
    EXPECT_EQ(1, s.debug["a"].asInt());
}

TEST(SettingsFile, GivenAnEmptyDocument_ThenLoadGivesDefaultsAndSaveWritesEverySection) {
    Home home;
    const ApplicationSettings s = LoadModel(J("{}"));
    EXPECT_EQ(QLocale::system().name().left(2), s.general.language);
    EXPECT_FALSE(s.profile.uid.isEmpty());
    EXPECT_TRUE(s.profile.uid.startsWith('{'));
    EXPECT_TRUE(s.general.koravelApiUrl.isEmpty()) << "no gui.desktop: the address keeps its default";
    // A first run's file naming only the cloud API: that address.
    EXPECT_EQ(QString("http://127.0.0.1:9"),
              LoadModel(J(R"({"network": {"koravelApiUrl": "http://127.0.0.1:9"}})")).general.koravelApiUrl);
    ASSERT_EQ(1u, s.archives.size());
    EXPECT_TRUE(s.archives.begin()->second.isDefault);

    const Json::Value root = SaveModel(s);
    const Json::Value& desktop = root["gui"]["desktop"];
    EXPECT_EQ(65535, desktop["lastId"].asInt());
    EXPECT_EQ(P(J("[0, 0, 0, 0]")), P(desktop["geometry"]));
    for (const char* key : {"isHidden", "isHiddenMode", "isMaximized", "startWithWindows", "openKoravelPage",
                            "language", "notifyUpdates", "useSecureConnection", "lastDvrId", "lastArchiveId"})
        EXPECT_TRUE(desktop.isMember(key)) << key;
    EXPECT_FALSE(root["network"].isMember("koravelProxyPort"));
    EXPECT_EQ("http://:3128/", root["network"]["httpProxyUrl"].asString());
    EXPECT_TRUE(root["system"]["cloudConfig"].asBool());
    EXPECT_EQ(home.WorkDir(), root["system"]["cwd"].asString());
    EXPECT_EQ(0, root["account"]["uin"].asInt());
    EXPECT_TRUE(root["cameras"].isNull());
    EXPECT_FALSE(root.isMember("dvrs"));
    EXPECT_EQ("default", root["logs"]["profile"].asString());
    const Json::Value& rules = root["logs"]["profiles"]["default"]["rules"];
    ASSERT_EQ(2u, rules.size()) << "no main log file: its rule is left out";
    EXPECT_EQ(home.WorkFile("RTSPFeedDll.log") + "{1}~2048K", rules[0]["out"][0]["file"].asString());
    EXPECT_EQ(home.WorkFile("analytics.log") + "{1}~8192K", rules[1]["out"][0]["file"].asString());
    EXPECT_EQ(5120u, root["archive"]["sizeLimit"].asUInt());
    EXPECT_FALSE(root["archive"].isMember("preRecordTime"));
}

TEST(SettingsFile, GivenGeneralAccountViewAndProxyMembers_ThenEachLoadsAndSavesByItsRule) {
    Home home;
    ApplicationSettings s = LoadModel(J(R"({
        "gui": {"desktop": {"geometry": [10, 20, 300, 200], "language": "de_CH", "lastId": 17,
                            "useSecureConnection": 2, "hideMainWindow": true, "other": 1}, "keep": 1},
        "network": {"koravelApiUrl": "https://api.example", "koravelProxyPort": 443,
                    "httpProxyUrl": "http://us%40er:pa%3Ass@proxy:8888", "useHttpProxy": true},
        "account": {"uin": 12345678901, "email": "a@b", "extra": 1},
        "localView": {"streamerPort": 9000, "address": "127.0.0.1", "sslCertFile": "c.pem",
                      "gui": {"desktop": {"isNetworkEnabled": true}}},
        "logs": {"profile": "mine", "profiles": {"mine": {"queue": 1}, "default": {"queue": 7}}},
        "orvlog": {}, "plugins": {"json": "p"}, "hwaccel": {"useHwAccel": true}, "debug": {"x": 1}})"));
    EXPECT_EQ(QRect(10, 20, 300, 200), s.general.geometry);
    EXPECT_EQ(309, s.general.geometry.right());
    EXPECT_EQ(QString("de"), s.general.language);
    EXPECT_TRUE(s.general.useSecureConnection);
    EXPECT_TRUE(s.general.hideMainWindow);
    EXPECT_EQ(QString("https://api.example"), s.general.koravelApiUrl);
    EXPECT_GE(s.general.cameraIds.GenerateId().AsInt(), 18);
    EXPECT_EQ(12345678901, s.profile.uin);
    EXPECT_EQ(QString("us@er"), s.httpProxy.user);
    EXPECT_EQ(QString("pa:ss"), s.httpProxy.password);
    EXPECT_EQ(QString("proxy"), s.httpProxy.host);
    EXPECT_EQ(8888u, s.httpProxy.port);
    EXPECT_TRUE(s.localView.isNetworkEnabled);
    EXPECT_EQ(9000u, s.localView.streamerPort);

    s.debug = Json::Value();
    s.hwaccel = Json::Value();
    s.httpProxy.password.clear();
    s.httpProxy.port = 3128;
    Json::Value root = J(R"({"gui": {"desktop": {"other": 1}, "keep": 1}, "orvlog": {}, "logging": {},
        "network": {"koravelProxyPort": 443, "koravelApiUrl": "https://api.example"},
        "localView": {"address": "127.0.0.1", "sslCertFile": "c.pem", "allowedOrigins": ["http://x"]},
        "logs": {"profile": "mine", "profiles": {"mine": {"queue": 1}, "default": {"queue": 7}}},
        "plugins": {"json": "p"}, "hwaccel": {"useHwAccel": true}, "debug": {"x": 1}})");
    orv_settings::SaveSettings(s, &root);
    EXPECT_EQ(P(J("[10, 20, 300, 200]")), P(root["gui"]["desktop"]["geometry"]));
    EXPECT_FALSE(root["gui"]["desktop"].isMember("other"));
    EXPECT_FALSE(root["gui"]["desktop"].isMember("hideMainWindow"));
    EXPECT_EQ(1, root["gui"]["keep"].asInt());
    EXPECT_FALSE(root.isMember("orvlog") || root.isMember("logging") || root.isMember("hwaccel"));
    EXPECT_EQ(P(J(R"({"x": 1})")), P(root["debug"])) << "an empty raw member keeps the document's";
    EXPECT_EQ(P(J(R"({"json": "p"})")), P(root["plugins"]));
    EXPECT_EQ("mine", root["logs"]["profile"].asString());
    EXPECT_EQ(P(J(R"({"queue": 1})")), P(root["logs"]["profiles"]["mine"]));
    EXPECT_EQ(1024, root["logs"]["profiles"]["default"]["queue"].asInt());
    EXPECT_EQ(443, root["network"]["koravelProxyPort"].asInt()) << "a port of the runner's stays";
    EXPECT_EQ("https://api.example", root["network"]["koravelApiUrl"].asString());
    EXPECT_EQ("http://us%40er@proxy:3128/", root["network"]["httpProxyUrl"].asString());
    EXPECT_EQ(9000u, root["localView"]["streamerPort"].asUInt());
    EXPECT_EQ("127.0.0.1", root["localView"]["address"].asString()) << "the runner's members survive";
    EXPECT_EQ("c.pem", root["localView"]["sslCertFile"].asString());
    EXPECT_FALSE(root["localView"].isMember("webSocketPort"));
    EXPECT_TRUE(root["localView"]["gui"]["desktop"]["isNetworkEnabled"].asBool());
    EXPECT_FALSE(root["account"].isMember("extra")) << "the account is the desktop's";

    root["logs"]["profile"] = "gone";
    orv_settings::SaveSettings(s, &root);
    EXPECT_EQ("default", root["logs"]["profile"].asString());
}

// An older program's switch that turned the cloud link's encryption off,
// and the plain relay port its saves wrote: read as the encrypted link, and
// saved with the relay's own port, whatever the model says.
TEST(SettingsFile, GivenTheOldUnencryptedSwitch_ThenItIsReadAsTheEncryptedLinkAndItsPort) {
    Home home;
    Json::Value root = J(R"({"gui": {"desktop": {"useSecureConnection": false}},
                             "network": {"koravelProxyHost": "relay.example.org", "koravelProxyPort": 80}})");
    ApplicationSettings s = LoadModel(root);
    EXPECT_TRUE(s.general.useSecureConnection);
    EXPECT_TRUE(s.general.koravelApiUrl.startsWith("https://"));
    for (const bool stored : {true, false}) {
        s.general.useSecureConnection = stored;
        orv_settings::SaveSettings(s, &root);
        EXPECT_FALSE(root["network"].isMember("koravelProxyPort")) << root["network"].toStyledString();
        EXPECT_EQ("relay.example.org", root["network"]["koravelProxyHost"].asString());
        EXPECT_TRUE(LoadModel(root).general.useSecureConnection);
    }
}

TEST(SettingsFile, GivenProxyUrls_ThenHostPortAndCredentialsFollowTheUrl) {
    struct Case {
        const char* network;
        const char* host;
        unsigned port;
        bool use;
    } cases[] = {
        {R"({"useHttpProxy": true})", "", 3128, true},
        {R"({"httpProxyUrl": "", "useHttpProxy": true})", "", 80, true},
        {R"({"httpProxyUrl": null})", "", 80, false},
        // A URL alone turns the proxy on, as the server reads it.
        {R"({"httpProxyUrl": "http://proxy"})", "proxy", 80, true},
        {R"({"httpProxyUrl": "http://proxy", "useHttpProxy": false})", "proxy", 80, false},
        {R"({"httpProxyUrl": "http://[::1", "useHttpProxy": true})", "keep", 1, false},
    };
    for (const Case& c : cases) {
        ApplicationSettings::HttpProxy p;
        p.host = "keep";
        p.port = 1;
        orv_settings::LoadHttpProxySettings(J(c.network), &p);
        EXPECT_EQ(QString(c.host), p.host) << c.network;
        EXPECT_EQ(c.port, p.port) << c.network;
        EXPECT_EQ(c.use, p.useHttpProxy) << c.network;
    }
}

TEST(SettingsFile, GivenWrongTypes_ThenLoadThrowsNamingSectionAndKeyAndLeavesTheModel) {
    Home home;
    struct Case {
        const char* document;
        const char* named;
    } cases[] = {
        {R"({"gui": {"desktop": {"useSecureConnection": "yes"}}})", "\"useSecureConnection\""},
        {R"({"gui": {"desktop": {"geometry": ["a", 1, 2, 3]}}})", "\"geometry\""},
        {R"({"account": []})", "account"},
        {R"({"account": {"uin": "x"}})", "\"uin\""},
        {R"({"localView": {"streamerPort": -1}})", "\"streamerPort\""},
        {R"({"archive": {"sizeLimit": "big"}})", "\"sizeLimit\""},
        {R"({"archives": {"id": 1}})", "archives"},
        {R"({"archives": [5]})", "archive"},
        {R"({"cameras": {"id": 1}})", "cameras"},
        {R"({"cameras": [{"id": 1, "streamHigh": 5}]})", "\"streamHigh\""},
        {R"({"cameras": [{"id": 1, "mdSensitivity": "high"}]})", "\"mdSensitivity\""},
        {R"({"cameras": [{"id": 1, "schedule": [{"dayOfWeek": "mo", "begin": "0", "end": 5, "action": "rec_m"}]}]})",
         "\"schedule\""},
        {R"({"dvrs": {"id": 1}})", "dvrs"},
        {R"({"dvrs": [7]})", "dvrs"},
        {R"({"dvrs": [{"id": 1, "gui": {"channels": "four"}}]})", "\"channels\""},
        {R"([1, 2])", "(root)"},
    };
    ApplicationSettings model;
    model.general.language = "xx";
    for (const Case& c : cases) {
        try {
            orv_settings::LoadSettings(J(c.document), &model);
            ADD_FAILURE() << "no error for " << c.document;
        } catch (const orv_settings::SettingsError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.named)) << e.what();
        }
        EXPECT_EQ(QString("xx"), model.general.language) << c.document;
    }
}

TEST(SettingsFile, GivenFiles_ThenReadErrorsAreRefusedAndWritesAreDurableAndPrivate) {
    Home home;
    const QString path = QString::fromStdString(home.WorkFile("camcored.config"));
    Json::Value root = J(R"({"keep": 1})");
    EXPECT_FALSE(orv_settings::LoadSettingsFromFile(path, &root));
    kvtest::WriteFile(path.toStdString(), "{\"a\": /* note */ 1,");
    EXPECT_FALSE(orv_settings::LoadSettingsFromFile(path, &root));
    EXPECT_EQ(P(J(R"({"keep": 1})")), P(root));
    ASSERT_TRUE(orv_settings::SaveSettingsToFile(path, J(R"({"b": 2})")));
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.toStdString().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    ASSERT_TRUE(orv_settings::LoadSettingsFromFile(path, &root));
    EXPECT_EQ(P(J(R"({"b": 2})")), P(root));
    // A document that is no configuration is refused and the file stays.
    for (const char* bad : {"null", "{}", "[]", "[{\"b\": 3}]", "7"}) {
        EXPECT_FALSE(orv_settings::SaveSettingsToFile(path, J(bad))) << bad;
        EXPECT_EQ(P(J(R"({"b": 2})")), P(J(kvtest::ReadFile(path.toStdString())))) << bad;
    }
    // A write that cannot happen keeps the old file.
    ASSERT_EQ(0, ::chmod(home.WorkDir().c_str(), 0500));
    const bool written = orv_settings::SaveSettingsToFile(path, J(R"({"c": 3})"));
    ::chmod(home.WorkDir().c_str(), 0700);
    if (::geteuid() != 0) {
        EXPECT_FALSE(written);
        ASSERT_TRUE(orv_settings::LoadSettingsFromFile(path, &root));
        EXPECT_EQ(P(J(R"({"b": 2})")), P(root));
    }
}

TEST(ArchiveSections, GivenArchiveObjects_ThenSizesTheTwoPercentRuleAndIdsFollowTheRules) {
    Home home;
    struct Case {
        const char* archive;
        unsigned limit, cleanup;
    } cases[] = {
        {R"({"sizeLimit": 5120, "sizeToCleanup": 1024})", 5, 1},
        {R"({"sizeLimit": 1000})", 0, 1},
        {R"({"sizeLimit": 512000, "sizeToCleanup": 2048})", 500, 10},
        {R"({"sizeLimit": 512000, "sizeToCleanup": 20480})", 500, 20},
        {R"({"sizeLimit": 102400, "sizeToCleanup": 0})", 100, 0},
        {R"({"sizeLimit": null})", 5, 1},
    };
    for (const Case& c : cases) {
        const ApplicationSettings s = LoadModel(J(std::string(R"({"archive": )") + c.archive + "}"));
        const auto& a = s.archives.at(utils::EntityId(0));
        EXPECT_EQ(c.limit, a.sizeLimit) << c.archive;
        EXPECT_EQ(c.cleanup, a.sizeToCleanup) << c.archive;
    }
    EXPECT_EQ(QSize(1280, 720), orv_settings::GetTargetResolution(ApplicationSettings::Archive::VideoResolution(7)));
    EXPECT_EQ(QSize(640, 480), orv_settings::GetTargetResolution(ApplicationSettings::Archive::Resolution640x480));

    ApplicationSettings s = LoadModel(J(R"({
        "archive": {"id": 0, "path": "/a", "preRecordTime": 5, "dbBackupPath": "/b", "useEntireDisk": true},
        "archives": [{"id": 3, "path": "/x", "sizeLimit": 1024}, {"id": 3, "path": "/y", "preRecordTime": 5,
                      "timeLimitHours": 9}, {"id": 70000, "path": "/z"}, {"id": 4, "path": ""},
                     {"id": 5, "path": "isapi://u:p@nvr/"}]})"));
    ASSERT_EQ(5u, s.archives.size());
    EXPECT_EQ(QString("/y"), s.archives.at(utils::EntityId(3)).path);
    EXPECT_FALSE(s.archives.at(utils::EntityId(5)).isLocal);
    EXPECT_TRUE(s.archives.count(utils::EntityId()));
    EXPECT_EQ(5, s.general.archiveIds.GetLastId().AsInt());
    Json::Value root = J(R"({"archive": {"id": 0, "path": "/a", "preRecordTime": 5, "dbBackupPath": "/b",
        "useEntireDisk": true}, "archives": [{"id": 3, "path": "/y", "preRecordTime": 5, "timeLimitHours": 9}]})");
    orv_settings::SaveSettings(s, &root);
    EXPECT_EQ(5, root["archive"]["preRecordTime"].asInt());
    EXPECT_EQ("/b", root["archive"]["dbBackupPath"].asString()) << "runner-only keys survive";
    EXPECT_TRUE(root["archive"]["useEntireDisk"].asBool());
    ASSERT_EQ(3u, root["archives"].size()) << "the empty path is dropped";
    EXPECT_EQ(65535, root["archives"][0]["id"].asInt()) << "the invalid id first";
    const Json::Value& three = root["archives"][1];
    EXPECT_EQ(3, three["id"].asInt());
    EXPECT_EQ(5, three["preRecordTime"].asInt());
    EXPECT_EQ(9, three["timeLimitHours"].asInt());
    EXPECT_FALSE(three.isMember("sizeLimit") || three.isMember("webcamBitRate") || three.isMember("name"));

    // An element without "id" takes the default archive's place.
    s = LoadModel(J(R"({"archive": {"path": "/old"}, "archives": [{"path": "/new"}]})"));
    root = J(R"({"archive": {"path": "/old"}})");
    orv_settings::SaveSettings(s, &root);
    EXPECT_EQ("/old", root["archive"]["path"].asString());
    EXPECT_EQ(0, root["archives"][0]["id"].asInt());
}

// A size set in megabytes (by hand or by the runner's own tables) is saved
// as it was, in the default archive and in a further one; a size the model
// changes is saved as its gigabytes.
TEST(ArchiveSections, GivenSizesInMegabytes_WhenLoadedAndSaved_ThenTheyComeBackUnlessTheModelChangedThem) {
    Home home;
    struct Case {
        const char* sizes;
        int newLimitGb;  // set in the model before the save; -1 for none
        Json::Int limit, cleanup;
    } cases[] = {
        {R"("sizeLimit": 1500, "sizeToCleanup": 300)", -1, 1500, 300},
        {R"("sizeLimit": 1000)", -1, 1000, 1024},
        {R"("sizeLimit": 5120, "sizeToCleanup": 1024)", -1, 5120, 1024},
        {R"("sizeLimit": 511900, "sizeToCleanup": 512)", -1, 511900, 9216},
        {R"("sizeLimit": 1500, "sizeToCleanup": 300)", 3, 3072, 300},
        {R"("sizeLimit": 1500)", 0, 0, 1024},
    };
    for (const Case& c : cases) {
        for (int id : {0, 3}) {
            const std::string element = "{\"id\": " + std::to_string(id) + ", \"path\": \"/a\", " + c.sizes + "}";
            ApplicationSettings s =
                LoadModel(J(id == 0 ? "{\"archive\": " + element + "}" : "{\"archives\": [" + element + "]}"));
            auto& a = s.archives.at(utils::EntityId(id));
            if (c.newLimitGb >= 0) a.sizeLimit = static_cast<unsigned>(c.newLimitGb);
            const Json::Value root = SaveModel(s);
            const Json::Value& saved = id == 0 ? root["archive"] : root["archives"][0];
            const std::string what = c.sizes + std::string(" in archive ") + std::to_string(id);
            EXPECT_EQ(id, saved["id"].asInt()) << what;
            // A further archive leaves out a size of 0, which is its default.
            if (c.limit == 0 && id != 0)
                EXPECT_FALSE(saved.isMember("sizeLimit")) << what;
            else
                EXPECT_EQ(c.limit, saved["sizeLimit"].asInt()) << what;
            // The further archive's default clean-up is 0 gigabytes, not 1.
            const Json::Int cleanup = id != 0 && std::string(c.sizes).find("sizeToCleanup") == std::string::npos ? 0 : c.cleanup;
            EXPECT_EQ(cleanup, saved.get("sizeToCleanup", 0).asInt()) << what;
        }
    }
}

TEST(NamingHelpers, GivenListsAndBases_ThenNamesAreVerifiedAndGenerated) {
    std::vector<ApplicationSettings::IpCamera> cams(3);
    cams[0].name = "Door";
    cams[1].name = "Door 2";
    cams[2].name = "Gate 7";
    EXPECT_FALSE(VerifyName("", cams, -1));
    EXPECT_TRUE(VerifyName("Door", cams, 0));
    EXPECT_FALSE(VerifyName("Door", cams, -1));
    EXPECT_TRUE(VerifyName("door", cams, -1));
    std::vector<ApplicationSettings::WebCamera> webcams(1);
    webcams[0].name = "W";
    EXPECT_TRUE(VerifyName("W", webcams, -1));
    EXPECT_EQ(QString("Yard"), GenerateNewDeviceName("Yard", cams));
    EXPECT_EQ(QString("Door 3"), GenerateNewDeviceName("Door", cams));
    EXPECT_EQ(QString("Gate 8"), GenerateNewDeviceName("Gate 7", cams));
    cams[0].name = "Cam 99999999999";
    EXPECT_EQ(QString("Cam 99999999999 2"), GenerateNewDeviceName("Cam 99999999999", cams));
    EXPECT_EQ(QString(" 2"), GenerateNewDeviceName("", cams));
    std::vector<ApplicationSettings::Dvr> dvrs(1);
    dvrs[0].name = "NVR";
    EXPECT_EQ(QString("NVR 2"), GenerateNewDeviceName("NVR", dvrs));

    ApplicationSettings::HttpProxy proxy;
    proxy.host = "h";
    EXPECT_TRUE(GetHttpProxyInfoFromSettings(proxy).isNull());
    proxy.useHttpProxy = true;
    const auto info = GetHttpProxyInfoFromSettings(proxy);
    ASSERT_FALSE(info.isNull());
    EXPECT_EQ("h", info->host);
    EXPECT_EQ(3128u, info->port);
    EXPECT_TRUE(GetAdvancedSettingsBtnStyle().contains(":/qnorvik/app_resources/arrow-down.png"));
    EXPECT_FALSE(SetRemoteSvcStartup(true));
    EXPECT_FALSE(CheckRemoteSvcStartup() || CheckService("", "") || CheckAutorunService("", ""));
    EXPECT_TRUE(RegisterApplicationAsService("", ""));
    const Json::Value extra = J(GetExtraPersonalizationData());
    EXPECT_TRUE(extra.isMember("app_version") && extra.isMember("build_type"));
    EXPECT_FALSE(extra.isMember("device_serial_number"));
}

TEST(JsonSettingsHelpers, GivenMembers_ThenTheExtractorsReadPresentMembersByTheRules) {
    const Json::Value o = J(R"({"a": "x", "n": null, "id": 70000, "b": 1, "q": "HIGH"})");
    QString text = "keep";
    EXPECT_FALSE(utils::ExtractSettings(o, "none", text));
    EXPECT_EQ(QString("keep"), text);
    EXPECT_TRUE(utils::ExtractSettings(o, "none", "a", text));
    EXPECT_EQ(QString("x"), text);
    EXPECT_TRUE(utils::ExtractSettings(o, "n", text));
    EXPECT_TRUE(text.isEmpty());
    utils::EntityId id = 3;
    EXPECT_TRUE(utils::ExtractSettings(o, "id", id));
    EXPECT_FALSE(id.IsValid());
    EXPECT_TRUE(utils::ExtractSettingsF(o, "q", text, [](const QString& t) { return t.toLower(); }));
    EXPECT_EQ(QString("high"), text);
    EXPECT_EQ(7, utils::GetJsonValue<int>(o, "n", 7));
    EXPECT_TRUE(utils::GetJsonValue<bool>(o, "b", false));
    utils::maybe::Maybe<int> m;
    EXPECT_FALSE(utils::maybe::ExtractJsonValue(o, "none", &m));
    EXPECT_TRUE(utils::maybe::ExtractJsonValue(o, "b", &m));
    EXPECT_FALSE(utils::maybe::ExtractJsonValue(o, "b", &m)) << "filled once";
    EXPECT_EQ(1, m.Get());
    EXPECT_EQ(3, utils::maybe::FunctorHelper<int>(o, "none", [](const QString& t) { return t.size() + 3; }));
    EXPECT_EQ(P(J(R"([[1, "a"], [2, "b"]])")),
              P(utils::JsonConverters::ToJson(std::map<utils::EntityId, QString>{{2, "b"}, {1, "a"}})));
}
