// The recordings kept on a device as an archive of the core: the archive kind
// ("dahua-bridge://user:pass@host:port/?stream_map=<source>=<channel>;..."),
// its per-channel record info cache, and its play and search tasks.
#pragma once

#include <list>
#include <mutex>
#include <unordered_map>

#include <boost/enable_shared_from_this.hpp>
#include <boost/functional/hash.hpp>

#include <utils/thread_semaphore.h>
#include <video_archive/base_async_task.h>
#include <video_archive/rec_store_settings.h>
#include <video_archive/video_arch2.h>

#include "dahua_bridge/dvr_service.h"

namespace dahua_bridge {

// Least recently used first out; no locking of its own.
template <class Key, class Value, class Hash = boost::hash<Key>, class Equal = std::equal_to<Key>>
class LruCache {
public:
    explicit LruCache(unsigned long capacity) : capacity_(capacity) {}
    bool Get(const Key& key, Value* value) {
        auto it = map_.find(key);
        if (it == map_.end()) return false;
        list_.splice(list_.begin(), list_, it->second);
        *value = it->second->second;
        return true;
    }
    void Insert(const Key& key, const Value& value) {
        auto it = map_.find(key);
        if (it != map_.end()) {
            it->second->second = value;
            list_.splice(list_.begin(), list_, it->second);
            return;
        }
        list_.emplace_front(key, value);
        map_[key] = list_.begin();
        if (list_.size() >= capacity_) {
            map_.erase(list_.back().first);
            list_.pop_back();
        }
    }
    size_t Size() const { return list_.size(); }

private:
    unsigned long capacity_;
    std::list<std::pair<Key, Value>> list_;
    std::unordered_map<Key, typename std::list<std::pair<Key, Value>>::iterator, Hash, Equal> map_;
};

std::string MakTag(const std::string& base, const DvrServicePtr& service, int channel);
std::string TimeToHumanFmt(int64_t ms);
void FillVideoCodecInfo(const binary_sdk::AvSettings& settings, video_arch2::ArchiveRecordInfo* info);
void FillAudioCodecInfo(const binary_sdk::AvSettings& settings, video_arch2::ArchiveRecordInfo* info);
// The first millisecond of the next UTC day.
int64_t ToNextDayBegin(int64_t ms);

class RecordsInfoCache {
public:
    RecordsInfoCache(unsigned long capacity, int channel, const DvrServicePtr& service);
    bool Load(long long begin, video_arch2::ArchiveRecordInfo* info);
    void Store(const video_arch2::ArchiveRecordInfo& info);
    // Plays the record for up to 500 ms to learn its codecs.
    bool CompleteAndStore(video_arch2::ArchiveRecordInfo* info);

private:
    utils::ThreadMutex lock_;
    LruCache<long long, video_arch2::ArchiveRecordInfo> cache_;
    int channel_;
    std::string tag_;
    DvrServicePtr service_;
};

// Plays one hour of a channel's recording from a time into a play callback.
class PlayTask : public video_arch2::BasePlayAsyncTask {
public:
    PlayTask(const DvrServicePtr& service, int channel, long long start, unsigned speed,
             video_arch2::AbstractArchivePlayCallback* callback, const boost::shared_ptr<RecordsInfoCache>& cache);
    // Stops the playback when the owner did not.
    ~PlayTask() override;
    void Cancel() override;
    int GetStopHint() const override { return 1; }
    void Stop() override;

    struct State;

private:
    boost::shared_ptr<State> state_;
};

class SearchRecordsTask : public video_arch2::BaseAsyncTask {
public:
    SearchRecordsTask(const DvrServicePtr& service, int channel, long long begin, long long end, unsigned flags,
                      const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& callback, int timeoutMs,
                      const boost::shared_ptr<RecordsInfoCache>& cache);
    ~SearchRecordsTask() override;
};

class SearchRecordsDaysTask : public video_arch2::BaseAsyncTask {
public:
    SearchRecordsDaysTask(const DvrServicePtr& service, int channel, long long begin, long long end,
                          const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& callback, int timeoutMs);
    ~SearchRecordsDaysTask() override;
};

class AsyncDahuaBridgeRecStore : public video_arch2::AbstractRecStore {
public:
    static const char kLogTag[];
    explicit AsyncDahuaBridgeRecStore(const RecStoreSettings& settings);
    void SetSelfWeakPtr(const boost::weak_ptr<AsyncDahuaBridgeRecStore>& self);
    boost::shared_ptr<video_arch2::AbstractRecStoreReader> GetReader() override;
    boost::shared_ptr<video_arch2::AbstractRecStoreWriter> GetWriter() override { return nullptr; }
    void GetCaps(video_arch2::ArchiveCaps* caps) override;

    int GetChannelBySourceId(int sourceId) const;
    boost::shared_ptr<RecordsInfoCache> GetRecordsInfoCache(int channel);
    const DvrServicePtr& GetService() const { return service_; }
    size_t CacheCount();

    class Reader;

private:
    bool InitSrcIdToChMap(const utils::Url& url);

    boost::weak_ptr<AsyncDahuaBridgeRecStore> self_;
    boost::shared_ptr<Reader> reader_;
    utils::ThreadMutex lock_;
    DvrServicePtr service_;
    std::unordered_map<int, int> sources_;
    std::unordered_map<int, boost::shared_ptr<RecordsInfoCache>> caches_;
};

}  // namespace dahua_bridge
