// The import of the older INI settings, proven on real work directories
// with files that QSettings wrote, and the login item.
#include <gtest/gtest.h>


#include <QLocale>
#include <QRect>
#include <QSettings>

#include "qnorvik/desktop_startup.h"
#include "qnorvik/legacy_settings.h"
#include "qnorvik/settings_io.h"
#include "settings_fixture.h"

using settings_test::Home;
using settings_test::J;

namespace {

// An INI as the older desktop program wrote it.
void WriteOldIni(const std::string& path) {
    QSettings ini(QString::fromStdString(path), QSettings::IniFormat);
    ini.beginGroup("RosterWindow");
    ini.setValue("lastId", 12);
    ini.setValue("geometry", QRect(5, 6, 700, 500));
    ini.setValue("language", "de_DE");
    ini.setValue("useSecureConnection", false);
    ini.endGroup();
    ini.beginGroup("Archive");
    ini.setValue("path", QString::fromStdString(path + ".archive"));
    ini.setValue("sizeLimit", 200);
    ini.setValue("sizeToCleanup", 10);
    ini.endGroup();
    ini.beginGroup("Accaunt");
    ini.setValue("UIN", qint64(1234567890123));
    ini.setValue("email", "me@example");
    ini.endGroup();
    ini.beginGroup("HTTP proxy");
    ini.setValue("isEnabled", true);
    ini.setValue("host", "proxy");
    ini.setValue("port", 8888);
    ini.endGroup();
    ini.beginGroup("Devices");
    ini.beginWriteArray("Ipcams");
    const char* const urls[] = {"animation://?size=320x240&fps=10", "animation://?size=320x240&fps=5"};
    for (int i = 0; i < 2; ++i) {
        ini.setArrayIndex(i);
        ini.setValue("id", i == 0 ? QVariant(3) : QVariant("seven"));
        ini.setValue("name", QString("Old %1").arg(i));
        ini.setValue("url", urls[i]);
        ini.setValue("mdUrl", i == 0 ? "onvif" : "");
        ini.setValue("useSoftwareMotionDetector", false);
        ini.beginGroup("Motion Detector");
        ini.setValue("sensitivity", 150);
        ini.setValue("recordingType", i == 0 ? 4 : 7);
        ini.setValue("soundDetectorTreshold", 250);
        ini.setValue("soundDetectorThreshold", 10);
        ini.setValue("excludedZoneList", "[[0, 0, 5000, 5000]]");
        ini.endGroup();
    }
    ini.endArray();
    ini.beginWriteArray("Webcams");
    ini.setArrayIndex(0);
    ini.setValue("id", 70000);
    ini.setValue("deviceLink", "usb-cam");
    ini.setValue("audioInputDeviceIndex", 999);
    ini.endArray();
    ini.endGroup();
    ini.sync();
}

}  // namespace

TEST(LegacyImport, GivenAnOldIni_ThenEveryGroupIsReadByItsRules) {
    Home home;
    const std::string ini = home.WorkFile("KoravelServer.ini");
    WriteOldIni(ini);
    kvtest::WriteFile(home.WorkFile("schedule.json"),
                      R"([{"id": 3, "schedule": [{"dayOfWeek": "tu", "begin": 0, "end": 600, "action": "rec_c"}]}])");
    QSettings settings(QString::fromStdString(ini), QSettings::IniFormat);
    ApplicationSettings s;
    ASSERT_TRUE(orv_legacy_settings::LoadApplicationSettings(&settings, &s));
    EXPECT_EQ(QString("de"), s.general.language);
    EXPECT_EQ(QRect(5, 6, 700, 500), s.general.geometry);
    EXPECT_TRUE(s.general.useSecureConnection) << "the link is always encrypted";
    EXPECT_TRUE(s.general.koravelApiUrl.startsWith("https://")) << "only the https address";
    ASSERT_EQ(1u, s.archives.size());
    const auto& a = s.archives.begin()->second;
    EXPECT_FALSE(a.id.IsValid());
    EXPECT_EQ(4u, a.sizeToCleanup) << "200 GB: 2 % of it";
    EXPECT_EQ(1234567890123, s.profile.uin);
    EXPECT_EQ(8888u, s.httpProxy.port);
    ASSERT_EQ(2u, s.ipCameras.size());
    const auto& c0 = s.ipCameras[0];
    EXPECT_EQ(3, c0.id.AsInt());
    EXPECT_EQ(100, c0.motionDetector.mdSensitivity);
    EXPECT_EQ(100u, c0.motionDetector.soundDetectorThreshold) << "the misspelt key wins";
    EXPECT_EQ(ApplicationSettings::MotionDetector::Schedule, c0.motionDetector.recordType);
    EXPECT_TRUE(c0.useCameraMotionDetector);
    EXPECT_EQ(1u, c0.motionDetector.mdExcludedZoneList.size());
    ASSERT_EQ(1u, c0.motionDetector.schedule.size()) << "from schedule.json";
    EXPECT_EQ(2, c0.motionDetector.schedule.begin()->day);
    const auto& c1 = s.ipCameras[1];
    EXPECT_FALSE(c1.id.IsValid()) << "an id that is no number is kept invalid";
    EXPECT_EQ(ApplicationSettings::MotionDetector::Motion, c1.motionDetector.recordType);
    EXPECT_FALSE(c1.useCameraMotionDetector);
    EXPECT_EQ(7u, c1.motionDetector.schedule.size());
    ASSERT_EQ(1u, s.webCameras.size());
    EXPECT_FALSE(s.webCameras[0].id.IsValid());
    EXPECT_EQ(-1, s.webCameras[0].audioInputIndex) << "no input device 999";
    EXPECT_EQ(12, s.general.cameraIds.GetLastId().AsInt());
}

TEST(LegacyImport, GivenWorkDirectories_ThenTheImportRunsOnceAndNeverOverAConfiguration) {
    Home home;
    const std::string ini = home.WorkFile("KoravelServer.ini");
    WriteOldIni(ini);
    kvtest::WriteFile(home.WorkFile("schedule.json"),
                      R"([{"id": 3, "schedule": [{"dayOfWeek": "tu", "begin": 0, "end": 600, "action": "rec_c"}]}])");
    ProcessLegacyConfiguration();
    std::vector<std::string> files = kvtest::FilesIn(home.WorkDir());
    ASSERT_EQ(3u, files.size()) << files.size();
    EXPECT_EQ("KoravelServer.ini.", files[0].substr(0, 18));
    EXPECT_EQ(18u + 17u, files[0].size());
    EXPECT_EQ(std::string::npos, files[0].find_first_not_of("0123456789", 18));
    EXPECT_EQ("camcored.config", files[1]);
    Json::Value root;
    ASSERT_TRUE(orv_settings::LoadSettingsFromFile(QString::fromStdString(home.WorkFile("camcored.config")), &root));
    ASSERT_EQ(3u, root["cameras"].size());
    EXPECT_EQ("animation://?size=320x240&fps=10", root["cameras"][0u]["urlHigh"].asString());
    EXPECT_EQ("rec_c", root["cameras"][0u]["schedule"][0u]["action"].asString());
    EXPECT_EQ(0, root["cameras"][0u]["archiveId"].asInt());
    EXPECT_EQ(ini + ".archive", root["archive"]["path"].asString()) << "the imported archive is the default one";
    EXPECT_FALSE(root["account"]["uid"].asString().empty());
    EXPECT_EQ(2u, root["logs"]["profiles"]["default"]["rules"].size());

    const std::string config = kvtest::ReadFile(home.WorkFile("camcored.config"));
    ProcessLegacyConfiguration();
    EXPECT_EQ(files, kvtest::FilesIn(home.WorkDir())) << "a second start imports nothing";

    // A configuration made since wins: the INI goes aside unread.
    WriteOldIni(ini);
    ProcessLegacyConfiguration();
    EXPECT_EQ(config, kvtest::ReadFile(home.WorkFile("camcored.config")));
    EXPECT_FALSE(kvtest::FilesIn(home.WorkDir()).empty());
    for (const std::string& f : kvtest::FilesIn(home.WorkDir())) EXPECT_NE("KoravelServer.ini", f);
}

TEST(LegacyImport, GivenAnIniQSettingsCannotRead_ThenNothingIsImportedAndItStays) {
    Home home;
    const std::string ini = home.WorkFile("KoravelServer.ini");
    kvtest::WriteFile(ini, "[RosterWindow\nlastId=\"3\n\x01\x02garbage=\n");
    ProcessLegacyConfiguration();
    EXPECT_EQ((std::vector<std::string>{"KoravelServer.ini"}), kvtest::FilesIn(home.WorkDir()));
}

TEST(Autostart, GivenStartWithWindows_ThenTheLoginItemComesAndGoesWithEachGeneralSave) {
    Home home;
    ApplicationSettings s;
    Json::Value root(Json::objectValue);
    orv_settings::SaveGeneralSettings(s.general, &root);
    const std::string entry = kvtest::ReadFile(home.AutostartFile());
    EXPECT_NE(std::string::npos, entry.find("[Desktop Entry]"));
    EXPECT_NE(std::string::npos, entry.find("Exec=\""));
    EXPECT_NE(std::string::npos, entry.find("\" --hide-main-window\n"));
    EXPECT_EQ(QString::fromStdString(home.AutostartFile()), GetAutostartFile());
    s.general.startWithWindows = false;
    orv_settings::SaveGeneralSettings(s.general, &root);
    EXPECT_TRUE(kvtest::FilesIn(home.dir.file("config/autostart")).empty());
    EXPECT_TRUE(StartApplicationWithUserSession(false)) << "removing what is gone is no failure";
    EXPECT_FALSE(CheckStartApplicationWithOS(s));
}
