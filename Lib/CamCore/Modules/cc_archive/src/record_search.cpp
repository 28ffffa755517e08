#include "cc_archive/record_search.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <boost/make_shared.hpp>

#include "archive_log.h"
#include "finalizer.h"
#include "cc_archive/archive_manager.h"

namespace cc_archive {
namespace {

typedef std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> Records;

std::mutex g_finalizerLock;
std::function<void(const boost::shared_ptr<CamCore::AbstractAsyncTask>&)> g_finalizer;
std::function<bool(std::chrono::milliseconds)> g_finalizerWait;
// Tasks being stopped on threads of their own: the archives they read must
// outlive them, and so must the process (see WaitForStoppingTasks).
size_t g_stopping = 0;
std::condition_variable g_stoppingDone;

class RecordsFindCallback : public video_arch2::AbstractRecordsFindCallback {
public:
    RecordsFindCallback(std::function<void(const Records&)> result, SearchErrorFn error)
        : result_(std::move(result)), error_(std::move(error)) {}
    bool OnResult(const Records& records) override {
        found_.insert(found_.end(), records.begin(), records.end());
        return true;
    }
    void OnStop(const video_arch2::Error& error) override {
        if (error != 0) {
            if (error_) error_(error);
        } else if (result_) {
            result_(found_);
        }
    }

private:
    Records found_;
    std::function<void(const Records&)> result_;
    SearchErrorFn error_;
};

boost::shared_ptr<video_arch2::AbstractRecStoreReader> ReaderOf(const utils::StreamId& stream) {
    std::shared_ptr<ArchiveManager> manager = GetMainArchiveManager();
    if (!manager) return {};
    boost::shared_ptr<video_arch2::AbstractRecStore> archive = manager->GetRecStore(stream);
    if (!archive) return {};
    return archive->GetReader();
}

SERVER_RECSTORE_RECORD MakeRecord(const video_arch2::ArchiveRecordInfo& r, int64_t diff) {
    const video_arch2::CodecInfo def(640, 480, 25, 8, -1, 0, 0, 1);
    const video_arch2::CodecInfo& c = r.codec.IsVideoValid() ? r.codec : def;
    SERVER_RECSTORE_RECORD out;
    out.videoCodec = c.videoCodecType;
    out.audioCodec = c.audioCodecType;
    out.width = static_cast<uint16_t>(c.width);
    out.height = static_cast<uint16_t>(c.height);
    out.beginTime = r.beginTime + diff;
    out.endTime = r.endTime + diff;
    out.startId = 0;
    out.endId = 0;
    out.audioSampleRate = r.codec.audioSampleRate;
    out.audioChannels = r.codec.audioChannels;
    return out;
}

const int64_t kDayMs = 86400000;

int64_t DayStart(int64_t t, int64_t origin) { return t - ((t - origin) % kDayMs); }

}  // namespace

// Day lists, kept apart for tests of the grid.
std::vector<SERVER_RECSTORE_DAY> RecordDays(const Records& records, int64_t origin, int64_t diff) {
    std::map<int64_t, uint32_t> counts;
    for (const auto& r : records) {
        if (!r) continue;
        const int64_t s0 = DayStart(r->beginTime + diff, origin);
        if (s0 <= 0) continue;
        const int64_t s1 = DayStart(r->endTime + diff, origin);
        if (s1 <= 0 || s1 - s0 > 10 * kDayMs || s1 < s0) continue;
        for (int64_t d = s0; d <= s1; d += kDayMs) ++counts[d];
    }
    std::vector<SERVER_RECSTORE_DAY> days;
    for (const auto& c : counts)
        days.push_back(SERVER_RECSTORE_DAY{c.first, static_cast<uint16_t>(c.second > 0xffff ? 0xffff : c.second)});
    return days;
}

void SetTaskFinalizer(const std::function<void(const boost::shared_ptr<CamCore::AbstractAsyncTask>&)>& finalizer,
                      const std::function<bool(std::chrono::milliseconds)>& waitIdle) {
    std::lock_guard<std::mutex> l(g_finalizerLock);
    g_finalizer = finalizer;
    g_finalizerWait = waitIdle;
}

void AsyncRecordsFindTask::Cancel() {
    if (task_) task_->Cancel();
}

void AsyncRecordsFindTask::Stop() {
    uint8_t expected = 0;
    if (!task_ || !stopped_.compare_exchange_strong(expected, 1)) return;
    task_->Cancel();
    FinalizeTask(task_);
}

void FinalizeTask(const boost::shared_ptr<CamCore::AbstractAsyncTask>& task) {
    std::function<void(const boost::shared_ptr<CamCore::AbstractAsyncTask>&)> finalizer;
    {
        std::lock_guard<std::mutex> l(g_finalizerLock);
        finalizer = g_finalizer;
    }
    if (finalizer) {
        finalizer(task);
    } else {
        {
            std::lock_guard<std::mutex> l(g_finalizerLock);
            ++g_stopping;
        }
        std::thread([t = task]() mutable {
            t->Stop();
            t.reset();
            std::lock_guard<std::mutex> l(g_finalizerLock);
            if (--g_stopping == 0) g_stoppingDone.notify_all();
        }).detach();
    }
}

bool WaitForStoppingTasks(std::chrono::milliseconds timeout) {
    std::function<bool(std::chrono::milliseconds)> finalizerWait;
    {
        std::lock_guard<std::mutex> l(g_finalizerLock);
        finalizerWait = g_finalizerWait;
    }
    const bool finalized = !finalizerWait || finalizerWait(timeout);
    std::unique_lock<std::mutex> l(g_finalizerLock);
    return g_stoppingDone.wait_for(l, timeout, [] { return g_stopping == 0; }) && finalized;
}

std::shared_ptr<AsyncRecordsFindTask> FindRecordDays(const utils::StreamId& stream, int32_t quality, int64_t begin,
                                                     int64_t end,
                                                     std::function<void(const std::vector<SERVER_RECSTORE_DAY>&)> days,
                                                     SearchErrorFn error, const cc_utils::CloudTimeConv& conv) {
    auto reader = ReaderOf(stream);
    if (!reader) return {};
    const int64_t diff = conv.diff;
    auto cb = boost::make_shared<RecordsFindCallback>(
        [days, begin, diff](const Records& r) {
            if (days) days(RecordDays(r, begin, diff));
        },
        std::move(error));
    auto task = reader->FindRecordsDays(stream.AsInt(), quality, begin - diff, end - diff, 0, cb, -1);
    return std::make_shared<AsyncRecordsFindTask>(task, cb);
}

std::shared_ptr<AsyncRecordsFindTask> FindRecordByTime(
    const utils::StreamId& stream, int32_t quality, int64_t begin, int64_t end,
    std::function<void(const std::vector<SERVER_RECSTORE_RECORD>&)> records, SearchErrorFn error,
    const cc_utils::CloudTimeConv& conv) {
    auto reader = ReaderOf(stream);
    if (!reader) return {};
    const int64_t diff = conv.diff;
    auto cb = boost::make_shared<RecordsFindCallback>(
        [records, diff](const Records& r) {
            if (!records) return;
            std::vector<SERVER_RECSTORE_RECORD> out;
            for (const auto& x : r)
                if (x) out.push_back(MakeRecord(*x, diff));
            records(out);
        },
        std::move(error));
    auto task = reader->FindRecordsByTime(stream.AsInt(), quality, begin - diff, end >= 0 ? end - diff : end, 0, cb, -1);
    return std::make_shared<AsyncRecordsFindTask>(task, cb);
}

std::shared_ptr<AsyncRecordsFindTask> QueryRecordInfo(const utils::StreamId& stream, int32_t quality, int64_t time,
                                                      std::function<void(const SERVER_RECSTORE_RECORD&)> record,
                                                      SearchErrorFn error, const cc_utils::CloudTimeConv& conv) {
    auto reader = ReaderOf(stream);
    if (!reader) return {};
    const int64_t diff = conv.diff;
    auto cb = boost::make_shared<RecordsFindCallback>(
        [record, diff](const Records& r) {
            if (!record) return;
            if (r.empty() || !r.front()) {
                SERVER_RECSTORE_RECORD none = {-1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
                record(none);
            } else {
                record(MakeRecord(*r.front(), diff));
            }
        },
        std::move(error));
    auto task = reader->FindRecordsByTime(stream.AsInt(), quality, time - diff, -1, 1, cb, -1);
    return std::make_shared<AsyncRecordsFindTask>(task, cb);
}

std::shared_ptr<AsyncRecordsFindTask> FindRecordByTimeWithZones(
    const utils::StreamId&, int32_t, int64_t, int64_t, uint8_t, uint8_t, uint8_t, uint8_t,
    std::function<void(const std::vector<SERVER_RECSTORE_RECORD>&)>, SearchErrorFn error,
    const cc_utils::CloudTimeConv&) {
    if (error) error(video_arch2::Error(video_arch2::kNotImplemented, "Not implemented"));
    return {};
}

}  // namespace cc_archive
