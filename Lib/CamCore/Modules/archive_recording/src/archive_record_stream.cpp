#include "archive_recording/archive_record_stream.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/bind/bind.hpp>

#include <cc_streams/camera_names.h>
#include <cc_streams/encoded_stream.h>
#include <cc_streams/media_reader_manager.h>
#include <cc_streams/media_stream_manager.h>
#include <device_db/reopen_scheduler.h>
#include <utils/mutex.h>
#include <utils/time.h>

#include "archive_recording/archive_media_reader_helper.h"
#include "archive_recording/record_messages.h"
#include "utils/thread_join.h"

namespace cc_archive {

namespace {

const int64_t kRetryScheduleSec[] = {5, 5, 5, 10, 15, 30, 60};
const char kFailedToStart[] = "Failed to start record";
// How often a record that waits for its camera's first frame looks.
const int64_t kFirstFramePollMs = 100;

struct Timing {
    std::mutex lock;
    std::function<int64_t(uint32_t)> retryDelayMs;
    std::function<void(const char*)> probe;
};

Timing& GetTiming() {
    static Timing t;
    return t;
}

int64_t RetryDelay(uint32_t failures) {
    std::function<int64_t(uint32_t)> delay;
    {
        Timing& t = GetTiming();
        std::lock_guard<std::mutex> l(t.lock);
        delay = t.retryDelayMs;
    }
    return delay ? delay(failures) : RecordRetryDelayMs(failures);
}

void Probe(const char* point) {
    std::function<void(const char*)> probe;
    {
        Timing& t = GetTiming();
        std::lock_guard<std::mutex> l(t.lock);
        probe = t.probe;
    }
    if (probe) probe(point);
}

// What a record stream keeps of its archive's settings: the webcam part,
// all that its converter request reads. (A copy of the whole would hold the
// list of the archive's cameras once for every stream of every camera.)
CamCore::ArchiveSettings ConverterPart(const CamCore::ArchiveSettings* settings) {
    CamCore::ArchiveSettings kept;
    if (settings) kept.webcam = settings->webcam;
    return kept;
}

int32_t QualityIndex(StreamQuality q) {
    if (q == STREAM_QUALITY_LOW) return 2;
    if (q == STREAM_QUALITY_MEDIUM) return 1;
    return 0;
}

// The records that wait for their camera's first frame, looked at together
// every kFirstFramePollMs by one entry on the reopen scheduler (one pass over
// thousands of them costs less than an entry for each). Add and Remove may
// come from any thread; a check runs on the scheduler's thread with the
// watch's lock held, and Remove returns once none of its owner runs.
class FirstFrameWatch {
public:
    // True: the record has gone on (or given up waiting) and leaves the watch.
    using Check = std::function<bool()>;
    static FirstFrameWatch& Shared() {
        static FirstFrameWatch* watch = new FirstFrameWatch;  // outlives every record
        return *watch;
    }
    void Add(const void* owner, Check check) {
        std::lock_guard<std::mutex> l(lock_);
        waiting_[owner] = std::move(check);
        if (!armed_) Arm();
    }
    // True when the owner was waiting.
    bool Remove(const void* owner) {
        std::lock_guard<std::mutex> l(lock_);
        return waiting_.erase(owner) != 0;
    }
    size_t Count() {
        std::lock_guard<std::mutex> l(lock_);
        return waiting_.size();
    }
    // Returns once no look runs or is scheduled; an Add arms it again.
    void Stop() {
        device_db::media::ReopenScheduler::Id entry = 0;
        {
            std::lock_guard<std::mutex> l(lock_);
            stopping_ = true;  // a look that runs now schedules no other
            std::swap(entry, entry_);
            armed_ = false;
        }
        device_db::media::ReopenScheduler::Shared().Cancel(entry);
        std::lock_guard<std::mutex> l(lock_);
        stopping_ = false;
        if (!waiting_.empty()) Arm();
    }

private:
    void Arm() {
        armed_ = true;
        entry_ = device_db::media::ReopenScheduler::Shared().Schedule(kFirstFramePollMs, [this] { Tick(); });
    }
    void Tick() {
        std::lock_guard<std::mutex> l(lock_);
        if (stopping_) return;
        for (auto it = waiting_.begin(); it != waiting_.end();) it = it->second() ? waiting_.erase(it) : std::next(it);
        armed_ = false;
        entry_ = 0;
        if (!waiting_.empty()) Arm();
    }

    std::mutex lock_;
    std::unordered_map<const void*, Check> waiting_;
    bool armed_ = false;
    bool stopping_ = false;
    device_db::media::ReopenScheduler::Id entry_ = 0;  // the scheduled look
};

// The record's live stream, held while it is used (its camera may be
// removed meanwhile); empty when there is none.
std::shared_ptr<cc_stream::MediaStream> LiveStream(const cc_stream::MediaStreamManager* manager,
                                                   const utils::StreamId& id, StreamQuality q) {
    return manager ? manager->FindStream(cc_stream::StreamKey(id, q, false)) : nullptr;
}

// A continuous record's first start this soon after its camera's first
// frame still takes all the camera delivered (ms).
constexpr int64_t kFirstStartReachMs = 1000;

// The offset back from the newest frame that reaches offset before askedAt
// (monotonic ms).
uint32_t ReachBackSince(utils::BufferOffsetMs offset, int64_t askedAt) {
    const int64_t waited = std::max<int64_t>(0, utils::GetMonotonicTimeInMs() - askedAt);
    return uint32_t(std::min<int64_t>(int64_t(offset.value) + waited, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

int64_t RecordRetryDelayMs(uint32_t failures) {
    const uint32_t last = sizeof(kRetryScheduleSec) / sizeof(kRetryScheduleSec[0]) - 1;
    return kRetryScheduleSec[failures < last ? failures : last] * 1000;
}

void SetRecordStreamTimingForTests(const std::function<int64_t(uint32_t)>& retryDelayMs) {
    Timing& t = GetTiming();
    std::lock_guard<std::mutex> l(t.lock);
    t.retryDelayMs = retryDelayMs;
}

void SetRecordStreamProbeForTests(const std::function<void(const char*)>& probe) {
    Timing& t = GetTiming();
    std::lock_guard<std::mutex> l(t.lock);
    t.probe = probe;
}


namespace {

// The threads that run the record streams' steps: at most kThreads, made
// when steps wait and none is idle, each ending after a second without work.
// A burst of thousands of records that try to start at once (their cameras
// came up, or never will) queues here instead of making a thread apiece.
// Each Stop (the core's end) begins a new era: the records of an earlier one
// belong to a core that has ended, and their steps are refused.
class StepPool {
public:
    static const int kThreads = 16;
    static StepPool& Shared() {
        static StepPool* pool = new StepPool;  // outlives every record
        return *pool;
    }
    uint64_t Era() {
        std::lock_guard<std::mutex> l(lock_);
        return era_;
    }
    // Runs run() once on a pool thread; false (run dropped) when era is over.
    bool Post(std::function<void()> run, uint64_t era) {
        std::vector<std::thread> ended;
        {
            std::lock_guard<std::mutex> l(lock_);
            if (era != era_) return false;
            ended.swap(ended_);
            joining_ += ended.size();
            ready_.push_back(std::move(run));
            // An idle thread that was woken counts as idle until it has taken
            // its step: only steps beyond the idle threads need a new one, or a
            // burst posted before the woken threads run waits with no thread.
            if (ready_.size() > size_t(idle_) && threads_.size() < size_t(kThreads)) {
                try {
                    std::thread t([this] { Work(); });
                    const std::thread::id id = t.get_id();
                    threads_.emplace(id, std::move(t));
                } catch (const std::exception& e) {
                    ORV_LOG(archive_recording, orvlog::Error) << "StepPool::Post: cannot start a thread: " << e.what();
                }
            }
            wake_.notify_one();
        }
        if (ended.empty()) return true;
        for (std::thread& t : ended) utils::JoinThread(t);  // they have left their work
        std::lock_guard<std::mutex> l(lock_);
        joining_ -= ended.size();
        if (joining_ == 0) joined_.notify_all();
        return true;
    }
    // Runs the steps queued, then ends every thread and joins it, also those
    // a Post is joining meanwhile: none is left when it returns. Steps of the
    // records made before are refused from now on.
    void Stop() {
        {
            std::lock_guard<std::mutex> l(lock_);
            ++era_;
        }
        for (;;) {
            std::vector<std::thread> joined;
            {
                std::unique_lock<std::mutex> l(lock_);
                stopping_ = true;
                wake_.notify_all();
                for (auto& t : threads_) joined.push_back(std::move(t.second));
                threads_.clear();
                for (std::thread& t : ended_) joined.push_back(std::move(t));
                ended_.clear();
                if (joined.empty()) {
                    if (joining_ != 0) {
                        joined_.wait(l, [this] { return joining_ == 0; });
                        continue;  // the joining Post may have made a thread
                    }
                    stopping_ = false;
                    return;
                }
            }
            for (std::thread& t : joined) utils::JoinThread(t);
        }
    }

private:
    void Work() {
        std::unique_lock<std::mutex> l(lock_);
        for (;;) {
            ++idle_;
            const bool got =
                wake_.wait_for(l, std::chrono::seconds(1), [this] { return !ready_.empty() || stopping_; });
            --idle_;
            if (!got || ready_.empty()) break;
            std::function<void()> run = std::move(ready_.front());
            ready_.pop_front();
            l.unlock();
            run();
            run = nullptr;
            l.lock();
        }
        // Joined by the next Post or by Stop, whichever comes first; Stop
        // may have taken it already.
        auto self = threads_.find(std::this_thread::get_id());
        if (self != threads_.end()) {
            ended_.push_back(std::move(self->second));
            threads_.erase(self);
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> ready_;
    std::unordered_map<std::thread::id, std::thread> threads_;  // working or idle
    std::vector<std::thread> ended_;                             // left their work, not joined yet
    size_t joining_ = 0;  // ended threads a Post took and joins outside the lock
    std::condition_variable joined_;
    int idle_ = 0;
    bool stopping_ = false;
    uint64_t era_ = 0;
};

// Runs the steps of one record stream in order, one at a time, on the step
// pool: a record that waits (for its camera's first frame, for a retry)
// holds no thread. Push may come from any thread; after Close, pushes are
// dropped, and Close returns once the steps queued before it have run. A
// record that outlives its core's end (the pool's stop) runs no step after
// it: nothing of that core may run then, in the end not even the process's
// static destruction.
class StepRunner {
public:
    using Step = std::function<void()>;
    StepRunner() : era_(StepPool::Shared().Era()) {}
    ~StepRunner() { Close(); }
    void Push(Step step) {
        std::lock_guard<std::mutex> l(lock_);
        if (closed_) return;
        queue_.push_back(std::move(step));
        if (posted_) return;
        posted_ = true;
        PostLocked();
    }
    void Close() {
        std::unique_lock<std::mutex> l(lock_);
        closed_ = true;
        idle_.wait(l, [this] { return !posted_; });
    }

private:
    // One step, then the runner goes to the back of the pool's line: a
    // record with many steps does not hold a thread from the others.
    void RunOne() {
        std::unique_lock<std::mutex> l(lock_);
        Step step = std::move(queue_.front());
        queue_.pop_front();
        l.unlock();
        try {
            step();
        } catch (const std::exception& e) {
            ORV_LOG(archive_recording, orvlog::Error) << "StepRunner: a record step failed: " << e.what();
        }
        step = nullptr;
        l.lock();
        if (queue_.empty()) {
            posted_ = false;
            idle_.notify_all();
            return;
        }
        PostLocked();
    }
    // Under the lock, with posted_ set.
    void PostLocked() {
        if (StepPool::Shared().Post([this] { RunOne(); }, era_)) return;
        queue_.clear();
        posted_ = false;
        idle_.notify_all();
        if (!refused_)
            ORV_LOG(archive_recording, orvlog::Warning)
                << "StepRunner: a record of a core that has ended still has steps: they do not run";
        refused_ = true;
    }

    std::mutex lock_;
    std::condition_variable idle_;
    std::deque<Step> queue_;
    bool posted_ = false;  // queued on the pool or running
    bool closed_ = false;
    bool refused_ = false;  // its core has ended: said once
    const uint64_t era_;     // the pool's era when the record was made
};

}  // namespace

size_t RecordsAwaitingFirstFrame() { return FirstFrameWatch::Shared().Count(); }

void StopRecordWorkers() {
    FirstFrameWatch::Shared().Stop();
    StepPool::Shared().Stop();
}

VideoFragmentSettings MakeVideoFragmentSettings(bool encoded, const cc_stream::VideoParams& video,
                                                const cc_stream::AudioParams& audio,
                                                const CamCore::CommonArchiveSettings& common) {
    VideoFragmentSettings s;
    s.width = video.width;
    s.height = video.height;
    if (encoded) {
        s.videoCodecType = video.codec;
        s.audioCodecType = audio.codec;
        s.audioSampleRate = static_cast<int32_t>(audio.sampleRate);
        s.audioChannels = static_cast<int32_t>(audio.channels);
    } else {
        s.videoCodecType = static_cast<int32_t>(common.webcamVideoCodec);
        s.audioCodecType = static_cast<int32_t>(common.webcamAudioCodec);
        s.audioSampleRate = static_cast<int32_t>(common.webcamAudioSampleRate);
        s.audioChannels = 1;
    }
    return s;
}

cc_stream::ConverterInfo MakeRecordConverterInfo(const utils::StreamId& stream, StreamQuality quality, bool encoded,
                                                 const VideoFragmentSettings& fragment,
                                                 const CamCore::CommonArchiveSettings& common,
                                                 const CamCore::ArchiveSettings& archive) {
    cc_stream::ConverterInfo info;
    info.key = cc_stream::StreamKey(stream, quality, false);
    if (encoded) return info;
    info.keepEveryPicture = true;
    cc_stream::VideoOutputConvertedParams video;
    video.codec = fragment.videoCodecType;
    video.width = fragment.width;
    video.height = fragment.height;
    video.fps = static_cast<int32_t>(common.webcamFrameRate);
    video.bitrate = static_cast<int32_t>(common.webcamBitRate);
    video.gop = static_cast<int32_t>(common.webcamKeyFrameInterval);
    video.csp = 0;
    info.video = video;
    cc_stream::AudioOutputEncodedParams audio;
    audio.codec = fragment.audioCodecType;
    audio.format.sampleRate = static_cast<uint32_t>(fragment.audioSampleRate);
    audio.format.channels = static_cast<uint32_t>(fragment.audioChannels);
    audio.format.sampleFormat = 2;
    audio.bitRate = archive.webcam.webcamAudioBitRate;
    info.audio = audio;
    return info;
}

class ArchiveRecordStream::Private {
public:
    explicit Private(const Params& p)
        : stream(p.stream),
          quality(p.quality),
          qualityIndex(QualityIndex(p.quality)),
          qualityCount(p.quality_count),
          archive(p.archive),
          archiveSettings(ConverterPart(p.archive_settings)),
          common(p.common_settings ? *p.common_settings : CamCore::CommonArchiveSettings()),
          streams(p.stream_manager),
          reader(p.archive, p.stream, p.quality, QualityIndex(p.quality), p.quality_count, *p.reader_manager) {
        cc_stream::MediaStreamManager* manager = streams;
        const utils::StreamId id = stream;
        const StreamQuality q = quality;
        // Counted on the record's thread, through a reference that keeps the
        // stream while it counts: its camera may be removed meanwhile.
        reader.SetDroppedCounter([manager, id, q](uint64_t count, const std::string& why) {
            if (const std::shared_ptr<cc_stream::MediaStream> live = LiveStream(manager, id, q))
                live->CountDroppedFrames(cc_stream::MediaStream::FrameStage::Record, count, why);
        });
        reader.SetRecordedCounter([manager, id, q](int64_t change) {
            if (const std::shared_ptr<cc_stream::MediaStream> live = LiveStream(manager, id, q))
                live->CountRecordedFrames(change);
        });
        // The buffer's measure takes in each frame before a reader can take
        // it: the step to the frame written is in what the record reads.
        reader.SetCameraName([manager, id, q]() -> std::string {
            const std::shared_ptr<cc_stream::MediaStream> live = LiveStream(manager, id, q);
            return live ? live->GetStreamHumanName() : std::string();
        });
        reader.SetPictureInterval([manager, id, q]() -> int64_t {
            cc_stream::MediaStream* live = manager ? manager->GetVideoStream(id, q) : nullptr;
            if (!live) return 0;
            const std::shared_ptr<cc_stream::EncodedStream> encoded = live->GetVideoEncodedStream();
            return encoded ? encoded->PictureIntervalMs() : live->GetPictureIntervalMs();
        });
        // A reader that ends by itself is restarted; one that a stop ended
        // belongs to an earlier run.
        reader.SetOnEnded([this] {
            const uint64_t run = runs.load();
            steps.Push([this, run] { ReaderEndedStep(run); });
        });
    }

    ~Private() { Close(); }

    // Once or more: a call after the first does nothing.
    void Close() {
        device_db::media::ReopenScheduler::Id pending = 0;
        {
            std::lock_guard<std::mutex> l(timerLock);
            if (closing) return;
            closing = true;
            std::swap(pending, timer);
        }
        // Returns once a retry timer's callback that runs has returned.
        device_db::media::ReopenScheduler::Shared().Cancel(pending);
        Probe("closing");
        steps.Close();  // the steps queued before (a stop among them) run first
        // After the steps: one that ran may have begun to wait for the first frame.
        FirstFrameWatch::Shared().Remove(this);
        reader.StopAndWait();
        reader.SetOnEnded(nullptr);
    }

    void Push(void (Private::*step)()) { steps.Push([this, step] { (this->*step)(); }); }
    // Runs fn on the reopen scheduler's thread after ms, unless the record
    // is being destroyed. One at a time.
    void After(int64_t ms, std::function<void()> fn);

    void NextEventStep();
    void ReaderEndedStep(uint64_t run);
    // retry: an attempt after a failed one (its failure lines are quiet).
    bool StartSteps(utils::BufferOffsetMs offset, int64_t from, bool retry);
    // Queues the next-event step once ms have passed (without a thread),
    // nothing when a Stop came meanwhile. With `orFirstFrame` the step is
    // queued as soon as the live stream knows its type.
    void WaitAndRetry(int64_t ms, bool orFirstFrame = false);
    // Drops a retry that waits (a Stop came).
    void CancelWait();
    // The live stream exists but has not told its type yet: its source is
    // still connecting.
    bool AwaitingFirstFrame() const;
    // The camera's first frame came after the record was made and at most
    // kFirstStartReachMs before askedAt (monotonic ms), or has not come yet.
    bool CameraBeganJustBefore(int64_t askedAt) const;
    // The camera's first frame came after the record was made, and the
    // stream's buffer may still hold it at askedAt.
    bool CameraBeganWithinBuffer(int64_t askedAt) const;
    // A start came while the record still writes towards its end, and its
    // pre-recording reaches back to that end (frames' clock): the record
    // goes on.
    bool Resumed(int64_t end);

    utils::ThreadMutex lock;  // requested state, offset and stop time
    int32_t requested = 0;
    utils::BufferOffsetMs offset;
    int64_t from = -1;
    int64_t startedAt = 0;  // monotonic ms of the Start that set requested
    bool continuous = false;  // the requested start is the continuous record's
    const int64_t madeAt = utils::GetMonotonicTimeInMs();  // monotonic ms
    // The record's end: the live stream's newest frame time when the stop
    // came; none: where the writing has got to.
    boost::optional<int64_t> stopAt;

    // Owned by the steps.
    int32_t current = 0;
    uint32_t failedAttempts = 0;
    uint32_t endedRuns = 0;  // runs in a row that ended by themselves without writing
    std::atomic<uint64_t> runs{0};   // reader runs started
    std::atomic<uint64_t> stops{0};  // Stop calls: a retry that waits ends quietly

    std::mutex timerLock;
    // The retry wait's entry, until its callback has returned.
    device_db::media::ReopenScheduler::Id timer = 0;
    uint64_t timerRound = 0;  // After calls
    bool closing = false;

    const utils::StreamId stream;
    const StreamQuality quality;
    const int32_t qualityIndex;
    const int32_t qualityCount;
    boost::shared_ptr<video_arch2::AbstractRecStore> archive;
    const CamCore::ArchiveSettings archiveSettings;
    const CamCore::CommonArchiveSettings common;
    cc_stream::MediaStreamManager* streams;
    ArchiveMediaReaderHelper reader;
    StepRunner steps;  // last: its steps use everything above
};

#define RS_LOG(sev) REC_LOG(sev, reader.GetName())
// The lines of a failed start are said for the first failure of a run; the
// retries that fail the same way say them at debug.
#define RS_LOG_AT(severity) ORV_LOG(archive_recording, (severity)) << "<" << reader.GetName() << "> "
// What an administrator reads of the record: the camera, not the reader.
#define RS_SAY(sev) \
    ORV_LOG(archive_recording, ::orvlog::sev) << "recording of " << cc_stream::CameraText(stream) << ": "

void ArchiveRecordStream::Private::NextEventStep() {
    int32_t want;
    utils::BufferOffsetMs at;
    int64_t atTime;
    boost::optional<int64_t> until;
    int64_t askedAt;
    bool whole;
    {
        utils::LockGuard<utils::ThreadMutex> l(lock);
        whole = continuous;
        want = requested;
        at = offset;
        atTime = from;
        until = stopAt;
        askedAt = startedAt;
    }
    if (want == current) return;
    if (want == 1) {
        if (failedAttempts != 0)
            RS_LOG_AT(orvlog::Debug)
                << "Trying to start " << "attemp_number" << "=" << failedAttempts + 1;
        // A start that had to wait (its camera had not delivered yet) still
        // keeps what came since it was asked for: its pre-recording counts
        // back from the request, not from the newest frame, or the camera's
        // first pictures would be neither recorded nor counted.
        if (failedAttempts != 0 && atTime < 0) at = utils::BufferOffsetMs(ReachBackSince(at, askedAt));
        // The continuous record's first start, asked for a moment after the
        // first frame of a camera that had not delivered when the record was
        // made (the server's start): the record begins at the first frame
        // still held, or that picture would be neither recorded nor counted.
        // An event's record keeps its own reach.
        if (whole && runs.load() == 0 && CameraBeganJustBefore(askedAt)) {
            at = utils::BufferOffsetMs(std::numeric_limits<uint32_t>::max());
            atTime = -1;
        } else if (whole && runs.load() == 0 && CameraBeganWithinBuffer(askedAt)) {
            // Asked for later, it cannot be told from a mode turned on while
            // the camera runs, which records from its own point: so does it,
            // and the pictures its buffer was given before are counted lost,
            // not left out of the ledger.
            reader.CountPicturesBefore("they came before the camera's continuous record was asked for");
        }
        if (StartSteps(at, atTime, failedAttempts != 0)) {
            if (failedAttempts != 0) RS_SAY(Info) << "started after " << failedAttempts + 1 << " attempts";
            current = 1;
            failedAttempts = 0;
            return;
        }
        current = 0;
        reader.SetError(kFailedToStart);
        // A camera's recording starts with its source: retry at its first
        // frame, not a whole interval later.
        WaitAndRetry(RetryDelay(failedAttempts++), AwaitingFirstFrame());
        return;
    }
    if (!until) {
        reader.StopAndWait();
    } else if (!reader.StopAfter(*until, [this](int64_t end) { return Resumed(end); })) {
        return;  // the start's own step finds the record going on
    }
    current = 0;
}

void ArchiveRecordStream::Private::ReaderEndedStep(uint64_t run) {
    if (run != runs.load() || current != 1) return;
    {
        utils::LockGuard<utils::ThreadMutex> l(lock);
        if (requested != 1) return;  // the stop's own step follows
    }
    const bool wrote = reader.GetWrittenSinceRun() > 0;
    if (reader.TakePicturesBegan()) {
        reader.StopAndWait();
        current = 0;
        // The pictures' first parameters emptied the stream's buffer: the
        // oldest key frame it holds is the camera's first picture.
        RS_SAY(Info) << "the record goes on with the camera's pictures";
        if (StartSteps(utils::BufferOffsetMs(std::numeric_limits<uint32_t>::max()), -1, false)) {
            current = 1;
            return;
        }
        // Its size is not known yet: the retry reaches back to the start.
        reader.SetError(kFailedToStart);
        WaitAndRetry(RetryDelay(failedAttempts++), AwaitingFirstFrame());
        return;
    }
    RS_SAY(Warning) << "its reader ended by itself, restarting";
    reader.StopAndWait();
    current = 0;
    if (wrote) endedRuns = 0;
    WaitAndRetry(RetryDelay(endedRuns++));
}

void ArchiveRecordStream::Private::After(int64_t ms, std::function<void()> fn) {
    device_db::media::ReopenScheduler::Id replaced = 0;
    {
        std::lock_guard<std::mutex> l(timerLock);
        if (closing) return;
        replaced = timer;
        const uint64_t round = ++timerRound;
        // The entry stays in timer while fn runs: the destructor's Cancel
        // then waits for it.
        timer = device_db::media::ReopenScheduler::Shared().Schedule(ms, [this, fn, round] {
            Probe("retry timer");
            {
                std::lock_guard<std::mutex> l(timerLock);
                if (closing) return;
            }
            fn();
            std::lock_guard<std::mutex> l(timerLock);
            if (timerRound == round) timer = 0;
        });
    }
    device_db::media::ReopenScheduler::Shared().Cancel(replaced);
}

void ArchiveRecordStream::Private::CancelWait() {
    device_db::media::ReopenScheduler::Id pending = 0;
    {
        std::lock_guard<std::mutex> l(timerLock);
        std::swap(pending, timer);
    }
    const bool watched = FirstFrameWatch::Shared().Remove(this);
    if (!pending && !watched) return;
    device_db::media::ReopenScheduler::Shared().Cancel(pending);
    RS_LOG(Debug) << "Wait cancelled";
}

void ArchiveRecordStream::Private::WaitAndRetry(int64_t ms, bool orFirstFrame) {
    const uint64_t stop = stops.load();
    if (!orFirstFrame) {
        After(ms, [this, stop] {
            if (stops.load() == stop) Push(&Private::NextEventStep);
        });
        return;
    }
    {
        std::lock_guard<std::mutex> l(timerLock);
        if (closing) return;
    }
    Probe("first frame wait");
    const int64_t until = utils::GetMonotonicTimeInMs() + ms;
    FirstFrameWatch::Shared().Add(this, [this, until, stop] {
        if (stops.load() != stop) return true;  // a Stop came: its step follows
        if (utils::GetMonotonicTimeInMs() < until && AwaitingFirstFrame()) return false;
        Push(&Private::NextEventStep);
        return true;
    });
}

bool ArchiveRecordStream::Private::Resumed(int64_t end) {
    utils::LockGuard<utils::ThreadMutex> l(lock);
    if (requested != 1) return false;
    // The start's point on the frames' clock: named, or its pre-recording
    // back from the newest frame.
    int64_t start;
    if (from >= 0) {
        start = from + (utils::GetLocalTimeInMs() - utils::GetMonotonicTimeInMs());
    } else {
        const std::shared_ptr<cc_stream::MediaStream> live = LiveStream(streams, stream, quality);
        const int64_t newest = live ? live->GetLastInputFrameTime() : 0;
        start = (newest > 0 ? newest : utils::GetLocalTimeInMs()) - int64_t(offset.value);
    }
    return start <= end;
}

bool ArchiveRecordStream::Private::AwaitingFirstFrame() const {
    const std::shared_ptr<cc_stream::MediaStream> live = LiveStream(streams, stream, quality);
    if (!live) return false;
    const cc_stream::VideoParams video = live->GetVideoParams();
    return (video.width == 0 || video.height == 0) && !live->CarriesOnlySound();
}

bool ArchiveRecordStream::Private::CameraBeganJustBefore(int64_t askedAt) const {
    const std::shared_ptr<cc_stream::MediaStream> live = LiveStream(streams, stream, quality);
    if (!live) return false;
    const int64_t first = live->GetFirstFrameArrival();
    return first == 0 || (first >= madeAt && askedAt - first <= kFirstStartReachMs);
}

bool ArchiveRecordStream::Private::CameraBeganWithinBuffer(int64_t askedAt) const {
    const std::shared_ptr<cc_stream::MediaStream> live = LiveStream(streams, stream, quality);
    if (!live) return false;
    const int64_t first = live->GetFirstFrameArrival();
    const std::shared_ptr<cc_stream::EncodedStream> buffer = live->GetVideoEncodedStream();
    const int64_t held = buffer ? int64_t(buffer->GetBufferLimit()) * 1000 : 0;
    return first != 0 && first >= madeAt && askedAt - first <= held;
}

bool ArchiveRecordStream::Private::StartSteps(utils::BufferOffsetMs at, int64_t from, bool retry) {
    const std::shared_ptr<cc_stream::MediaStream> live = LiveStream(streams, stream, quality);
    if (!live) {
        if (retry)
            RS_LOG(Debug) << "Current stream is not available!";
        else
            RS_SAY(Error) << "the camera's stream is not open; recording starts once the camera is enabled and "
                             "reachable (see the camera's own lines)";
        return false;
    }
    const bool encoded = live->GetSourceStreamType() == 2;
    const VideoFragmentSettings fragment =
        MakeVideoFragmentSettings(encoded, live->GetVideoParams(), live->GetAudioParams(), common);
    RS_LOG(Debug) << (encoded ? "Start: using encoded" : "Start: using transcoded");
    // A camera that sends only sound is recorded by its sound.
    const bool sound = encoded && live->CarriesOnlySound();
    if (!sound && (fragment.videoCodecType == -1 || fragment.width == 0 || fragment.height == 0)) {
        // The camera has not delivered yet (it is starting, or failing and
        // saying why itself): the recording waits for it, which is no error.
        if (retry)
            RS_LOG(Debug) << "Stream type still unknown! Perhaps video stream not started!";
        else
            RS_SAY(Info) << "it waits for the camera's first pictures";
        return false;
    }
    ++runs;  // before the run: a reader that ends at once is this run's
    return reader.Run(at, MakeRecordConverterInfo(stream, quality, encoded, fragment, common, archiveSettings), from);
}

ArchiveRecordStream::ArchiveRecordStream(const Params& params) {
    assert(params.archive && "archive_");
    assert(params.reader_manager);
    d_.reset(new Private(params));
}

ArchiveRecordStream::~ArchiveRecordStream() = default;

void ArchiveRecordStream::Start(utils::BufferOffsetMs offset, int64_t from, bool continuous) {
    {
        utils::LockGuard<utils::ThreadMutex> l(d_->lock);
        // A repeated Start while one is in force keeps the first one's time.
        if (d_->requested != 1) d_->startedAt = utils::GetMonotonicTimeInMs();
        d_->requested = 1;
        d_->offset = offset;
        d_->from = from;
        d_->continuous = continuous;
    }
    d_->Push(&Private::NextEventStep);
}

void ArchiveRecordStream::Close() { d_->Close(); }

void ArchiveRecordStream::Stop(bool now) {
    ++d_->stops;
    d_->CancelWait();
    const std::shared_ptr<cc_stream::MediaStream> live =
        now ? nullptr : LiveStream(d_->streams, d_->stream, d_->quality);
    const int64_t newest = live ? live->GetLastInputFrameTime() : 0;
    {
        utils::LockGuard<utils::ThreadMutex> l(d_->lock);
        d_->requested = 0;
        d_->stopAt = now ? boost::none : boost::make_optional(newest > 0 ? newest : utils::GetLocalTimeInMs());
    }
    d_->Push(&Private::NextEventStep);
}

bool ArchiveRecordStream::SetFragmentEndMarker(bool set, int64_t endTime) {
    return d_->reader.SetFragmentEndMarker(set, d_->common, endTime);
}

StreamQuality ArchiveRecordStream::GetQuality() const { return d_->quality; }

ArchiveMonitoring::StreamInfo ArchiveRecordStream::GetRecordInfo() const {
    ArchiveMonitoring::StreamInfo info = d_->reader.GetStatus();
    // A record that writes nothing, or could not start, says why when the
    // camera's health knows.
    if (!info.recording && d_->streams)
        if (const std::shared_ptr<cc_stream::MediaStream> live =
                d_->streams->FindStream(cc_stream::StreamKey(d_->stream, d_->quality, false))) {
            const std::string cause = live->GetHealth().cause;
            if (!cause.empty()) info.lastError += info.lastError.empty() ? cause : ": " + cause;
        }
    return info;
}

const std::string& ArchiveRecordStream::GetName() const { return d_->reader.GetName(); }

}  // namespace cc_archive
