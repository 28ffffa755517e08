// Weekly recording schedules: per stream a set of disjoint intervals of
// seconds within a week day (task 1 record on detection, 2 record
// continuously, 3 camera off, stored without action). Once a second the
// timer thread stops the running interval that is no longer current and
// starts the one that has become current, switching the stream's recording
// mode through the record manager.
//
// Threading: one recursive mutex guards both maps; every operation and the
// tick hold it from start to end, so the record-state hook is called with it
// held. Stop and the destructor join the timer thread.
#pragma once

#include <ctime>
#include <functional>
#include <map>

#include <utils/day_interval.h>
#include <utils/entity_id.h>
#include <utils/legacy/thread.h>
#include <utils/mutex.h>

class CSchedulerManager : public CCallbackSchedulerTimer {
public:
    struct Hooks {
        // The record manager's SetRecordState (0 off, 1 detection, 2 continuous).
        std::function<void(const utils::StreamId&, int state)> setRecordState;
        // True when the stream has a registered high-quality stream.
        std::function<bool(const utils::StreamId&)> checkStreamIndex;
        // Seconds since the epoch; empty: time(nullptr).
        std::function<time_t()> now;
    };

    explicit CSchedulerManager(Hooks hooks);
    ~CSchedulerManager() override;

    int CallbackSchedulerTimer(int id) override;

    bool AddTask(const utils::StreamId& stream, const utils::DayInterval& interval);
    bool CheckTask(const utils::StreamId& stream, const utils::DayInterval& interval);
    bool ScheduleExists(const utils::StreamId& stream);
    void DeleteTaskList(const utils::StreamId& stream);
    void DeleteAllTasks();
    bool Start();
    void Stop();

private:
    typedef std::map<utils::StreamId, utils::DisjointIntervalDateSet> IntervalMap;
    void ProcessStopTasks(int32_t t, int32_t day);
    void ProcessStartTasks(int32_t t, int32_t day);
    void StartTask(const utils::StreamId& stream, const utils::DayInterval& interval);
    void StopTask(const utils::StreamId& stream, const utils::DayInterval& interval);

    Hooks hooks_;
    CSchedulerTimer timer_;
    bool started_ = false;
    utils::ThreadMutex mutex_;
    IntervalMap tasks_;
    IntervalMap running_;
};
