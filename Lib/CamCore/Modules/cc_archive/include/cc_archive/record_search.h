// The record search front: days that hold records, records in an interval,
// the record at a moment, of one camera stream, through the stream's archive
// (GetMainArchiveManager). Times are on the requester's clock; the converter
// carries the difference to the archive's local clock.
//
// Each search returns at once. Its result or error function runs later, once,
// on the archive's search thread. An empty handle means that nothing was
// started and nothing will be called. The handle owns the receiver: dropping
// it before the end means nothing is called.
#pragma once

#include <chrono>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <utils/entity_id.h>
#include <video_archive/video_arch2.h>

namespace cc_utils {
struct CloudTimeConv {
    int64_t diff = 0;  // requester's clock minus local clock, ms
};
}  // namespace cc_utils

struct SERVER_RECSTORE_DAY {
    int64_t dayTime;  // ms, requester's clock
    uint16_t recordCount;
};

struct SERVER_RECSTORE_RECORD {
    int32_t videoCodec;
    int32_t audioCodec;  // -1: none
    uint16_t width;
    uint16_t height;
    int64_t beginTime;  // ms, requester's clock
    int64_t endTime;
    int64_t startId;
    int64_t endId;
    int32_t audioSampleRate;
    int32_t audioChannels;
};

namespace cc_archive {

// Hands a task to be stopped off the caller's thread. The core facade
// installs its finalizer; by default a short-lived thread stops it.
// waitIdle, when given, waits until the finalizer has stopped every task
// handed to it (WaitForStoppingTasks waits for it too).
void SetTaskFinalizer(const std::function<void(const boost::shared_ptr<CamCore::AbstractAsyncTask>&)>& finalizer,
                      const std::function<bool(std::chrono::milliseconds)>& waitIdle = nullptr);
// Waits until the tasks handed to those short-lived threads have stopped;
// false when some still run after the time-out.
bool WaitForStoppingTasks(std::chrono::milliseconds timeout);

class AsyncRecordsFindTask {
public:
    AsyncRecordsFindTask(const boost::shared_ptr<CamCore::AbstractAsyncTask>& task,
                         const boost::shared_ptr<video_arch2::AbstractRecordsFindCallback>& callback)
        : task_(task), callback_(callback), stopped_(0) {}
    // Asks the search to end soon.
    void Cancel();
    // Cancels once and hands the search over to be stopped; never waits.
    void Stop();

private:
    boost::shared_ptr<CamCore::AbstractAsyncTask> task_;
    boost::shared_ptr<video_arch2::AbstractRecordsFindCallback> callback_;
    std::atomic<uint8_t> stopped_;
};

typedef std::function<void(const video_arch2::Error&)> SearchErrorFn;

std::shared_ptr<AsyncRecordsFindTask> FindRecordDays(const utils::StreamId& stream, int32_t quality, int64_t begin,
                                                     int64_t end,
                                                     std::function<void(const std::vector<SERVER_RECSTORE_DAY>&)> days,
                                                     SearchErrorFn error, const cc_utils::CloudTimeConv& conv);
// A negative end asks for the record at the begin time.
std::shared_ptr<AsyncRecordsFindTask> FindRecordByTime(
    const utils::StreamId& stream, int32_t quality, int64_t begin, int64_t end,
    std::function<void(const std::vector<SERVER_RECSTORE_RECORD>&)> records, SearchErrorFn error,
    const cc_utils::CloudTimeConv& conv);
// Without a record at the time: one record with codecs -1 and zero times.
std::shared_ptr<AsyncRecordsFindTask> QueryRecordInfo(const utils::StreamId& stream, int32_t quality, int64_t time,
                                                      std::function<void(const SERVER_RECSTORE_RECORD&)> record,
                                                      SearchErrorFn error, const cc_utils::CloudTimeConv& conv);
// Not supported: calls error at once with code 13 "Not implemented".
std::shared_ptr<AsyncRecordsFindTask> FindRecordByTimeWithZones(
    const utils::StreamId& stream, int32_t quality, int64_t begin, int64_t end, uint8_t zone1, uint8_t zone2,
    uint8_t zone3, uint8_t zone4, std::function<void(const std::vector<SERVER_RECSTORE_RECORD>&)> records,
    SearchErrorFn error, const cc_utils::CloudTimeConv& conv);

}  // namespace cc_archive

namespace cc_archive {
// The days that the records touch, on the grid of whole days from origin (all
// times on the requester's clock after adding diff to the records' times).
std::vector<SERVER_RECSTORE_DAY> RecordDays(
    const std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>& records, int64_t origin, int64_t diff);
}  // namespace cc_archive
