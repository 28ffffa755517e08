#include "detectors/scheduler_manager.h"

#include <ostream>

#include "md_log.h"

#define SCHED_LOG(sev) ORV_LOG(utils, ::orvlog::sev) << "<scheduler_manager> "

namespace {

struct Shown {
    const utils::DayInterval& i;
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << "[ " << s.i.tag << "; " << s.i.day << "d; (" << s.i.begin << " - " << s.i.end << ") ]";
}

}  // namespace

CSchedulerManager::CSchedulerManager(Hooks hooks) : hooks_(std::move(hooks)) {}

CSchedulerManager::~CSchedulerManager() {
    timer_.Stop();
    DeleteAllTasks();
}

bool CSchedulerManager::CheckTask(const utils::StreamId& stream, const utils::DayInterval& interval) {
    if (unsigned(interval.tag - 1) >= 3) {
        SCHED_LOG(Warning) << "CheckTask: wrong task " << stream << "; " << Shown{interval};
        return false;
    }
    if (unsigned(interval.day) > 6) {
        SCHED_LOG(Warning) << "CheckTask: wrong day " << stream << "; " << Shown{interval};
        return false;
    }
    if (unsigned(interval.begin) >= 86401) {
        SCHED_LOG(Warning) << "CheckTask: wrong start time " << stream << "; " << Shown{interval};
        return false;
    }
    if (unsigned(interval.end) >= 86401) {
        SCHED_LOG(Warning) << "CheckTask: wrong end time id = " << stream << "; " << Shown{interval};
        return false;
    }
    if (interval.begin >= interval.end) {
        SCHED_LOG(Warning) << "CheckTask: wrong interval " << stream << "; " << Shown{interval};
        return false;
    }
    if (!hooks_.checkStreamIndex || !hooks_.checkStreamIndex(stream)) {
        SCHED_LOG(Warning) << "CheckTask: wrong " << stream;
        return false;
    }
    auto it = tasks_.find(stream);
    if (it != tasks_.end()) {
        auto range = it->second.GetRange(interval.day, interval.begin, interval.end);
        if (range.first != range.second) {
            SCHED_LOG(Warning) << "CheckTask: time interval intersection " << stream << "; " << Shown{interval};
            return false;
        }
    }
    return true;
}

bool CSchedulerManager::AddTask(const utils::StreamId& stream, const utils::DayInterval& interval) {
    CMutexLocker lock(&mutex_);
    if (!CheckTask(stream, interval)) return false;
    SCHED_LOG(Info) << "AddTask(" << stream << "): " << Shown{interval};
    tasks_[stream].insert(interval);
    return true;
}

bool CSchedulerManager::ScheduleExists(const utils::StreamId& stream) {
    CMutexLocker lock(&mutex_);
    return tasks_.count(stream) != 0;
}

void CSchedulerManager::DeleteTaskList(const utils::StreamId& stream) {
    CMutexLocker lock(&mutex_);
    auto it = running_.find(stream);
    if (it != running_.end()) {
        for (const utils::DayInterval& i : it->second) StopTask(stream, i);
        running_.erase(it);
    }
    tasks_.erase(stream);
}

void CSchedulerManager::DeleteAllTasks() {
    CMutexLocker lock(&mutex_);
    for (const auto& e : running_)
        for (const utils::DayInterval& i : e.second) StopTask(e.first, i);
    running_.clear();
    tasks_.clear();
}

bool CSchedulerManager::Start() {
    CMutexLocker lock(&mutex_);
    if (!started_) {
        timer_.Start(this, 1000, 0);
        started_ = true;
    }
    return true;
}

void CSchedulerManager::Stop() {
    bool wasStarted = false;
    {
        CMutexLocker lock(&mutex_);
        wasStarted = started_;
        started_ = false;
    }
    // The tick takes the mutex: the timer is joined without holding it.
    if (wasStarted) timer_.Stop();
    DeleteAllTasks();
}

int CSchedulerManager::CallbackSchedulerTimer(int) {
    CMutexLocker lock(&mutex_);
    const time_t now = hooks_.now ? hooks_.now() : time(nullptr);
    struct tm local {};
    if (!localtime_r(&now, &local)) {
        SCHED_LOG(Error) << "CallbackSchedulerTimer: local time of " << (long long)now << " is unknown";
        return 1;
    }
    const int32_t t = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    ProcessStopTasks(t, local.tm_wday);
    ProcessStartTasks(t, local.tm_wday);
    return 1;
}

void CSchedulerManager::ProcessStopTasks(int32_t t, int32_t day) {
    IntervalMap kept;
    for (const auto& e : running_) {
        const utils::DisjointIntervalDateSet& set = e.second;
        auto range = set.GetRange(day, t, t);
        for (auto it = set.begin(); it != range.first; ++it) StopTask(e.first, *it);
        for (auto it = range.second; it != set.end(); ++it) StopTask(e.first, *it);
        if (range.first != range.second) kept[e.first].insert(range.first, range.second);
    }
    running_.swap(kept);
}

void CSchedulerManager::ProcessStartTasks(int32_t t, int32_t day) {
    for (const auto& e : tasks_) {
        auto current = e.second.GetRange(day, t, t);
        const bool had = running_.count(e.first) != 0;
        utils::DisjointIntervalDateSet& run = running_[e.first];
        for (auto it = current.first; it != current.second; ++it) {
            if (!had) {
                run.insert(*it);
                StartTask(e.first, *it);
                continue;
            }
            auto overlap = run.GetRange(it->day, it->begin, it->end);
            const long count = std::distance(overlap.first, overlap.second);
            if (count == 0) {
                run.insert(*it);
                StartTask(e.first, *it);
            } else if (count > 1) {
                SCHED_LOG(Error) << "CallbackSchedulerTimer: current task has multiple instance in container = "
                                 << count;
            }
        }
        if (run.empty()) running_.erase(e.first);
    }
}

void CSchedulerManager::StartTask(const utils::StreamId& stream, const utils::DayInterval& interval) {
    SCHED_LOG(Info) << "StartTask(" << stream << "): " << Shown{interval};
    if (interval.tag == 1 || interval.tag == 2) {
        if (hooks_.setRecordState) hooks_.setRecordState(stream, interval.tag);
    } else {
        SCHED_LOG(Info) << "ProcessStartTask: task " << interval.tag << " unsupported";
    }
}

void CSchedulerManager::StopTask(const utils::StreamId& stream, const utils::DayInterval& interval) {
    SCHED_LOG(Info) << "StopTask(" << stream << "): " << Shown{interval};
    if (interval.tag == 1 || interval.tag == 2) {
        if (hooks_.setRecordState) hooks_.setRecordState(stream, 0);
    } else {
        SCHED_LOG(Info) << "ProcessStartTask: task " << interval.tag << " unsupported";
    }
}
