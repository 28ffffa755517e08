// What the cached edge kinds (ISAPI, Dahua) share around the record cache
// engine: the channels of the archive URL's stream map, the cache files and
// the camera clock offset kept beside them, the save rule, the interruption
// rules of an update cycle, and the search front that answers from memory.
//
// Threads: the kind's timer thread runs the update cycle (and alone changes
// records and the offset); Search runs on task threads under the channel's
// lock; Cancel may come from any thread.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <orvlog/logger.h>
#include <utils/async_task.h>
#include <utils/entity_id.h>
#include <utils/mutex.h>
#include <utils/resource_locker.h>
#include <video_archive/video_arch2.h>

#include "edge_archive/edge_archive_utility.h"
#include "edge_archive/record_cacher.h"

namespace video_arch2 {
namespace details {
struct TaskState;
}
namespace utility {

class EdgeChannel : public RecordCacher::ChannelId {
public:
    explicit EdgeChannel(const std::string& key) : key(key) {}
    void Lock() override { mutex.Lock(); }
    void Unlock() override { mutex.Unlock(); }
    RecordCacher::Records& GetRecords() override { return records; }

    const std::string key;  // the device's name of the channel; also names its cache file
    bool rtspUrlFresh = false;
    std::string rtspUrl;
    utils::ThreadMutex mutex;
    RecordCacher::Records records;
};

struct EdgeChannelLock {
    explicit EdgeChannelLock(EdgeChannel& c) : c(c) { c.Lock(); }
    ~EdgeChannelLock() { c.Unlock(); }
    EdgeChannel& c;
};

class EdgeCacher : public RecordCacher {
public:
    typedef orvlog::Logger& (*LoggerFn)();

    EdgeCacher(LoggerFn logger, const utils::EntityId& id, const std::string& host,
               const boost::shared_ptr<utils::ResourceLocker>& limiter);
    ~EdgeCacher() override;

    // Host ms in and out; a negative endMs asks for the one record to play
    // from. 0 done, 1 cancelled or stopping, 6 nothing to answer, 7 no such
    // channel. *channel and *conv tell the caller what was used.
    int Search(const utils::StreamId& stream, int64_t beginMs, int64_t endMs, video_arch2::details::TaskState* cancel,
               std::vector<boost::shared_ptr<ArchiveRecordInfo>>* out, std::shared_ptr<EdgeChannel>* channel,
               TimeConverter* conv);
    void Cancel();

    // Used by the kind that owns the cacher (an internal class: its members
    // are open to the kind's own code).
    void ClearRecords(ChannelId& channel, const std::string& reason) override;
    void TraceUpdate(ChannelId& channel, const UpdateInfo& info) override;
    const CacherSettings* GetCacherSettings() const override { return &settings; }

    // Ends what a kind's request in flight waits on.
    virtual void CancelRequests() {}
    // The record a search answers with; the Dahua kind adds its URL.
    virtual boost::shared_ptr<ArchiveRecordInfo> MakeRecordInfo(int64_t beginMs, int64_t endMs) const;

    // Runs the update cycle on the timer thread: first call at once, then
    // after the wait the cycle leaves.
    void StartUpdates(const std::function<bool(unsigned*)>& cycle);
    // Cancels and joins the timer thread; the kind's destructor calls it
    // before its own members go.
    void StopUpdates();
    // Once per run: the record files and the clock offset kept with them.
    void SyncWithFiles();
    // The channels the save rule selects, unless caching is off.
    void SaveChannels();
    void SaveTimeShift();
    boost::optional<bool> CheckUpdatingInterrupt(Result r, unsigned* nextWait) const;
    std::string GetLogTagCh(const std::string& key) const { return cacheName + "[" + key + "]: "; }

    LoggerFn logger;
    std::string cacheName;
    std::string logTag;
    FileCacheState cacheState{"-records"};
    boost::shared_ptr<utils::ResourceLocker> limiter;
    std::atomic<bool> stopped{false};
    std::map<utils::StreamId, std::shared_ptr<EdgeChannel>> channelMap;
    CameraTimeShift timeShift;
    CacherSettings settings;

private:
    void LoadTimeShift();

    boost::shared_ptr<utils::AsyncTimerCtl> timer_;
};

#define EDGE_LOG(sev, op) ORV_LOG_WITH(*logger, ::orvlog::sev, true) << op << ": "

}  // namespace utility
}  // namespace video_arch2
