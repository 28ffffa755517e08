#include "archive_recording/archive_record_stream.h"

#include <algorithm>
#include <cassert>
#include <mutex>

#include <boost/bind/bind.hpp>

#include <cc_streams/media_reader_manager.h>
#include <cc_streams/media_stream_manager.h>
#include <utils/async_task_processor.h>
#include <utils/manual_reset_event.h>
#include <utils/mutex.h>
#include <utils/time.h>

#include "archive_recording/archive_media_reader_helper.h"
#include "archive_recording/record_messages.h"

namespace cc_archive {

namespace {

const int64_t kRetryScheduleSec[] = {5, 5, 5, 10, 15, 30, 60};
const int64_t kDefaultWatchMs = 1000;
const char kFailedToStart[] = "Failed to start record";

struct Timing {
    std::mutex lock;
    std::function<int64_t(uint32_t)> retryDelayMs;
    int64_t watchMs = kDefaultWatchMs;
};

Timing& GetTiming() {
    static Timing t;
    return t;
}

int64_t RetryDelay(uint32_t failures) {
    Timing& t = GetTiming();
    std::lock_guard<std::mutex> l(t.lock);
    return t.retryDelayMs ? t.retryDelayMs(failures) : RecordRetryDelayMs(failures);
}

int64_t WatchPeriod() {
    Timing& t = GetTiming();
    std::lock_guard<std::mutex> l(t.lock);
    return t.watchMs;
}

int32_t QualityIndex(StreamQuality q) {
    if (q == STREAM_QUALITY_LOW) return 2;
    if (q == STREAM_QUALITY_MEDIUM) return 1;
    return 0;
}

}  // namespace

int64_t RecordRetryDelayMs(uint32_t failures) {
    const uint32_t last = sizeof(kRetryScheduleSec) / sizeof(kRetryScheduleSec[0]) - 1;
    return kRetryScheduleSec[failures < last ? failures : last] * 1000;
}

void SetRecordStreamTimingForTests(const std::function<int64_t(uint32_t)>& retryDelayMs, int64_t watchMs) {
    Timing& t = GetTiming();
    std::lock_guard<std::mutex> l(t.lock);
    t.retryDelayMs = retryDelayMs;
    t.watchMs = watchMs > 0 ? watchMs : kDefaultWatchMs;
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
          tasks(p.task_processor),
          archiveSettings(p.archive_settings ? *p.archive_settings : CamCore::ArchiveSettings()),
          common(p.common_settings ? *p.common_settings : CamCore::CommonArchiveSettings()),
          streams(p.stream_manager),
          reader(p.archive, p.stream, p.quality, QualityIndex(p.quality), p.quality_count, *p.reader_manager) {
        cc_stream::MediaStreamManager* manager = streams;
        const utils::StreamId id = stream;
        const StreamQuality q = quality;
        reader.SetDroppedCounter([manager, id, q](uint64_t count, const std::string& why) {
            if (!manager) return;
            if (cc_stream::MediaStream* live = manager->GetVideoStream(id, q)) live->CountDroppedFrames(count, why);
        });
    }

    void Push(void (Private::*step)()) { tasks->PushTask(boost::bind(step, this)); }

    void NextEventStep();
    void WatchStep();
    // retry: an attempt after a failed one (its failure lines are quiet).
    bool StartSteps(utils::BufferOffsetMs offset, int64_t from, bool retry);
    // Waits on the cancel event; queues the next-event step when the time
    // ran out, ends quietly when a Stop came. With `orFirstFrame` the step is
    // queued as soon as the live stream knows its type.
    void WaitAndRetry(int64_t ms, bool orFirstFrame = false);
    // The live stream exists but has not told its type yet: its source is
    // still connecting.
    bool AwaitingFirstFrame() const;
    // A start came while the record still writes towards its end, and its
    // pre-recording reaches back to that end (frames' clock): the record
    // goes on.
    bool Resumed(int64_t end);

    utils::ThreadMutex lock;  // requested state, offset and stop time
    int32_t requested = 0;
    utils::BufferOffsetMs offset;
    int64_t from = -1;
    // The record's end: the live stream's newest frame time when the stop
    // came; none: where the writing has got to.
    boost::optional<int64_t> stopAt;

    // Owned by the task thread.
    int32_t current = 0;
    uint32_t failedAttempts = 0;
    uint32_t endedRuns = 0;  // runs in a row that ended by themselves without writing
    bool watchQueued = false;

    const utils::StreamId stream;
    const StreamQuality quality;
    const int32_t qualityIndex;
    const int32_t qualityCount;
    boost::shared_ptr<video_arch2::AbstractRecStore> archive;
    utils::AsyncTaskProcessor* tasks;
    const CamCore::ArchiveSettings archiveSettings;
    const CamCore::CommonArchiveSettings common;
    utils::ManualResetEvent cancel;
    cc_stream::MediaStreamManager* streams;
    ArchiveMediaReaderHelper reader;
};

#define RS_LOG(sev) REC_LOG(sev, reader.GetName())
// The lines of a failed start are said for the first failure of a run; the
// retries that fail the same way say them at debug.
#define RS_LOG_AT(severity) ORV_LOG(archive_recording, (severity)) << "<" << reader.GetName() << "> "

void ArchiveRecordStream::Private::NextEventStep() {
    int32_t want;
    utils::BufferOffsetMs at;
    int64_t atTime;
    boost::optional<int64_t> until;
    {
        utils::LockGuard<utils::ThreadMutex> l(lock);
        want = requested;
        at = offset;
        atTime = from;
        until = stopAt;
    }
    if (want == current) {
        // A Stop that was overtaken by a Start may have ended the watch.
        if (current == 1 && !watchQueued) {
            watchQueued = true;
            Push(&Private::WatchStep);
        }
        return;
    }
    if (want == 1) {
        if (failedAttempts != 0)
            RS_LOG_AT(failedAttempts == 1 ? orvlog::Warning : orvlog::Debug)
                << "Trying to start " << "attemp_number" << "=" << failedAttempts + 1;
        if (StartSteps(at, atTime, failedAttempts != 0)) {
            if (failedAttempts != 0) RS_LOG(Info) << "Recording started after " << failedAttempts + 1 << " attempts";
            current = 1;
            failedAttempts = 0;
            if (!watchQueued) {
                watchQueued = true;
                Push(&Private::WatchStep);
            }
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

void ArchiveRecordStream::Private::WatchStep() {
    watchQueued = false;
    if (current != 1) return;
    if (cancel.WaitFor(WatchPeriod()) == 0) return;  // a Stop came: its step follows
    {
        utils::LockGuard<utils::ThreadMutex> l(lock);
        if (requested != 1) return;
    }
    if (reader.IsReaderRunning()) {
        watchQueued = true;
        Push(&Private::WatchStep);
        return;
    }
    const bool wrote = reader.GetWrittenSinceRun() > 0;
    RS_LOG(Warning) << "Record reader ended by itself, restarting";
    reader.StopAndWait();
    current = 0;
    if (wrote) endedRuns = 0;
    WaitAndRetry(RetryDelay(endedRuns++));
}

void ArchiveRecordStream::Private::WaitAndRetry(int64_t ms, bool orFirstFrame) {
    const int64_t kPollMs = 50;
    const int64_t until = utils::GetMonotonicTimeInMs() + ms;
    for (;;) {
        const int64_t left = until - utils::GetMonotonicTimeInMs();
        if (left <= 0) break;
        if (cancel.WaitFor(orFirstFrame ? std::min(left, kPollMs) : left) == 0) {
            RS_LOG(Debug) << "Wait cancelled";
            return;
        }
        if (orFirstFrame && !AwaitingFirstFrame()) break;
    }
    Push(&Private::NextEventStep);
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
        cc_stream::MediaStream* live = streams ? streams->GetVideoStream(stream, quality) : nullptr;
        const int64_t newest = live ? live->GetLastInputFrameTime() : 0;
        start = (newest > 0 ? newest : utils::GetLocalTimeInMs()) - int64_t(offset.value);
    }
    return start <= end;
}

bool ArchiveRecordStream::Private::AwaitingFirstFrame() const {
    cc_stream::MediaStream* live = streams ? streams->GetVideoStream(stream, quality) : nullptr;
    if (!live) return false;
    const cc_stream::VideoParams video = live->GetVideoParams();
    return video.width == 0 || video.height == 0;
}

bool ArchiveRecordStream::Private::StartSteps(utils::BufferOffsetMs at, int64_t from, bool retry) {
    cc_stream::MediaStream* live = streams ? streams->GetVideoStream(stream, quality) : nullptr;
    if (!live) {
        RS_LOG_AT(retry ? orvlog::Debug : orvlog::Error) << "Current stream is not available!";
        return false;
    }
    const bool encoded = live->GetSourceStreamType() == 2;
    const VideoFragmentSettings fragment =
        MakeVideoFragmentSettings(encoded, live->GetVideoParams(), live->GetAudioParams(), common);
    RS_LOG(Debug) << (encoded ? "Start: using encoded" : "Start: using transcoded");
    if (fragment.videoCodecType == -1 || fragment.width == 0 || fragment.height == 0) {
        // The camera has not delivered yet (it is starting, or failing and
        // saying why itself): the recording waits for it, which is no error.
        RS_LOG_AT(retry ? orvlog::Debug : orvlog::Warning)
            << "Stream type still unknown! Perhaps video stream not started!";
        RS_LOG_AT(retry ? orvlog::Debug : orvlog::Info) << "Failed to start archive recording";
        return false;
    }
    return reader.Run(at, MakeRecordConverterInfo(stream, quality, encoded, fragment, common, archiveSettings), from);
}

ArchiveRecordStream::ArchiveRecordStream(const Params& params) {
    assert(params.archive && "archive_");
    assert(params.task_processor && params.reader_manager);
    d_.reset(new Private(params));
}

ArchiveRecordStream::~ArchiveRecordStream() = default;

void ArchiveRecordStream::Start(utils::BufferOffsetMs offset, int64_t from) {
    d_->cancel.Reset();
    {
        utils::LockGuard<utils::ThreadMutex> l(d_->lock);
        d_->requested = 1;
        d_->offset = offset;
        d_->from = from;
    }
    d_->Push(&Private::NextEventStep);
}

void ArchiveRecordStream::Stop(bool now) {
    d_->cancel.Set();
    cc_stream::MediaStream* live =
        now || !d_->streams ? nullptr : d_->streams->GetVideoStream(d_->stream, d_->quality);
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

ArchiveMonitoring::StreamInfo ArchiveRecordStream::GetRecordInfo() const { return d_->reader.GetStatus(); }

const std::string& ArchiveRecordStream::GetName() const { return d_->reader.GetName(); }

}  // namespace cc_archive
