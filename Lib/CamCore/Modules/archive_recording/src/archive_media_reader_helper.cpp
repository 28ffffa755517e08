#include "archive_recording/archive_media_reader_helper.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include <cc_streams/camera_names.h>
#include <cc_streams/stream_format.h>
#include <cc_streams/stream_health.h>
#include <utils/time.h>

#include "archive_recording/record_messages.h"
#include "archive_recording/record_tail.h"

namespace cc_archive {

namespace {
const char kWriteFrameError[] = "Write frame error";
const char kSinglePictureLost[] = "a record of a single picture is not kept";
}

// The lines that a camera's recording is back, for the journal beside the
// errors that said it failed (the service keeps this logger's info lines on
// standard error).
ORV_LOG_DEFINE_NAMED_LOGGER(ccdll_recovered, "ccdll.recovered")

#define HLP_LOG(sev) REC_LOG(sev, name_)

ArchiveMediaReaderHelper::ArchiveMediaReaderHelper(const boost::shared_ptr<video_arch2::AbstractRecStore>& archive,
                                                   const utils::StreamId& stream, StreamQuality quality,
                                                   int32_t qualityIndex, int32_t qualityCount,
                                                   cc_stream::MediaReaderManager& readers)
    : cc_stream::MediaReaderHelper(readers),
      archive_(archive),
      stream_(stream),
      qualityIndex_(qualityIndex),
      qualityCount_(qualityCount) {
    assert(archive_ && "archive_");
    name_ = "ArchiveReader" + cc_stream::FormatStreamKey(stream, quality, false);
}

ArchiveMediaReaderHelper::~ArchiveMediaReaderHelper() { StopAndWait(); }

std::string ArchiveMediaReaderHelper::CameraText() const {
    const std::string name = cameraName_ ? cameraName_() : std::string();
    return name.empty() ? cc_stream::CameraText(stream_) : cc_stream::NamedCamera(name);
}

bool ArchiveMediaReaderHelper::Run(utils::BufferOffsetMs offset, const cc_stream::ConverterInfo& info, int64_t from) {
    std::lock_guard<std::mutex> task(taskLock_);
    {
        utils::LockGuard<utils::ThreadMutex> l(statusLock_);
        writtenSinceRun_ = 0;
        writeFailing_ = false;
        runSince_ = utils::GetLocalTimeInMs();
    }
    {
        std::lock_guard<std::mutex> l(markerLock_);
        endPending_ = false;  // a marker of the last run ends nothing of this one
        recordEnd_ = boost::none;
    }
    {
        std::lock_guard<std::mutex> l(drainLock_);
        newestTaken_ = boost::none;
    }
    writeUntil_ = std::numeric_limits<int64_t>::max();
    // Frames carry the local time: the point moves from the monotonic clock.
    const Reader::TimeFilter where =
        from >= 0 ? Reader::TimeFilter(utils::BufferFrameTimeOrEarlier(
                        from + (utils::GetLocalTimeInMs() - utils::GetMonotonicTimeInMs())))
                  : Reader::TimeFilter(offset);
    return cc_stream::MediaReaderHelper::Run(where, info, false);
}

void ArchiveMediaReaderHelper::StopAndWait() {
    HLP_LOG(Debug) << "Stop recording";
    Cancel();
    {
        std::lock_guard<std::mutex> task(taskLock_);
        WaitForFinished();
    }
    countBefore_.clear();  // a count its run did not come to is no later run's
    FinishFragment();
    LoseCarried();  // no frame came to open the fragment it was to go on in
}

bool ArchiveMediaReaderHelper::StopAfter(int64_t until, const std::function<bool(int64_t end)>& resumed) {
    {
        std::lock_guard<std::mutex> l(markerLock_);
        if (recordEnd_) until = *recordEnd_;
    }
    const int64_t deadline = utils::GetMonotonicTimeInMs() + kDrainLimitMs;
    // Empty, with its storage set: GCC otherwise may take the comparison
    // below for a read of an unset value (-Wmaybe-uninitialized).
    boost::optional<int64_t> seen = boost::make_optional(false, int64_t());
    int64_t progress = utils::GetMonotonicTimeInMs();
    while (IsReaderRunning()) {
        if (resumed(until)) return false;
        std::unique_lock<std::mutex> l(drainLock_);
        if (newestTaken_ && *newestTaken_ > until) break;
        const int64_t now = utils::GetMonotonicTimeInMs();
        if (newestTaken_ != seen) {
            seen = newestTaken_;
            progress = now;
        }
        if (now >= deadline || now - progress >= kDrainIdleMs) {
            HLP_LOG(Debug) << "StopAfter: the record ends at frame time " << (seen ? *seen : 0)
                           << ", short of its end at " << until;
            break;
        }
        drained_.wait_for(l, std::chrono::milliseconds(50));
    }
    writeUntil_ = until;
    StopAndWait();
    return true;
}

void ArchiveMediaReaderHelper::FinishFragment() {
    WriteBatch();
    HLP_LOG(Debug) << "FinishFragment" << ": begin";
    if (frameCount_ != 0) {
        if (lastWritten_) ApplyEndMarker(*lastWritten_);
        lastWritten_ = boost::none;
        boost::shared_ptr<video_arch2::AbstractOutputStream> last;
        {
            std::lock_guard<std::mutex> l(outputLock_);
            last.swap(output_);
        }
        // Where its records end, as the archive will commit them.
        if (last) NoteKeptEnd(*last);
        // What its end keeps. Without an end that cuts, the pictures written
        // and not kept are a record's loss: a record of a single picture.
        const bool lost = last && CountKept(*last) && !endAsked_ && writtenVideo_ > keptCounted_;
        // Only the one picture the archive does not keep goes on in the next
        // fragment; then it is not lost with this one.
        carried_ = carried_ && lost && writtenVideo_ - keptCounted_ == 1;
        if (lost && !carried_ && dropped_)
            dropped_(uint64_t(writtenVideo_ - keptCounted_), kSinglePictureLost);
        if (!carried_) firstPicture_.reset();
        last.reset();  // ends the fragment, outside the lock
        frameCount_ = 0;
        HLP_LOG(Debug) << "FinishFragment" << ": end";
    } else if (closedSilent_) {
        HLP_LOG(Debug) << "FinishFragment" << ": the record closed when the camera went silent";
    } else {
        HLP_LOG(Debug) << "FinishFragment" << ": empty record";
    }
}

bool ArchiveMediaReaderHelper::CountKept(const video_arch2::AbstractOutputStream& out) {
    const int64_t kept = out.KeptVideoFrames();
    if (kept < 0) return false;
    const int64_t change = kept - keptCounted_;
    keptCounted_ = kept;
    if (change != 0 && recorded_) recorded_(change);
    return true;
}

void ArchiveMediaReaderHelper::OnIdle() {
    if (frameCount_ == 0 || !output_ || !lastWritten_ || lastArrival_ == 0) return;
    const int64_t quiet = utils::GetMonotonicTimeInMs() - lastArrival_;
    const int64_t interval = interval_ ? interval_() : 0;
    const int64_t window = cc_stream::OnlineWindowMs(interval);
    if (quiet <= window) return;
    // A frame that comes later than its window and the most a late frame is
    // stamped before its arrival (2 s) begins a new record anyway; the status
    // says the record writes nothing from kQuietMs on. Before the camera's
    // interval is measured (a camera of few pictures has sent one), its next
    // picture may still go on in the record: only the stream's restart ends it.
    const int64_t silent = interval <= 0 ? cc_stream::SilentMs(0)
                                         : std::min(cc_stream::SilentMs(interval), std::max(kQuietMs, window + 2000));
    // Had frames gone on, the fragment would end by this frame time.
    const int64_t endsBy = output_->FragmentEndsBy();
    const bool longest = endsBy >= 0 && *lastWritten_ + quiet >= endsBy;
    if (!longest && quiet < silent) return;
    HLP_LOG(Info) << "The camera sent nothing for " << quiet / 100 / 10.0 << " s: its record closes at frame time "
                  << *lastWritten_ << (longest ? " (the fragment's longest)" : "");
    FinishFragment();
    closedSilent_ = true;
}

boost::shared_ptr<video_arch2::AbstractOutputStream> ArchiveMediaReaderHelper::GetOutput() const {
    std::lock_guard<std::mutex> l(outputLock_);
    return output_;
}

bool ArchiveMediaReaderHelper::SetFragmentEndMarker(bool set, const CamCore::CommonArchiveSettings& settings,
                                                    int64_t endTime) {
    HLP_LOG(Trace) << "SetFragmentEndMarker" << ": " << (set ? "set" : "reset");
    const boost::shared_ptr<video_arch2::AbstractOutputStream> out = GetOutput();
    if (out) {
        std::lock_guard<std::mutex> l(markerLock_);
        if (set && endTime >= 0) {
            endTime_ = endTime;
            endDelay_ = FragmentEndMarkerDelayMs(settings);
            endPending_ = true;
            recordEnd_ = endTime;
            return true;
        }
        endPending_ = false;
        recordEnd_ = boost::none;
        if (set) endAsked_ = true;
        const unsigned marker = set ? FragmentEndMarkerDelayMs(settings) : std::numeric_limits<unsigned>::max();
        if (out->SetFragmentEnd(marker) == 0) return true;
    } else if (closedSilent_) {
        HLP_LOG(Debug) << "SetFragmentEndMarker" << ": the record already closed when the camera went silent";
        return true;
    }
    HLP_LOG(Error) << "SetFragmentEndMarker" << ": critical error";
    return false;
}

void ArchiveMediaReaderHelper::ApplyEndMarker(int64_t reached) {
    if (!endPending_.load(std::memory_order_acquire) || !output_) return;
    std::lock_guard<std::mutex> l(markerLock_);
    if (!endPending_ || reached <= endTime_) return;
    endPending_ = false;
    endAsked_ = true;
    HLP_LOG(Debug) << "SetFragmentEndMarker" << ": the record ends at frame time " << endTime_;
    if (output_->SetFragmentEndAt(endDelay_, endTime_) != 0)
        HLP_LOG(Error) << "SetFragmentEndMarker" << ": critical error";
}

bool ArchiveMediaReaderHelper::IsReaderRunning() const {
    std::lock_guard<std::mutex> task(taskLock_);
    return IsRunning();
}

ArchiveMonitoring::StreamInfo ArchiveMediaReaderHelper::GetStatus() const {
    const bool running = IsReaderRunning();
    const int64_t quietAfter = std::max(kQuietMs, cc_stream::OnlineWindowMs(interval_ ? interval_() : 0));
    ArchiveMonitoring::StreamInfo info;
    utils::LockGuard<utils::ThreadMutex> l(statusLock_);
    info.recording = running && !writeFailing_;
    info.lastWriteTime = lastFrameTime_;
    info.lastRecordedFrame = lastRecordedFrame_;
    info.lastErrorTime = lastErrorTime_;
    info.lastError = lastError_;
    // An error that frames were written after is over: a record that writes
    // says nothing of a start that failed before it.
    if (!writeFailing_ && lastFrameTime_ != 0 && lastFrameTime_ >= lastErrorTime_) {
        info.lastError.clear();
        info.lastErrorTime = 0;
    }
    // A run that has written nothing for a while records nothing, whatever
    // runs: the camera gives no picture it can keep.
    const int64_t now = utils::GetLocalTimeInMs();
    const int64_t quiet = now - std::max(lastFrameTime_, runSince_);
    if (info.recording && quiet > quietAfter) {
        info.recording = false;
        info.lastErrorTime = now;
        info.lastError = "nothing was written for " + std::to_string(quiet / 1000) + " s";
    }
    return info;
}

void ArchiveMediaReaderHelper::SetError(const std::string& text) {
    utils::LockGuard<utils::ThreadMutex> l(statusLock_);
    lastErrorTime_ = utils::GetLocalTimeInMs();
    lastError_ = text;
}

uint64_t ArchiveMediaReaderHelper::GetWrittenSinceRun() const {
    utils::LockGuard<utils::ThreadMutex> l(statusLock_);
    return writtenSinceRun_;
}

bool ArchiveMediaReaderHelper::ContinueAfterParamsChanged(const cc_stream::EncodedStream::Meta& metadata) {
    // A record of sound alone reads no picture: once the camera's pictures
    // begin (its picture source answered after its sound), the run ends and
    // its owner starts one of pictures and sound at once.
    if (ReadsSoundAlone() && metadata.video.codec != -1) {
        HLP_LOG(Info) << "The camera's pictures begin: the record of its sound alone ends";
        picturesBegan_ = true;
        return false;
    }
    HLP_LOG(Debug) << "Params changed, close fragment";
    // A fragment of a single picture is not kept: when the pictures stay as
    // they were (the camera's sound began, from a source of its own that
    // answered after its first picture), that picture begins the next one.
    const bool fits = metadata.video.codec == videoCodec_ && uint32_t(metadata.video.width) == width_ &&
                      uint32_t(metadata.video.height) == height_;
    if (!fits) LoseCarried();
    carried_ = fits && firstPicture_;
    HLP_LOG(Debug) << "New video params: codec=" << metadata.video.codec << ", size=" << metadata.video.width << "x"
                   << metadata.video.height;
    HLP_LOG(Debug) << "New audio params: codec=" << metadata.audio.codec
                   << ", format=" << metadata.audio.sampleFormat << ", rate=" << metadata.audio.sampleRate
                   << ", channels=" << metadata.audio.channels;
    videoCodec_ = metadata.video.codec;
    width_ = static_cast<uint32_t>(metadata.video.width);
    height_ = static_cast<uint32_t>(metadata.video.height);
    audioCodec_ = metadata.audio.codec;
    audioRate_ = static_cast<int32_t>(metadata.audio.sampleRate);
    audioChannels_ = static_cast<int32_t>(metadata.audio.channels);
    FinishFragment();
    return true;
}

bool ArchiveMediaReaderHelper::CheckFrame(const cc_stream::EncodedStream::Meta& metadata) {
    if (metadata.data.frameTime > writeUntil_.load()) return false;
    frameMeta_ = metadata;
    return true;
}

bool ArchiveMediaReaderHelper::PackFrame(const cc_stream::EncodedStream::Packet& packet) {
    // Written from the stream's buffer: the frame's block keeps the bytes
    // until its batch is written.
    frameData_ = packet.data.data;
    frameSize_ = static_cast<uint32_t>(packet.data.size);
    frameBlock_ = packet.block;
    return true;
}

void ArchiveMediaReaderHelper::OnFramesLost(const cc_stream::EncodedStream::Meta& last,
                                            const cc_stream::EncodedStream::Meta& resumed, uint64_t skipped) {
    // A record of sound alone reads no picture: those it passed over are
    // the next run's (the camera's pictures began and emptied the buffer).
    if (skipped == 0 || ReadsSoundAlone()) {
        // The stream's buffer began anew (its picture changed) after the
        // last frame written: nothing is missing.
        HLP_LOG(Debug) << "OnFramesLost: the stream's buffer began anew, the record goes on at frame time "
                       << resumed.data.frameTime;
        return;
    }
    uint64_t held = 0;
    const bool counted = skipped != cc_stream::ReaderLoop::kUnknownSkipped;
    if (lostLog_.Allow(&held))
        HLP_LOG(Error) << "Frames lost: " << (counted ? std::to_string(skipped) + " frames" : std::string("frames"))
                       << " left the stream's buffer before the record took them (the writer was "
                       << utils::GetMonotonicTimeInMs() - last.data.writeTime
                       << " ms behind it, or a new picture emptied it), the record skips from frame time "
                       << last.data.frameTime << " to " << resumed.data.frameTime << utils::LogRepeats(held);
    if (dropped_)
        dropped_(counted ? skipped : 1, "they left the stream's buffer before the record took them");
}

void ArchiveMediaReaderHelper::OnFirstFrame(uint64_t videoFramesBefore) {
    // A record of sound alone hands over no picture: the count waits for
    // the run of pictures that follows it.
    if (countBefore_.empty() || ReadsSoundAlone()) return;
    const std::string why = std::move(countBefore_);
    countBefore_.clear();
    if (videoFramesBefore == 0) return;
    HLP_LOG(Warning) << "The record begins after " << videoFramesBefore << " pictures of the camera: " << why;
    if (dropped_) dropped_(videoFramesBefore, why);
}

bool ArchiveMediaReaderHelper::SendFrame() {
    const Taken taken = TakeFrame();
    if (taken == Taken::kBatched) return true;
    // Told now, after the frames before it.
    WriteBatch();
    NoteSent(taken == Taken::kNotStored);
    return taken == Taken::kNotStored;
}

void ArchiveMediaReaderHelper::NoteSent(bool ok) {
    utils::LockGuard<utils::ThreadMutex> l(statusLock_);
    const int64_t now = utils::GetLocalTimeInMs();
    if (ok && !writeFailing_) {
        lastFrameTime_ = now;
    } else {
        lastErrorTime_ = now;
        const std::string fault = archive_ ? archive_->WriteFault() : std::string();
        lastError_ = fault.empty() ? std::string(kWriteFrameError) : fault;
    }
}

ArchiveMediaReaderHelper::Taken ArchiveMediaReaderHelper::TakeFrame() {
    if (frameCount_ == 0) {
        boost::shared_ptr<video_arch2::AbstractOutputStream> out;
        if (boost::shared_ptr<video_arch2::AbstractRecStoreWriter> writer = archive_->GetWriter()) {
            const video_arch2::CodecInfo codec(static_cast<int32_t>(width_), static_cast<int32_t>(height_), 0,
                                               videoCodec_, audioCodec_, audioRate_, audioChannels_, qualityCount_);
            out = writer->CreateFragment(stream_.AsInt(), qualityIndex_, codec);
        }
        if (!out) {
            HLP_LOG(Error) << "Create fragment error!";
            return Taken::kFailed;
        }
        {
            std::lock_guard<std::mutex> l(outputLock_);
            output_ = out;
        }
        frameCount_ = 1;
        keptCounted_ = 0;
        writtenVideo_ = 0;
        endAsked_ = false;
        closedSilent_ = false;
        if (carried_) {
            carried_ = false;
            ++frameCount_;
            batch_.push_back(firstPicture_->frame);
            batchBlocks_.push_back(firstPicture_->block);
            batchBytes_ += firstPicture_->frame.dataSize;
            HLP_LOG(Debug) << "The picture at frame time " << firstPicture_->frame.time
                           << " goes on in the new fragment";
        }
    }
    const auto& meta = frameMeta_.data;
    video_arch2::ArchiveFrameId id;
    bool key = false;
    if (meta.type == utils::MediaCircularBuffer::MetaData::kAudio) {
        id = video_arch2::kAudioFrameId;
        // Sound is where a record without pictures begins and is played from.
        key = videoCodec_ == -1;
    } else if (meta.type == utils::MediaCircularBuffer::MetaData::kVideo) {
        id = video_arch2::kVideoFrameId;
        key = meta.key;
    } else {
        return Taken::kNotStored;  // neither video nor audio
    }
    // A marker's cut falls among the frames written: those taken before
    // this one are written first.
    if (endPending_.load(std::memory_order_acquire)) WriteBatch();
    ApplyEndMarker(meta.frameTime);
    lastArrival_ = meta.writeTime;
    {
        std::lock_guard<std::mutex> l(drainLock_);
        newestTaken_ = meta.frameTime;
    }
    drained_.notify_all();
    video_arch2::ArchiveFrame frame(frameData_, frameSize_, id,
                                    meta.frameTime, key);
    if (id == video_arch2::kVideoFrameId) {
        frame.composition = meta.composition;
        frame.maxStepMs = cc_stream::OnlineWindowMs(interval_ ? interval_() : 0);
    }
    ++frameCount_;
    batch_.push_back(frame);
    batchBlocks_.push_back(std::move(frameBlock_));
    frameBlock_.reset();
    batchBytes_ += frameSize_;
    // Bytes that no block keeps are valid only until SendFrame returns.
    if (!batchBlocks_.back() || batch_.size() >= kBatchFrames || batchBytes_ >= kBatchBytes) WriteBatch();
    return Taken::kBatched;
}

void ArchiveMediaReaderHelper::LoseCarried() {
    if (!carried_) return;
    carried_ = false;
    firstPicture_.reset();
    if (dropped_) dropped_(1, kSinglePictureLost);
}

void ArchiveMediaReaderHelper::KeepFirstPicture(const video_arch2::ArchiveFrame& frame,
                                                const utils::FrameBlock& block) {
    if (writtenVideo_ != 1) {
        firstPicture_.reset();
        return;
    }
    Picture kept{frame, block};
    if (!kept.block) {
        // Bytes of the stream's buffer: only valid until the batch is written.
        boost::shared_ptr<unsigned char[]> copy(new unsigned char[frame.dataSize]);
        std::memcpy(copy.get(), frame.data, frame.dataSize);
        kept.block = copy;
        kept.frame.data = copy.get();
    }
    firstPicture_ = kept;
}

void ArchiveMediaReaderHelper::WriteBatch() {
    if (batch_.empty()) return;
    const size_t count = batch_.size();
    batchResults_.resize(count);
    output_->WriteBatch(batch_.data(), count, batchResults_.data(), batchSkipped_.get());
    // Any write may move what the records keep: a marker applied before
    // cuts frames back out, a failure ends the fragment.
    const bool keptSaid = CountKept(*output_);
    for (size_t i = 0; i < count; ++i) {
        const video_arch2::ArchiveFrame& frame = batch_[i];
        const video_arch2::ArchiveFrameId id = frame.id;
        const bool failed = batchResults_[i] != 0;
        if (!failed) lastWritten_ = frame.time;
        // A failed write loses the frame but not the recording; the status
        // shows it until a write succeeds again.
        if (failed) {
            uint64_t held = 0;
            const bool audio = id == video_arch2::kAudioFrameId;
            if ((audio ? audioWriteLog_ : videoWriteLog_).Allow(&held)) {
                const std::string fault = archive_->WriteFault();
                ORV_LOG(archive_recording, ::orvlog::Error)
                    << CameraText() << ": " << (audio ? "its sound is" : "its pictures are") << " not recorded: "
                    << (fault.empty() ? std::string("the archive could not write them") : fault)
                    << "; recording goes on by itself once the archive can write, and says so"
                    << utils::LogRepeats(held);
                HLP_LOG(Debug) << (audio ? "Write audio frame error!" : "Write video frame error!");
            }
            if (outSinceMs_ == 0) outSinceMs_ = utils::GetMonotonicTimeInMs();
            if (id == video_arch2::kVideoFrameId) {
                ++lostInOutage_;
                if (dropped_) dropped_(1, "the archive could not write it");
            }
        } else if (id == video_arch2::kVideoFrameId) {
            // The pictures after a lost one that the archive leaves out until
            // the next key frame are lost too.
            const uint64_t more = batchSkipped_[i] ? 1 : 0;
            if (more > 0) {
                if (outSinceMs_ != 0) lostInOutage_ += more;
                if (dropped_) dropped_(more, "a record goes on only from a key frame");
            } else if (outSinceMs_ != 0) {
                ORV_LOG(ccdll_recovered, ::orvlog::Info)
                    << CameraText() << ": recording works again after "
                    << (utils::GetMonotonicTimeInMs() - outSinceMs_) / 100 / 10.0 << " s in which " << lostInOutage_
                    << " video frames were lost (counted as dropped)";
                outSinceMs_ = 0;
                lostInOutage_ = 0;
            }
            if (more == 0 && ++writtenVideo_ <= 2) KeepFirstPicture(frame, batchBlocks_[i]);
            if (more == 0 && !keptSaid && recorded_) recorded_(1);
        }
        {
            utils::LockGuard<utils::ThreadMutex> l(statusLock_);
            writeFailing_ = failed || outSinceMs_ != 0;
            if (!failed) ++writtenSinceRun_;
            // Where the record's end now is, when the archive does not say:
            // its pictures' time, or its sound's when it has no pictures.
            if (!failed && !batchSkipped_[i] && (id == video_arch2::kVideoFrameId || videoCodec_ == -1))
                lastRecordedFrame_ = frame.time;
        }
        NoteSent(true);
    }
    NoteKeptEnd(*output_);
    batch_.clear();
    batchBlocks_.clear();  // the stream's buffer may reuse them
    batchBytes_ = 0;
}

void ArchiveMediaReaderHelper::NoteKeptEnd(const video_arch2::AbstractOutputStream& out) {
    const int64_t end = out.LastKeptFrameTime();
    if (end < 0) return;
    utils::LockGuard<utils::ThreadMutex> l(statusLock_);
    lastRecordedFrame_ = end;
}

}  // namespace cc_archive
