// The device's recordings as an archive: the kind, its record info cache,
// and its play and search tasks. Task bodies own what they work on (shared
// state on the heap), never the task object.
#include "dahua_bridge/archive.h"

#include <atomic>
#include <mutex>

#include <boost/make_shared.hpp>

#include <utils/string_pair_list.h>
#include <utils/string_utils.h>
#include <utils/time.h>
#include <utils/url.h>

#include "dahua_bridge/loggers.h"

namespace dahua_bridge {

namespace {

const int64_t kDayMs = 86400000;
const int64_t kPlayLengthMs = 3600000;

#define ARCH_LOG(severity, tag, function) DH_TAG_LOG(dahua_bridge_arch, severity, tag, function)

int64_t RemainingMs(int64_t deadline) {
    const int64_t left = deadline - utils::GetMonotonicTimeInMs();
    return left > 0 ? left : 0;
}

}  // namespace

std::string MakTag(const std::string& base, const DvrServicePtr& service, int channel) {
    return base + "(" + service->GetHost() + "/" + std::to_string(channel) + ")";
}

std::string TimeToHumanFmt(int64_t ms) {
    const long seconds = static_cast<long>(ms / 1000);
    return utils::TimeToStr(seconds, "%d-%m-%Y %H:%M:%S") + "." + std::to_string(ms % 1000);
}

void FillVideoCodecInfo(const binary_sdk::AvSettings& s, video_arch2::ArchiveRecordInfo* info) {
    info->codec.width = s.width;
    info->codec.height = s.height;
    info->codec.videoCodecType = s.videoCodec;
    info->codec.frameRate = static_cast<int32_t>(s.frameRate);
}

void FillAudioCodecInfo(const binary_sdk::AvSettings& s, video_arch2::ArchiveRecordInfo* info) {
    info->codec.audioCodecType = s.audioCodec;
    info->codec.audioSampleRate = s.sampleRate;
    info->codec.audioChannels = s.channels;
}

int64_t ToNextDayBegin(int64_t ms) { return ms / kDayMs * kDayMs + kDayMs; }

// ---- record info cache ----

RecordsInfoCache::RecordsInfoCache(unsigned long capacity, int channel, const DvrServicePtr& service)
    : cache_(capacity), channel_(channel), tag_(MakTag("dh_bridge_records_cache", service, channel)),
      service_(service) {}

bool RecordsInfoCache::Load(long long begin, video_arch2::ArchiveRecordInfo* info) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    return cache_.Get(begin, info);
}

void RecordsInfoCache::Store(const video_arch2::ArchiveRecordInfo& info) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    cache_.Insert(info.beginTime, info);
}

namespace {
// What the completing play writes; shared with its delivery thread.
struct CompleteState {
    explicit CompleteState(const video_arch2::ArchiveRecordInfo& info) : info(info), semaphore(0) {}
    std::mutex lock;
    video_arch2::ArchiveRecordInfo info;
    utils::ThreadSemaphore semaphore;
};

void CompleteOnMediaData(const boost::shared_ptr<CompleteState>& state, const binary_sdk::MediaData& item) {
    std::lock_guard<std::mutex> lock(state->lock);
    video_arch2::CodecInfo& c = state->info.codec;
    if (!c.IsVideoValid()) {
        if (item.settings.videoCodec != -1) c.videoCodecType = item.settings.videoCodec;
        if (item.settings.width > 0) c.width = item.settings.width;
        if (item.settings.height > 0) c.height = item.settings.height;
    }
    if (!c.IsAudioValid()) {
        if (item.settings.audioCodec != -1) c.audioCodecType = item.settings.audioCodec;
        if (item.settings.channels > 0) c.audioChannels = item.settings.channels;
        if (item.settings.sampleRate > 0) c.audioSampleRate = item.settings.sampleRate;
    }
    if (c.IsVideoValid() && c.IsAudioValid()) state->semaphore.Post();
}
}  // namespace

bool RecordsInfoCache::CompleteAndStore(video_arch2::ArchiveRecordInfo* info) {
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        if (cache_.Get(info->beginTime, info)) return true;
    }
    auto state = boost::make_shared<CompleteState>(*info);
    binary_sdk::PlaySessionPtr session = service_->StartArchivePlay(
        channel_, [state](const binary_sdk::MediaData& item) { CompleteOnMediaData(state, item); }, info->beginTime,
        info->endTime, 1);
    if (!session) {
        DH_TAG_LOG(dahua_bridge, Error, tag_, "CompleteAndStore")
            << "Failed to start play session to get codec" << " info for record started at: "
            << TimeToHumanFmt(info->beginTime);
        return false;
    }
    DH_TAG_LOG(dahua_bridge, Info, tag_, "CompleteAndStore")
        << "Started playing for completing the record info: " << TimeToHumanFmt(info->beginTime);
    state->semaphore.Wait(500);
    service_->StopArchivePlay(session);
    {
        std::lock_guard<std::mutex> lock(state->lock);
        *info = state->info;
    }
    if (info->codec.IsVideoValid()) {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        cache_.Insert(info->beginTime, *info);
        return true;
    }
    DH_TAG_LOG(dahua_bridge, Error, tag_, "CompleteAndStore")
        << "Failed to complete codec info for record: " << TimeToHumanFmt(info->beginTime);
    return false;
}

// ---- play task ----

struct PlayTask::State {
    State(const DvrServicePtr& s, int ch, video_arch2::AbstractArchivePlayCallback* cb,
          const boost::shared_ptr<RecordsInfoCache>& c)
        : tag(MakTag("dh_bridge_play_task", s, ch)), service(s), callback(cb),
          record(0, 0, video_arch2::CodecInfo(0, 0, 0, -1, -1, 0, 0, 1)), cache(c) {}

    void OnMediaData(const binary_sdk::MediaData& item);
    void Frame(const binary_sdk::MediaData& item, video_arch2::ArchiveFrameId id, bool key) {
        callback->OnFrame(video_arch2::ArchiveFrame(item.data, item.size, id, item.time, key));
    }

    int playState = 0;
    uint32_t videoFrames = 0;
    bool audioStored = false;
    std::atomic<int64_t> startTime{utils::GetMonotonicTimeInMs()};
    std::string tag;
    DvrServicePtr service;
    // The start publishes the session under this lock; Cancel reads it there.
    std::mutex sessionLock;
    binary_sdk::PlaySessionPtr session;
    bool stopped = false;
    // Cleared by Stop: a playback whose stop the device refused delivers
    // nothing more.
    std::mutex callbackLock;
    video_arch2::AbstractArchivePlayCallback* callback;
    video_arch2::ArchiveRecordInfo record;
    boost::shared_ptr<RecordsInfoCache> cache;
};

void PlayTask::State::OnMediaData(const binary_sdk::MediaData& item) {
    std::lock_guard<std::mutex> lock(callbackLock);
    if (playState == 2 || !callback) return;
    switch (item.type) {
        case binary_sdk::MediaData::kStreamEnd:
            callback->OnStop(video_arch2::Error(video_arch2::kEndOfStream, std::string()));
            playState = 2;
            return;
        case binary_sdk::MediaData::kAudio:
            if (playState == 0) return;
            if (!audioStored) {
                FillAudioCodecInfo(item.settings, &record);
                cache->Store(record);
                audioStored = true;
            }
            Frame(item, video_arch2::kAudioFrameId, false);
            return;
        case binary_sdk::MediaData::kVideo:
            if (playState == 0) {
                FillVideoCodecInfo(item.settings, &record);
                if (!record.codec.IsVideoValid()) return;
                callback->OnRecordInfo(record);
                playState = 1;
                cache->Store(record);
                startTime = utils::GetMonotonicTimeInMs();
            }
            ++videoFrames;
            Frame(item, video_arch2::kVideoFrameId, item.key);
            return;
        default:
            return;
    }
}

namespace {
void StartPlay(const boost::shared_ptr<PlayTask::State>& state, int channel, long long start, unsigned speed) {
    state->cache->Load(start, &state->record);
    const boost::weak_ptr<PlayTask::State> weak = state;
    binary_sdk::PlaySessionPtr session = state->service->StartArchivePlay(
        channel,
        [weak](const binary_sdk::MediaData& item) {
            if (auto s = weak.lock()) s->OnMediaData(item);
        },
        start, start + kPlayLengthMs, speed);
    bool stopNow = false;
    {
        std::lock_guard<std::mutex> lock(state->sessionLock);
        state->session = session;
        stopNow = state->stopped;
    }
    if (!session) {
        state->callback->OnStop(video_arch2::Error(video_arch2::kFailed, std::string()));
        return;
    }
    if (stopNow) state->service->CancelArchivePlay(session);
}
}  // namespace

PlayTask::PlayTask(const DvrServicePtr& service, int channel, long long start, unsigned speed,
                   video_arch2::AbstractArchivePlayCallback* callback, const boost::shared_ptr<RecordsInfoCache>& cache)
    : state_(boost::make_shared<State>(service, channel, callback, cache)) {
    const boost::shared_ptr<State> state = state_;
    Start([state, channel, start, speed] { StartPlay(state, channel, start, speed); });
}

PlayTask::~PlayTask() {
    try {
        Stop();
    } catch (...) {
    }
}

void PlayTask::Cancel() {
    binary_sdk::PlaySessionPtr session;
    {
        std::lock_guard<std::mutex> lock(state_->sessionLock);
        state_->stopped = true;
        session = state_->session;
    }
    if (session) state_->service->CancelArchivePlay(session);
}

void PlayTask::Stop() {
    Cancel();
    WaitImpl();
    binary_sdk::PlaySessionPtr session;
    {
        std::lock_guard<std::mutex> lock(state_->sessionLock);
        session.swap(state_->session);
    }
    if (!session) return;
    const int64_t elapsed = utils::GetMonotonicTimeInMs() - state_->startTime;
    state_->service->StopArchivePlay(session);
    uint32_t count;
    {
        std::lock_guard<std::mutex> lock(state_->callbackLock);
        state_->callback = nullptr;
        count = state_->videoFrames;
    }
    const int64_t fps = elapsed <= 1000 ? count : int64_t(count) * 1000 / elapsed;
    ARCH_LOG(Info, state_->tag, "Stop") << "Archive play has been stopped. Received " << count << " video frames in "
                                        << elapsed << " ms. Avg fps: " << fps;
}

// ---- search tasks ----

namespace {

struct SearchContext {
    DvrServicePtr service;
    int channel;
    long long begin;
    long long end;
    unsigned flags;
    boost::weak_ptr<video_arch2::AbstractRecordsFindCallback> callback;
    boost::shared_ptr<RecordsInfoCache> cache;
    std::string tag;
    boost::shared_ptr<video_arch2::details::TaskState> task;
};

void StopWith(const SearchContext& c, int code) {
    if (auto cb = c.callback.lock()) cb->OnStop(video_arch2::Error(code, std::string()));
}

// True (and OnStop with 1) when cancelled or past the deadline.
bool CheckCancelled(const SearchContext& c) {
    int32_t state = c.task->state.load();
    if (state == video_arch2::details::TaskState::kRunning && utils::GetMonotonicTimeInMs() >= c.task->deadline) {
        int32_t expected = video_arch2::details::TaskState::kRunning;
        c.task->state.compare_exchange_strong(expected, video_arch2::details::TaskState::kDeadlinePassed);
        state = c.task->state.load();
    }
    if (state == video_arch2::details::TaskState::kRunning) return false;
    ARCH_LOG(Error, c.tag, "DoSearch") << (state == video_arch2::details::TaskState::kDeadlinePassed ? "Timeout"
                                                                                                      : "Cancelled");
    StopWith(c, video_arch2::kCancelled);
    return true;
}

void DoSearchRecords(SearchContext c) {
    long long end = c.end;
    if (end < 0) {
        video_arch2::ArchiveRecordInfo info(0, 0, video_arch2::EmptyCodecInfo());
        if (c.cache->Load(c.begin, &info)) {
            if (auto cb = c.callback.lock()) {
                cb->OnResult({boost::make_shared<video_arch2::ArchiveRecordInfo>(info)});
                cb->OnStop(video_arch2::Error(video_arch2::kOk, std::string()));
            }
            return;
        }
        end = c.begin + 1000;
    }
    std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> list;
    if (!c.service->FindArchiveRecords(c.channel, c.begin, end, &list,
                                       static_cast<int>(RemainingMs(c.task->deadline)))) {
        ARCH_LOG(Error, c.tag, "DoSearch") << "Search records failed due sdk error";
        StopWith(c, video_arch2::kFailed);
        return;
    }
    if (CheckCancelled(c)) return;
    if (c.flags & 1)
        for (auto& r : list) {
            r->codec.videoCodecType = 8;
            r->codec.width = 640;
            r->codec.height = 480;
        }
    if (auto cb = c.callback.lock()) {
        cb->OnResult(list);
        cb->OnStop(video_arch2::Error(video_arch2::kOk, std::string()));
    }
}

void DoSearchDays(SearchContext c) {
    if (c.begin > c.end) {
        StopWith(c, video_arch2::kOk);
        return;
    }
    long long begin = c.begin;
    long long dayEnd = c.begin / kDayMs * kDayMs + kDayMs - 1000;
    for (;;) {
        const long long periodEnd = std::min(c.end, dayEnd);
        const int has = c.service->HasAnyRecordsInPeriod(c.channel, begin, periodEnd,
                                                         static_cast<int>(RemainingMs(c.task->deadline)));
        // A day the device cannot answer is no empty day.
        if (has < 0) {
            ARCH_LOG(Error, c.tag, "DoSearch") << "Search days failed due sdk error";
            StopWith(c, video_arch2::kFailed);
            return;
        }
        if (has > 0) {
            if (auto cb = c.callback.lock()) {
                if (!cb->OnResult({boost::make_shared<video_arch2::ArchiveRecordInfo>(
                        begin, periodEnd, video_arch2::EmptyCodecInfo())})) {
                    ARCH_LOG(Error, c.tag, "DoSearch") << "The callback has returned an error";
                    cb->OnStop(video_arch2::Error(video_arch2::kFailed, std::string()));
                    return;
                }
            }
        }
        if (CheckCancelled(c)) return;
        begin = periodEnd + 1000;
        dayEnd += kDayMs;
        if (begin > c.end) {
            StopWith(c, video_arch2::kOk);
            return;
        }
    }
}

int64_t DeadlineOf(int timeoutMs) { return utils::GetMonotonicTimeInMs() + (timeoutMs < 1 ? 60000 : timeoutMs); }

}  // namespace

SearchRecordsTask::SearchRecordsTask(const DvrServicePtr& service, int channel, long long begin, long long end,
                                     unsigned flags,
                                     const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& callback,
                                     int timeoutMs, const boost::shared_ptr<RecordsInfoCache>& cache)
    : BaseAsyncTask(DeadlineOf(timeoutMs)) {
    SearchContext c{service, channel, begin, end, flags, callback, cache,
                    MakTag("dh_bridge_search_records", service, channel), GetState()};
    Start([c] { DoSearchRecords(c); });
}

SearchRecordsTask::~SearchRecordsTask() = default;

SearchRecordsDaysTask::SearchRecordsDaysTask(const DvrServicePtr& service, int channel, long long begin, long long end,
                                             const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& callback,
                                             int timeoutMs)
    : BaseAsyncTask(DeadlineOf(timeoutMs)) {
    SearchContext c{service, channel, begin, end, 0, callback, nullptr,
                    MakTag("dh_bridge_search_days", service, channel), GetState()};
    Start([c] { DoSearchDays(c); });
}

SearchRecordsDaysTask::~SearchRecordsDaysTask() = default;

// ---- the archive kind ----

const char AsyncDahuaBridgeRecStore::kLogTag[] = "dh_bridge";

// Holds its archive weakly: the archive owns the reader, and the core keeps
// the archive while it uses the reader.
class AsyncDahuaBridgeRecStore::Reader : public video_arch2::AbstractRecStoreReader {
public:
    explicit Reader(const boost::weak_ptr<AsyncDahuaBridgeRecStore>& store) : store_(store) {}

    boost::shared_ptr<video_arch2::AbstractPlayAsyncTask> Play(int srcId, int, int64_t time, unsigned speed,
                                                               video_arch2::AbstractArchivePlayCallback* cb) override {
        auto store = store_.lock();
        const int channel = store ? store->GetChannelBySourceId(srcId) : -1;
        if (channel < 0 || !cb) return nullptr;
        try {
            return boost::make_shared<PlayTask>(store->GetService(), channel, time, speed, cb,
                                                store->GetRecordsInfoCache(channel));
        } catch (const std::exception& e) {
            ARCH_LOG(Error, kLogTag, "Play") << "Play task failed: " << e.what();
        }
        return nullptr;
    }

    boost::shared_ptr<CamCore::AbstractAsyncTask> FindRecordsByTime(
        int srcId, int, int64_t begin, int64_t end, unsigned flags,
        const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb, int timeoutMs) override {
        auto store = store_.lock();
        const int channel = store ? store->GetChannelBySourceId(srcId) : -1;
        if (channel < 0) return nullptr;
        return boost::make_shared<SearchRecordsTask>(store->GetService(), channel, begin, end, flags, cb, timeoutMs,
                                                     store->GetRecordsInfoCache(channel));
    }

    boost::shared_ptr<CamCore::AbstractAsyncTask> FindRecordsDays(
        int srcId, int, int64_t begin, int64_t end, unsigned,
        const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb, int timeoutMs) override {
        auto store = store_.lock();
        const int channel = store ? store->GetChannelBySourceId(srcId) : -1;
        if (channel < 0) return nullptr;
        return boost::make_shared<SearchRecordsDaysTask>(store->GetService(), channel, begin, end, cb, timeoutMs);
    }

private:
    boost::weak_ptr<AsyncDahuaBridgeRecStore> store_;
};

AsyncDahuaBridgeRecStore::AsyncDahuaBridgeRecStore(const RecStoreSettings& settings) {
    utils::Url url;
    if (!url.Parse(settings.pathToArchive, false))
        throw std::runtime_error("Parse url error. Url: '" + utils::PrepareUrlForLogging(settings.pathToArchive) + "'");
    if (!InitSrcIdToChMap(url))
        ARCH_LOG(Error, kLogTag, "AsyncDahuaBridgeRecStore") << "Can't init src id to channels map";
    service_ = dahua_sdk::GetDahuaSdkInstance().GetDvrService(url);
    if (!service_)
        throw std::runtime_error("Not suitable DvrService found for url: '" +
                                 utils::PrepareUrlForLogging(settings.pathToArchive) + "'");
}

bool AsyncDahuaBridgeRecStore::InitSrcIdToChMap(const utils::Url& url) {
    utils::StringPairList pairs;
    if (!url.DissectQuery(&pairs)) return false;
    std::string value;
    if (!pairs.Value(std::string("stream_map"), &value, false, nullptr) || value.empty()) return false;
    std::vector<std::string> items;
    utils::SplitString(value, ";", false, &items);
    for (const std::string& item : items) {
        std::vector<std::string> parts;
        utils::SplitString(item, "=", false, &parts);
        if (parts.size() != 2) continue;
        auto strictInt = [](const std::string& text, int* out) {
            return utils::StringToInt(text.c_str(), text.c_str() + text.size(), out, true);
        };
        int source = 0, channel = 0;
        if (!strictInt(parts[0], &source) || !strictInt(parts[1], &channel)) continue;
        sources_[source] = channel;
    }
    return !sources_.empty();
}

void AsyncDahuaBridgeRecStore::SetSelfWeakPtr(const boost::weak_ptr<AsyncDahuaBridgeRecStore>& self) {
    self_ = self;
    reader_ = boost::make_shared<Reader>(self);
}

boost::shared_ptr<video_arch2::AbstractRecStoreReader> AsyncDahuaBridgeRecStore::GetReader() { return reader_; }

void AsyncDahuaBridgeRecStore::GetCaps(video_arch2::ArchiveCaps* caps) {
    *caps = video_arch2::ArchiveCaps();
    caps->internalSpeedPlay = true;
    unsigned max = service_->GetMaxPlaySpeed();
    if (max == 0) max = 64;
    for (unsigned s = max; s >= 1; s /= 2) caps->speeds.insert(s);
}

int AsyncDahuaBridgeRecStore::GetChannelBySourceId(int sourceId) const {
    auto it = sources_.find(sourceId);
    return it == sources_.end() ? -1 : it->second;
}

boost::shared_ptr<RecordsInfoCache> AsyncDahuaBridgeRecStore::GetRecordsInfoCache(int channel) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    auto& entry = caches_[channel];
    if (!entry) entry = boost::make_shared<RecordsInfoCache>(200, channel, service_);
    return entry;
}

size_t AsyncDahuaBridgeRecStore::CacheCount() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    return caches_.size();
}

}  // namespace dahua_bridge
