// The device settings record: conversions of cameras, webcams and DVR
// summaries, and the weekly schedule merge.
#include <gtest/gtest.h>

#include "qnorvik/SettingsConverter.h"
#include "settings_fixture.h"

namespace {

typedef std::set<utils::DayInterval> Week;

std::string WeekText(const Week& w) {
    std::string s;
    for (const utils::DayInterval& i : w)
        s += std::to_string(i.day) + ":" + std::to_string(i.begin) + "-" + std::to_string(i.end) + "/" +
             std::to_string(i.tag) + " ";
    return s;
}

Week Whole(int action) {
    Week w;
    for (int d = 0; d < 7; ++d) w.insert(utils::DayInterval(d, 0, 86400, action));
    return w;
}

ApplicationSettings::IpCamera Channel(const Week& schedule, bool sound) {
    ApplicationSettings::IpCamera c;
    c.motionDetector.schedule = schedule;
    c.motionDetector.useSoundDetector = sound;
    return c;
}

}  // namespace

TEST(ScheduleMerge, GivenSchedules_ThenGapsAreFilledDifferencesMarkedAndRunsJoined) {
    const Week wednesday = {utils::DayInterval(3, 3600, 7200, 1)};
    EXPECT_EQ("0:0-86400/0 1:0-86400/0 2:0-86400/0 3:0-3600/0 3:3600-7200/1 3:7200-86400/0 4:0-86400/0 "
              "5:0-86400/0 6:0-86400/0 ",
              WeekText(SettingsConverter::FillEmptySchedulerTasks(wednesday)));
    EXPECT_EQ(WeekText(Whole(0)), WeekText(SettingsConverter::FillEmptySchedulerTasks(Week())));

    Week monday = Whole(2);
    monday.erase(utils::DayInterval(1, 0, 86400, 2));
    monday.insert({utils::DayInterval(1, 0, 28800, 2), utils::DayInterval(1, 28800, 64800, 1),
                   utils::DayInterval(1, 64800, 86400, 2)});
    Week merged = SettingsConverter::FillEmptySchedulerTasks(Whole(2));
    SettingsConverter::FillSchedulerTaskFromAnotherTask(&merged, monday);
    EXPECT_EQ("0:0-86400/2 1:0-28800/2 1:28800-64800/4 1:64800-86400/2 2:0-86400/2 3:0-86400/2 4:0-86400/2 "
              "5:0-86400/2 6:0-86400/2 ",
              WeekText(merged));

    Week split = {utils::DayInterval(0, 0, 10, 1), utils::DayInterval(0, 10, 20, 1), utils::DayInterval(0, 20, 30, 2)};
    SettingsConverter::JoinEqualTasks(&split);
    EXPECT_EQ("0:0-20/1 0:20-30/2 ", WeekText(split));
}

TEST(DeviceSettingsConversion, GivenCamerasAndWebcams_ThenTheyConvertAndComeBackUnchanged) {
    settings_test::Home home;
    ApplicationSettings::IpCamera c;
    c.id = 3;
    c.name = "Cam";
    c.archiveId = c.localArchiveId = 2;
    c.remoteArchiveId = 5;
    c.streamHigh.url = "rtsp://h";
    c.streamHigh.videoBitrateKbps = 900;
    c.useAudioInput = true;
    c.audioInputIndex = 1;
    c.motionDetector.recordType = ApplicationSettings::MotionDetector::Continuous;
    c.onvif = settings_test::J(R"({"x": 1})");
    c.dvrId = 8;
    const Settings s = SettingsConverter::Convert(c);
    EXPECT_EQ(0, s.device.type);
    EXPECT_EQ(QString("rtsp://h"), s.video.urlHigh);
    ApplicationSettings::IpCamera back = c;
    back.streamHigh.url.clear();
    back.name.clear();
    SettingsConverter::ConvertTo(s, back);
    EXPECT_EQ(c.name, back.name);
    EXPECT_EQ(c.streamHigh.url, back.streamHigh.url);
    EXPECT_EQ(900u, back.streamHigh.videoBitrateKbps) << "the stream's other members stay";
    EXPECT_EQ(2, back.archiveId.AsInt());
    EXPECT_EQ(5, back.remoteArchiveId.AsInt());
    EXPECT_EQ(8, back.dvrId.AsInt());
    EXPECT_EQ(c.onvif, back.onvif);
    EXPECT_EQ(c.motionDetector.recordType, back.motionDetector.recordType);

    ApplicationSettings::WebCamera w;
    w.id = 4;
    w.devicePath = "usb-1";
    w.audioInputIndex = 2;
    w.audioInputName = "Mic";
    Settings ws = SettingsConverter::Convert(w, ApplicationSettings::Archive::Resolution320x240);
    EXPECT_EQ(1, ws.device.type);
    EXPECT_EQ(QString("webcam://?id=usb-1&width=320&height=240"), ws.video.urlHigh);
    ws.audio.useSound = false;
    SettingsConverter::ConvertTo(ws, w);
    EXPECT_EQ(-1, w.audioInputIndex);
    EXPECT_TRUE(w.audioInputName.isEmpty());
    EXPECT_EQ(4, w.id.AsInt());
    EXPECT_EQ(QString("usb-1"), w.devicePath);
}

TEST(DeviceSettingsConversion, GivenDvrChannels_ThenTheSummaryShowsAgreementAndWriteBackKeepsDifferences) {
    settings_test::Home home;
    ApplicationSettings::Dvr empty;
    empty.archiveId = 9;
    const Settings none = SettingsConverter::Convert(empty, 0);
    EXPECT_EQ(ApplicationSettings::MotionDetector::Motion, none.motionDetector.detector.recordType);
    EXPECT_EQ(QString("high"), none.device.recordQuality);
    EXPECT_EQ(0, none.device.archiveId.AsInt());
    EXPECT_EQ(WeekText(Whole(1)), WeekText(none.motionDetector.detector.schedule));
    EXPECT_FALSE(none.motionDetector.soundDetectorDiffers || none.ptz.usePtzDiffers);

    Week monday = Whole(2);
    monday.erase(utils::DayInterval(1, 0, 86400, 2));
    monday.insert({utils::DayInterval(1, 0, 28800, 2), utils::DayInterval(1, 28800, 64800, 1),
                   utils::DayInterval(1, 64800, 86400, 2)});
    ApplicationSettings::Dvr dvr;
    dvr.archiveId = 7;
    dvr.port = 5000;
    dvr.lockedChoice = 1;
    dvr.channelCameras["1"] = Channel(Whole(2), true);
    dvr.channelCameras["2"] = Channel(monday, false);
    dvr.channelCameras["2"].motionDetector.recordType = ApplicationSettings::MotionDetector::Continuous;
    dvr.channelCameras["2"].recordQuality = "high";
    Settings s = SettingsConverter::Convert(dvr, 0);
    EXPECT_TRUE(s.motionDetector.soundDetectorDiffers);
    EXPECT_FALSE(s.motionDetector.detector.useSoundDetector);
    EXPECT_EQ(0, static_cast<int>(s.motionDetector.detector.recordType));
    EXPECT_TRUE(s.device.recordQuality.isEmpty());
    EXPECT_FALSE(s.device.archiveId.IsValid()) << "all channels without a local archive";
    EXPECT_EQ("0:0-86400/2 1:0-28800/2 1:28800-64800/4 1:64800-86400/2 2:0-86400/2 3:0-86400/2 4:0-86400/2 "
              "5:0-86400/2 6:0-86400/2 ",
              WeekText(s.motionDetector.detector.schedule));

    ApplicationSettings::Dvr back = dvr;
    SettingsConverter::ConvertTo(s, back);
    EXPECT_EQ(2, back.lockedChoice);
    EXPECT_EQ(0u, back.port) << "no port check box";
    EXPECT_TRUE(back.channelCameras["1"].motionDetector.useSoundDetector);
    EXPECT_FALSE(back.channelCameras["2"].motionDetector.useSoundDetector);
    EXPECT_EQ(ApplicationSettings::MotionDetector::Motion, back.channelCameras["1"].motionDetector.recordType);
    EXPECT_EQ(ApplicationSettings::MotionDetector::Continuous, back.channelCameras["2"].motionDetector.recordType);
    EXPECT_EQ(WeekText(Whole(2)), WeekText(back.channelCameras["1"].motionDetector.schedule));
    EXPECT_EQ(WeekText(monday), WeekText(back.channelCameras["2"].motionDetector.schedule));

    Week edited = s.motionDetector.detector.schedule;
    edited.erase(utils::DayInterval(1, 28800, 64800, 4));
    edited.insert(utils::DayInterval(1, 28800, 64800, 2));
    s.motionDetector.detector.schedule = edited;
    s.motionDetector.soundDetectorDiffers = false;
    s.motionDetector.detector.useSoundDetector = true;
    SettingsConverter::ConvertTo(s, back);
    EXPECT_EQ(WeekText(Whole(2)), WeekText(back.channelCameras["2"].motionDetector.schedule));
    EXPECT_TRUE(back.channelCameras["2"].motionDetector.useSoundDetector);

    // Uncovered hours of a channel stay uncovered after a write-back.
    ApplicationSettings::Dvr gaps;
    gaps.channelCameras["1"] = Channel({utils::DayInterval(2, 0, 3600, 1)}, false);
    gaps.channelCameras["2"] = Channel(Whole(1), false);
    const Settings g = SettingsConverter::Convert(gaps, 0);
    SettingsConverter::ConvertTo(g, gaps);
    EXPECT_EQ("2:0-3600/1 ", WeekText(gaps.channelCameras["1"].motionDetector.schedule));
}
