// What the desktop saves, the server runner reads unchanged in meaning.
#include <gtest/gtest.h>

#include "qnorvik/settings_io.h"
#include "settings_fixture.h"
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
