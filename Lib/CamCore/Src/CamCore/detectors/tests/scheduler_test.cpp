// The recording scheduler on the archive record manager, in Europe/Berlin
// local time: intervals checked when added, recording switched on and off
// at their edges, at midnight and across the spring DST change.
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <gtest/gtest.h>

#include <archive_recording/archive_record_manager.h>
#include <utils/mbus/msgbus.h>

#include "CamCore/sound_detector_users.h"
#include "detectors/scheduler_manager.h"

namespace {

class SchedNoSound : public SoundDetectorUsers {
public:
    bool StartSoundDetector(const utils::StreamId&) override { return true; }
    void StopSoundDetector(const utils::StreamId&) override {}
};

// Local time in Berlin of a calendar date and clock time.
time_t Berlin(int year, int month, int day, int hour, int minute, int second, int* weekDay = nullptr) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    const time_t at = mktime(&t);
    if (weekDay) *weekDay = t.tm_wday;
    return at;
}

struct SchedulerRun {
    const utils::StreamId cam{65536};
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("sched")};
    SchedNoSound sound;
    cc_archive::ArchiveRecordManager records{CamCore::CommonArchiveSettings(), bus, sound};
    time_t now = 0;
    std::unique_ptr<CSchedulerManager> scheduler;

    SchedulerRun() {
        CSchedulerManager::Hooks h;
        h.checkStreamIndex = [this](const utils::StreamId& s) { return s == cam; };
        h.setRecordState = [this](const utils::StreamId& s, int state) {
            records.SetRecordState(s, cc_archive::RecordState(state));
        };
        h.now = [this] { return now; };
        scheduler.reset(new CSchedulerManager(h));
    }
    int At(time_t t) {
        now = t;
        scheduler->CallbackSchedulerTimer(0);
        return int(records.GetRecordState(cam));
    }
};

}  // namespace

TEST(RecordingScheduler, GivenIntervals_ThenOnlyValidDisjointOnesOfKnownCamerasAreAdded) {
    SchedulerRun run;
    struct Case {
        int type, day, start, end;
        bool camera;
        bool added;
    } cases[] = {
        {2, 1, 0, 86400, true, true},  {1, 2, 0, 3600, true, true},     {1, 2, 3599, 7200, true, false},
        {1, 2, 3600, 7200, true, true}, {3, 3, 10, 20, true, true},      {0, 4, 10, 20, true, false},
        {4, 4, 10, 20, true, false},    {1, 4, -1, 20, true, false},     {1, 4, 10, 86401, true, false},
        {1, 4, 20, 20, true, false},    {1, 7, 10, 20, true, false},     {1, -1, 10, 20, true, false},
        {1, 4, 10, 20, false, false},
    };
    for (const Case& c : cases) {
        const utils::StreamId s = c.camera ? run.cam : utils::StreamId(131072);
        EXPECT_EQ(c.added, run.scheduler->AddTask(s, utils::DayInterval(c.day, c.start, c.end, c.type)))
            << c.type << " " << c.day << " " << c.start << "-" << c.end;
    }
    EXPECT_TRUE(run.scheduler->ScheduleExists(run.cam));
    run.scheduler->DeleteTaskList(run.cam);
    EXPECT_FALSE(run.scheduler->ScheduleExists(run.cam));
}

TEST(RecordingScheduler, GivenIntervals_ThenRecordingFollowsEdgesMidnightAndTheDstChange) {
    SchedulerRun run;
    int wed = 0, thu = 0, sun = 0;
    Berlin(2026, 12, 16, 12, 0, 0, &wed);
    Berlin(2026, 12, 17, 12, 0, 0, &thu);
    Berlin(2026, 3, 29, 12, 0, 0, &sun);  // clocks go from 02:00 to 03:00
    ASSERT_TRUE(run.scheduler->AddTask(run.cam, utils::DayInterval(wed, 3600, 7200, 2)));
    ASSERT_TRUE(run.scheduler->AddTask(run.cam, utils::DayInterval(wed, 79200, 86400, 1)));
    ASSERT_TRUE(run.scheduler->AddTask(run.cam, utils::DayInterval(thu, 0, 3600, 1)));
    ASSERT_TRUE(run.scheduler->AddTask(run.cam, utils::DayInterval(sun, 7200, 10800, 2)));
    ASSERT_TRUE(run.scheduler->AddTask(run.cam, utils::DayInterval(sun, 10800, 14400, 1)));
    struct Step {
        time_t at;
        int state;
        const char* what;
    } steps[] = {
        {Berlin(2026, 12, 16, 0, 59, 59), 0, "before the start"},
        {Berlin(2026, 12, 16, 1, 0, 0), 2, "at the start"},
        {Berlin(2026, 12, 16, 1, 59, 59), 2, "last second"},
        {Berlin(2026, 12, 16, 2, 0, 0), 0, "at the end"},
        {Berlin(2026, 12, 16, 23, 59, 59), 1, "before midnight"},
        {Berlin(2026, 12, 17, 0, 0, 0), 1, "the next day's interval at midnight"},
        {Berlin(2026, 12, 17, 1, 0, 0), 0, "its end"},
        {Berlin(2026, 3, 29, 1, 59, 59), 0, "before the skipped hour"},
        {Berlin(2026, 3, 29, 1, 59, 59) + 1, 1, "03:00 summer time: the skipped hour never runs"},
        {Berlin(2026, 3, 29, 3, 59, 59), 1, "last second after the change"},
        {Berlin(2026, 3, 29, 4, 0, 0), 0, "its end"},
    };
    for (const Step& s : steps) EXPECT_EQ(s.state, run.At(s.at)) << s.what;
    run.At(Berlin(2026, 12, 16, 1, 30, 0));
    ASSERT_EQ(2, int(run.records.GetRecordState(run.cam)));
    run.scheduler->Stop();
    EXPECT_EQ(0, int(run.records.GetRecordState(run.cam)));
    EXPECT_FALSE(run.scheduler->ScheduleExists(run.cam));
}
