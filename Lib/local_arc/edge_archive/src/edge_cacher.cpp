#include "edge_cacher.h"

#include <boost/format.hpp>

#include <utils/file_ops.h>
#include <utils/time.h>
#include <video_archive/base_async_task.h>

namespace video_arch2 {
namespace utility {

namespace {
const char kTimeShiftFile[] = "time-shift-v1";
const int64_t kFullListSpanMs = 604800000;  // wider searches are thinned to a record an hour
const size_t kLeastFileRecords = 500;
}  // namespace

EdgeCacher::EdgeCacher(LoggerFn logger, const utils::EntityId& id, const std::string& host,
                       const boost::shared_ptr<utils::ResourceLocker>& limiter)
    : logger(logger), cacheName((boost::format("c[%1%][%2%]") % id.AsInt() % host).str()), logTag(cacheName + ": "),
      limiter(limiter) {}

EdgeCacher::~EdgeCacher() { StopUpdates(); }

void EdgeCacher::Cancel() {
    stopped.exchange(true);
    CancelRequests();
    if (limiter) limiter->Disable();
}

void EdgeCacher::StartUpdates(const std::function<bool(unsigned*)>& cycle) {
    for (auto& e : channelMap) channels.push_back(e.second.get());
    timer_ = utils::StartAsyncTimer(0, 300000, cycle);
}

void EdgeCacher::StopUpdates() {
    Cancel();
    if (timer_) timer_->Stop();
    timer_.reset();
}

void EdgeCacher::SyncWithFiles() {
    if (!cacheState.IsNeedToRead()) return;
    cacheState.ClearNeedToRead();
    LoadTimeShift();
    EDGE_LOG(Info, "UpdateCache") << logTag << "sync cache with files";
    for (auto& e : channelMap) {
        EdgeChannel& ch = *e.second;
        const std::string path = cacheState.BuildRecordsPath(ch.key);
        Records read;
        // A damaged file is not swapped in: the device fills the cache again.
        if (path.empty() || !ReadRecordsFromFile(path, &read)) {
            EDGE_LOG(Info, "UpdateCache") << GetLogTagCh(ch.key) << "no usable cache file " << path;
            continue;
        }
        {
            EdgeChannelLock l(ch);
            ch.records.swap(read);
        }
        EDGE_LOG(Info, "UpdateCache") << logTag << "synced with file ch: " << ch.key << ", records=" << ch.records.size();
    }
}

void EdgeCacher::SaveChannels() {
    if (cacheState.IsDisabled()) return;
    for (auto& e : channelMap) {
        EdgeChannel& ch = *e.second;
        if (!ch.lastUpdateMs) continue;
        if (ch.lastSaveMs &&
            !(*ch.lastUpdateMs - *ch.lastSaveMs > 0 && *ch.lastUpdateMs - *ch.lastSaveMs >= ch.saveIntervalMs))
            continue;
        if (WriteRecordsToFile(cacheState.BuildRecordsPath(ch.key), ch.records, kLeastFileRecords)) {
            ch.lastSaveMs = ch.lastUpdateMs;
            EDGE_LOG(Info, "UpdateCache") << logTag << "saved to file ch: " << ch.key << ", records=" << ch.records.size();
        }
    }
}

// The measured clock offset is kept beside the record files: the records are
// on the camera's time axis and mean nothing without it.
void EdgeCacher::LoadTimeShift() {
    if (cacheState.IsDisabled() || !timeShift.IsTimezoneDiffRequered()) return;
    const auto ms = ReadTimeShiftFile(cacheState.BuildFilePath(kTimeShiftFile));
    if (!ms) return;
    timeShift.SetTimezoneDiffLocked(*ms / 1000, 0);
    EDGE_LOG(Info, "LoadTimeShift") << logTag << "camera time offset from the cache: " << *ms << " ms";
}

void EdgeCacher::SaveTimeShift() {
    if (cacheState.IsDisabled()) return;
    const std::string path = cacheState.BuildFilePath(kTimeShiftFile);
    const auto kept = ReadTimeShiftFile(path);
    if (kept && *kept == timeShift.GetTimezoneDiffMs()) return;
    if (!WriteTimeShiftFile(path, timeShift.GetTimezoneDiffMs()))
        EDGE_LOG(Warning, "SaveTimeShift") << logTag << "cannot write " << path;
}

boost::optional<bool> EdgeCacher::CheckUpdatingInterrupt(Result r, unsigned* nextWait) const {
    if (stopped) {
        EDGE_LOG(Info, "CheckUpdatingInterrupt") << logTag << "cacher was stopped";
        return false;
    }
    if (r == Busy) {
        EDGE_LOG(Info, "CheckUpdatingInterrupt") << logTag << "archive is playing, stopping update..";
        *nextWait = 30000;
        return true;
    }
    if (r == Stopped) return false;
    return boost::none;
}

void EdgeCacher::ClearRecords(ChannelId& channel, const std::string& reason) {
    EdgeChannel& ch = static_cast<EdgeChannel&>(channel);
    const std::string path = cacheState.BuildRecordsPath(ch.key);
    EDGE_LOG(Info, "ClearRecords") << GetLogTagCh(ch.key) << "file: " << path << ", reason: " << reason;
    if (!path.empty()) utils::Remove(path);
    EdgeChannelLock l(ch);
    ch.records.clear();
}

void EdgeCacher::TraceUpdate(ChannelId& channel, const UpdateInfo& info) {
    EDGE_LOG(Debug, "TraceUpdate") << GetLogTagCh(static_cast<EdgeChannel&>(channel).key) << info.ToString();
}

boost::shared_ptr<ArchiveRecordInfo> EdgeCacher::MakeRecordInfo(int64_t beginMs, int64_t endMs) const {
    return boost::shared_ptr<ArchiveRecordInfo>(new ArchiveRecordInfo(beginMs, endMs, EmptyCodecInfo()));
}

int EdgeCacher::Search(const utils::StreamId& stream, int64_t beginMs, int64_t endMs, video_arch2::details::TaskState* cancel,
                       std::vector<boost::shared_ptr<ArchiveRecordInfo>>* out, std::shared_ptr<EdgeChannel>* channel,
                       TimeConverter* convOut) {
    const auto found = channelMap.find(stream);
    if (found == channelMap.end()) return 7;
    const auto conv = timeShift.GetConverterLocked();
    if (!conv) {
        EDGE_LOG(Warning, "SearchRecords") << logTag << "timeconv is not ready";
        return 6;
    }
    EdgeChannel& ch = *found->second;
    if (channel) *channel = found->second;
    if (convOut) *convOut = *conv;
    auto append = [&](const PackedRecord& r) {
        out->push_back(MakeRecordInfo(conv->CameraSecsToHostMs(r.begin), conv->CameraSecsToHostMs(r.End())));
    };
    EdgeChannelLock l(ch);
    if (ch.records.empty()) return 6;
    const int64_t b = (beginMs + conv->diffMs) / 1000;
    const int64_t e = endMs > 0 ? (endMs + conv->diffMs) / 1000 : -1;
    const auto range = RecordCacher::Search(ch.records, b, e, cancel);
    if (IsSearchCancelled(cancel) || stopped) return 1;
    if (range.first == ch.records.end()) {
        EDGE_LOG(Warning, "SearchRecords") << logTag << "unable to find records after " << beginMs << "("
                                           << utils::TimeMsToStr8601Utc(beginMs, true) << ")";
        return 6;
    }
    if (endMs < 0) {
        EDGE_LOG(Info, "SearchRecords") << logTag << "selected record for time " << beginMs << "("
                                        << utils::TimeMsToStr8601Utc(beginMs, true)
                                        << "), rec: " << range.first->ToString();
        append(*range.first);
        return 0;
    }
    if (IsSearchCancelled(cancel)) return 1;
    if (endMs - beginMs > kFullListSpanMs) {
        int64_t lastBegin = 0;
        for (auto it = range.first; it != range.second; ++it) {
            if (int64_t(it->begin) - lastBegin > 3600) {
                append(*it);
                lastBegin = it->begin;
            }
        }
    } else {
        for (auto it = range.first; it != range.second; ++it) append(*it);
    }
    EDGE_LOG(Info, "SearchRecords") << logTag << "from " << beginMs << "(" << utils::TimeMsToStr8601Utc(beginMs, true)
                                    << ") to " << endMs << "(" << utils::TimeMsToStr8601Utc(endMs, true) << "), found "
                                    << out->size() << " items!";
    return 0;
}

}  // namespace utility
}  // namespace video_arch2
