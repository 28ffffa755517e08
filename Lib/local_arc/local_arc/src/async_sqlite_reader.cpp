#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <utils/file.h>
#include <utils/time.h>
#include <video_archive/logging.h>

#include "async_sqlite_io.h"
#include "local_arc/video_fragment_reader.h"

namespace async_sqlite {
namespace {

using video_arch2::Error;
using video_arch2::details::TaskState;

#define FIND_LOG(severity) ORV_LOG(archive, ::orvlog::severity) << "<async_sqlite_find> Find: "
#define PLAY_LOG(severity, op) ORV_LOG(archive, ::orvlog::severity) << "<async_sqlite_play> " << op << ": "

// Searches of every archive share a few threads; a burst of searches waits
// in the queue instead of starting a thread each.
class SearchPool {
public:
    static SearchPool& Get() {
        static SearchPool* pool = new SearchPool(4);  // lives to the end of the process
        return *pool;
    }

    bool Post(const std::function<void()>& job) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (jobs_.size() >= 1024) return false;
        jobs_.push_back(job);
        cond_.notify_one();
        return true;
    }

private:
    explicit SearchPool(int threads) {
        for (int i = 0; i < threads; ++i) std::thread([this] { Loop(); }).detach();
    }

    void Loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                cond_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<std::function<void()> > jobs_;
};

// What a search job and its task share: the stop state and the end.
struct SearchState {
    explicit SearchState(int64_t deadline) : task(new TaskState(deadline)) {}
    boost::shared_ptr<TaskState> task;
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;

    void Finish() {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cond.notify_all();
    }
};

class FindRecordsAsyncTask : public CamCore::AbstractAsyncTask {
public:
    explicit FindRecordsAsyncTask(const boost::shared_ptr<SearchState>& state) : state_(state) {}

    void Cancel() override { state_->task->state.exchange(TaskState::kCancelled); }
    void Stop() override {
        Cancel();
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->cond.wait(lock, [this] { return state_->done; });
    }

private:
    boost::shared_ptr<SearchState> state_;
};

void StopSearch(const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& callback, int code) {
    boost::shared_ptr<video_arch2::AbstractRecordsFindCallback> cb = callback.lock();
    if (cb) cb->OnStop(Error(code, std::string()));
}

void Find(const boost::shared_ptr<SearchState>& state, int streamId, int quality,
          const boost::weak_ptr<AsyncSqliteRecStore>& archiveWeak, int64_t begin, int64_t end,
          const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& callback) {
    // The archive is held only while the database is read: once a search has
    // reported, its owner may drop the archive and have it closed at once, on
    // its own thread, instead of on this shared one at some later moment.
    std::vector<Record> rows;
    int code = video_arch2::kOk;
    {
        boost::shared_ptr<AsyncSqliteRecStore> archive = archiveWeak.lock();
        if (!archive) {
            code = video_arch2::kFailed;
        } else if (state->task->state.load() == TaskState::kRunning) {
            try {
                if (end < 0) {
                    FIND_LOG(Info) << "Search record with begin time: " << begin << "ms";
                    archive->GetDatabaseManager()->SelectRecordByTime(begin, streamId, quality, &rows);
                } else {
                    FIND_LOG(Debug) << "Search records for interval: " << begin << " - " << end << " ms";
                    archive->GetDatabaseManager()->SelectRecords(begin, end, streamId, quality, &rows);
                }
            } catch (const std::exception& e) {
                FIND_LOG(Error) << "archive search error: " << e.what();
                code = video_arch2::kFailed;
            }
        }
    }
    if (code != video_arch2::kOk) {
        StopSearch(callback, code);
        state->Finish();
        return;
    }
    try {
        const int64_t deadline = state->task->deadline;
        if (state->task->state.load() == TaskState::kRunning &&
            (deadline < 0 || utils::GetMonotonicTimeInMs() < deadline)) {
            FIND_LOG(Debug) << "Found records: " << rows.size();
            std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo> > list;
            BuildArchiveRecordInfoList(rows, &list);
            boost::shared_ptr<video_arch2::AbstractRecordsFindCallback> cb = callback.lock();
            if (cb) {
                const bool ok = cb->OnResult(list);
                cb->OnStop(Error(ok ? video_arch2::kOk : video_arch2::kFailed, std::string()));
            }
        } else {
            int32_t running = TaskState::kRunning;
            state->task->state.compare_exchange_strong(running, TaskState::kDeadlinePassed);
            FIND_LOG(Info) << "Cancelled";
            StopSearch(callback, video_arch2::kCancelled);
        }
    } catch (const std::exception& e) {
        FIND_LOG(Error) << "archive search error: " << e.what();
        StopSearch(callback, video_arch2::kFailed);
    }
    state->Finish();
}

// Everything a playback thread works on; the thread holds it, the task only shares it.
class PlayCore {
public:
    PlayCore(int sourceId, int quality, const boost::weak_ptr<AsyncSqliteRecStore>& archive, int64_t startTime,
             video_arch2::AbstractArchivePlayCallback* callback, const boost::shared_ptr<TaskState>& state)
        : sourceId_(sourceId), quality_(quality), archive_(archive), startTime_(startTime), callback_(callback),
          state_(state), info_(0, 0, video_arch2::EmptyCodecInfo()) {}

    void Play() {
        boost::shared_ptr<AsyncSqliteRecStore> archive = archive_.lock();
        if (!archive) {
            callback_->OnStop(Error(video_arch2::kFailed, std::string()));
            return;
        }
        const int code = RunPlayLoop(*archive);
        reader_.reset();
        archive->ReleasePlaySlot();
        archive.reset();
        callback_->OnStop(Error(code, std::string()));
        PLAY_LOG(Debug, "Play") << "Play is finished with code: " << code << ". SourceId: " << sourceId_;
    }

    Error SeekToKeyFrame(int64_t time) {
        try {
            if (time < info_.beginTime || time > info_.endTime) {
                PLAY_LOG(Error, "SeekToKeyFrame") << "Requested key frame time '" << time
                                                  << "' is out of record range: [" << info_.beginTime << ", "
                                                  << info_.endTime << "]";
                return Error(video_arch2::kFailed, std::string());
            }
            if (!reader_) return Error(video_arch2::kFailed, std::string());
            reader_->SeekToNearestKeyFrameByTime(time);
            local_arc::VideoFragmentIndexItem item;
            return Error(reader_->GetCurrentIndex(&item) ? video_arch2::kOk : video_arch2::kEndOfStream,
                         std::string());
        } catch (const std::exception& e) {
            PLAY_LOG(Error, "SeekToKeyFrame") << "Seek to key frame failed: " << e.what()
                                              << " SourceId: " << sourceId_;
            return Error(video_arch2::kFailed, std::string());
        }
    }

private:
    int RunPlayLoop(AsyncSqliteRecStore& archive) {
        const char* const op = "RunPlayLoop";
        try {
            std::vector<Record> rows;
            archive.GetDatabaseManager()->SelectRecordByTime(startTime_, sourceId_, quality_, &rows);
            if (rows.empty()) {
                PLAY_LOG(Error, op) << "No records found. SourceId: " << sourceId_;
                return video_arch2::kFailed;
            }
            const Record& row = rows.front();
            PLAY_LOG(Debug, op) << "Begin play record: " << row.id << ", quality=" << row.quality
                                << ", stream_count=" << row.streamCount << ", interval=[" << row.beginTime << ", "
                                << row.endTime << "]";
            fragmentId_ = row.id;
            SetupArchiveRecordInfo(row, &info_);
            if (!callback_->OnRecordInfo(info_)) {
                PLAY_LOG(Error, op) << "OnRecordInfo() failed. SourceId: " << sourceId_;
                return video_arch2::kFailed;
            }
            reader_.reset(new local_arc::VideoFragmentReader(archive.GetFileManager(), row));
            const int dataSize = GetFragmentData();
            if (dataSize < 0) return video_arch2::kFailed;
            if (dataSize > 0 && !callback_->OnRecordHeader(fragmentData_.data(), static_cast<unsigned>(dataSize))) {
                PLAY_LOG(Error, op) << "OnRecordHeader() failed. SourceId: " << sourceId_;
                return video_arch2::kFailed;
            }
            const Error seek = SeekToKeyFrame(startTime_);
            if (seek != video_arch2::kOk) {
                PLAY_LOG(Error, op) << "Seek to key frame failed. SourceId: " << sourceId_;
                return seek.Code();
            }
            int result = video_arch2::kCancelled;
            while (state_->state.load() == TaskState::kRunning) {
                if (state_->deadline > 0 && utils::GetMonotonicTimeInMs() >= state_->deadline) {
                    int32_t running = TaskState::kRunning;
                    state_->state.compare_exchange_strong(running, TaskState::kDeadlinePassed);
                    break;
                }
                video_arch2::ArchiveFrame frame(nullptr, 0, video_arch2::kNoneFrameId, 0, false);
                const int code = ReadNextFrame(&frame);
                if (code != video_arch2::kOk) {
                    result = code;
                    break;
                }
                if (!callback_->OnFrame(frame)) {
                    // The consumer ends the playback this way (a viewer that
                    // left, the end of the asked range) and logs its own failures.
                    PLAY_LOG(Debug, op) << "OnFrame() failed. SourceId: " << sourceId_;
                    result = video_arch2::kFailed;
                    break;
                }
            }
            return result;
        } catch (const utils::OpenFileError& e) {
            PLAY_LOG(Error, op) << "Caught an exception in RunPlayLoop(): " << e.what() << " SourceId: " << sourceId_
                                << ", fragment " << fragmentId_;
            return video_arch2::kBadRecord;
        } catch (const std::exception& e) {
            PLAY_LOG(Error, op) << "Caught an exception in RunPlayLoop(): " << e.what() << " SourceId: " << sourceId_
                                << ", fragment " << fragmentId_;
            return video_arch2::kFailed;
        }
    }

    int GetFragmentData() {
        try {
            const int size = reader_->GetFragmentData(nullptr, 0);
            if (size < 1) return size;
            fragmentData_.resize(static_cast<size_t>(size));
            reader_->GetFragmentData(fragmentData_.data(), size);
            return size;
        } catch (const std::exception& e) {
            PLAY_LOG(Error, "GetFragmentData") << "Caught an exception in GetFragmentData(): " << e.what()
                                               << " SourceId: " << sourceId_;
            return -1;
        }
    }

    int ReadNextFrame(video_arch2::ArchiveFrame* out) {
        try {
            for (;;) {
                local_arc::VideoFragmentIndexItem item;
                if (!reader_->GetCurrentIndex(&item)) return video_arch2::kEndOfStream;
                if (item.size < 1) throw std::runtime_error("Invalid frame size");
                const size_t need = static_cast<size_t>(item.size) + (reader_->IsLegacyFormat() ? 8 : 0);
                if (frameBuffer_.size() < need) frameBuffer_.resize(need);
                local_arc::DataFrameStream stream{frameBuffer_.data(), static_cast<int32_t>(need), 0};
                local_arc::DataFrame stored{&stream, 1, false, 0, 0};
                reader_->ReadNextFrame(&stored);

                MultistreamDataFramePacket in;
                in.buffer = frameBuffer_.data();
                in.capacity = static_cast<int32_t>(frameBuffer_.size());
                in.size = static_cast<int32_t>(need);
                in.time = item.timestamp;
                in.key = item.isKey ? 1 : 0;
                DataFramePacket packets[4] = {};
                for (int i = 0; i < 4; ++i) packets[i].type = i;
                static_assert(local_arc::kCompositionStreamType == 3, "the composition is the fourth packet");
                if (RecStoreParseMultistreamDataFramePacket(in, packets, 4) != 0) return video_arch2::kFailed;
                const DataFramePacket* chosen = nullptr;
                video_arch2::ArchiveFrameId id = video_arch2::kVideoFrameId;
                if (packets[0].size != 0) {
                    chosen = &packets[0];
                } else if (packets[1].size != 0) {
                    chosen = &packets[1];
                    id = video_arch2::kAudioFrameId;
                } else if (packets[2].size != 0) {
                    continue;  // the meta-info record
                } else {
                    return video_arch2::kFailed;
                }
                *out = video_arch2::ArchiveFrame(chosen->data, static_cast<uint32_t>(chosen->size), id, chosen->time,
                                                 chosen->key != 0);
                // Records written before frames carried it have none: 0.
                if (id == video_arch2::kVideoFrameId && packets[3].size == 4)
                    out->composition = local_arc::GetLe<int32_t>(packets[3].data);
                return video_arch2::kOk;
            }
        } catch (const std::exception& e) {
            PLAY_LOG(Error, "ReadNextFrame") << "Caught an exception in ReadNextFrame(): " << e.what()
                                             << " SourceId: " << sourceId_ << ", fragment " << fragmentId_;
            return video_arch2::kFailed;
        }
    }

    int sourceId_;
    int quality_;
    boost::weak_ptr<AsyncSqliteRecStore> archive_;
    int64_t startTime_;
    video_arch2::AbstractArchivePlayCallback* callback_;
    boost::shared_ptr<TaskState> state_;
    video_arch2::ArchiveRecordInfo info_;
    long long fragmentId_ = 0;
    boost::shared_ptr<local_arc::VideoFragmentReader> reader_;
    std::vector<unsigned char> fragmentData_;
    std::vector<unsigned char> frameBuffer_;
};

class PlayAsyncTask : public video_arch2::BasePlayAsyncTask {
public:
    PlayAsyncTask(int sourceId, int quality, const boost::weak_ptr<AsyncSqliteRecStore>& archive, int64_t startTime,
                  video_arch2::AbstractArchivePlayCallback* callback)
        : core_(new PlayCore(sourceId, quality, archive, startTime, callback, GetState())) {
        boost::shared_ptr<PlayCore> core = core_;
        Start([core] { core->Play(); });
    }

    // Called from inside a callback, on the task's own thread.
    video_arch2::Error SeekToKeyFrame(int64_t time) override { return core_->SeekToKeyFrame(time); }

private:
    boost::shared_ptr<PlayCore> core_;
};

class AsyncSqliteRecStoreReader : public video_arch2::AbstractRecStoreReader {
public:
    explicit AsyncSqliteRecStoreReader(const boost::weak_ptr<AsyncSqliteRecStore>& archive) : archive_(archive) {}

    boost::shared_ptr<video_arch2::AbstractPlayAsyncTask> Play(int srcId, int quality, int64_t time, unsigned,
                                                               video_arch2::AbstractArchivePlayCallback* cb) override {
        boost::shared_ptr<AsyncSqliteRecStore> archive = archive_.lock();
        if (archive && !archive->TryAcquirePlaySlot()) {
            PLAY_LOG(Warning, "Play") << "too many playbacks of this archive; SourceId: " << srcId;
            return boost::shared_ptr<video_arch2::AbstractPlayAsyncTask>();
        }
        return boost::shared_ptr<video_arch2::AbstractPlayAsyncTask>(
            new PlayAsyncTask(srcId, quality, archive_, time, cb));
    }

    boost::shared_ptr<CamCore::AbstractAsyncTask> FindRecordsByTime(
        int srcId, int quality, int64_t begin, int64_t end, unsigned,
        const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb, int timeoutMs) override {
        const int64_t deadline = timeoutMs >= 1 ? utils::GetMonotonicTimeInMs() + timeoutMs : -1;
        boost::shared_ptr<SearchState> state(new SearchState(deadline));
        boost::weak_ptr<AsyncSqliteRecStore> archive = archive_;
        if (!SearchPool::Get().Post([state, srcId, quality, archive, begin, end, cb] {
                Find(state, srcId, quality, archive, begin, end, cb);
            })) {
            FIND_LOG(Error) << "too many searches waiting";
            StopSearch(cb, video_arch2::kBusy);
            state->Finish();
        }
        return boost::shared_ptr<CamCore::AbstractAsyncTask>(new FindRecordsAsyncTask(state));
    }

    boost::shared_ptr<CamCore::AbstractAsyncTask> FindRecordsDays(
        int srcId, int quality, int64_t begin, int64_t end, unsigned option,
        const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb, int timeoutMs) override {
        return FindRecordsByTime(srcId, quality, begin, end, option, cb, timeoutMs);
    }

private:
    boost::weak_ptr<AsyncSqliteRecStore> archive_;
};

}  // namespace

boost::shared_ptr<video_arch2::AbstractRecStoreReader> MakeReader(const boost::weak_ptr<AsyncSqliteRecStore>& archive) {
    return boost::shared_ptr<video_arch2::AbstractRecStoreReader>(new AsyncSqliteRecStoreReader(archive));
}

}  // namespace async_sqlite
