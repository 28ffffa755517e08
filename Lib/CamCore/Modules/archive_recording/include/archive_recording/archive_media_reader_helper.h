// The consumer that carries one live stream (one camera, one quality) into an
// archive: a media reader task reads the stream from a pre-recording offset,
// opens a fragment through the archive's writer on the first frame (and again
// after every parameter change) and writes each frame to its output stream.
//
// Threads: the four reader operations and the frame writing run on the
// reader task. Run, StopAndWait and FinishFragment come from the owner's task
// thread (the record stream's), or from the thread that destroys the helper;
// StopAndWait touches the fragment only after the reader task has ended.
// SetFragmentEndMarker, GetStatus, IsReaderRunning and SetError may come from
// any thread: the output stream handle is copied under its own mutex, the
// status fields sit under the status lock.
#pragma once

#include <functional>

#include <utils/log_limit.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <cc_archive/archive_monitoring.h>
#include <cc_streams/media_reader_helper.h>
#include <utils/frame_block.h>
#include <utils/media_circular_buffer.h>
#include <utils/mutex.h>
#include <video_archive/video_arch2.h>

#include "CamCore/settings.h"

namespace cc_archive {

class ArchiveMediaReaderHelper : public cc_stream::MediaReaderHelper {
public:
    // qualityIndex (0 high, 1 medium, 2 low) is the quality argument of the
    // archive's CreateFragment; qualityCount the stream count of its codec
    // information. The archive must not be empty.
    ArchiveMediaReaderHelper(const boost::shared_ptr<video_arch2::AbstractRecStore>& archive,
                             const utils::StreamId& stream, StreamQuality quality, int32_t qualityIndex,
                             int32_t qualityCount, cc_stream::MediaReaderManager& readers);
    // Stops the reader and finishes the fragment.
    ~ArchiveMediaReaderHelper() override;

    // Starts the reader task offset ms back from the newest buffered frame;
    // false when it did not start.
    // From the key frame at or before `offset` back from the newest frame or,
    // with `from` (monotonic ms, >= 0), at or before that point.
    bool Run(utils::BufferOffsetMs offset, const cc_stream::ConverterInfo& info, int64_t from = -1);
    // The next run that hands over a picture counts the pictures its
    // buffer was given before it as lost, for `why`: its start passed over
    // them. Before Run, on the thread that starts it.
    void CountPicturesBefore(const std::string& why) { countBefore_ = why; }
    // Cancels the reader, waits for it and finishes the open fragment.
    void StopAndWait();
    // The same once the record holds every frame up to its end: the end
    // time of the last marker set, else `until` (both on the frames' clock).
    // A stop that comes while the reader still writes a backlog (a start
    // taken late reaches seconds back) ends the record there, not where the
    // writing had got to. Waits at most kDrainLimitMs, and no longer once
    // the reader has had no frame for kDrainIdleMs (the camera sends none).
    // resumed(end), asked while waiting: the record is to go on after all (a
    // new start reaches back into it); then nothing stops and false returns.
    bool StopAfter(int64_t until, const std::function<bool(int64_t end)>& resumed);
    static constexpr int64_t kDrainLimitMs = 20000;
    static constexpr int64_t kDrainIdleMs = 2000;
    // Drops the output stream, which ends the fragment in the archive.
    void FinishFragment();
    // Set: the archive cuts the fragment at its last frame unless frames go
    // on for the marker's delay (FragmentEndMarkerDelayMs); reset: clears
    // that marker. False (logged) without an open fragment or when the
    // archive refuses.
    // endTime (on the frames' clock; negative: none) is when the record
    // ends, however late the marker comes: the cut falls at the last frame
    // at or before it, whether later frames were written before the marker
    // or not. The reader task applies it between frames (or when the
    // fragment ends), so the answer then only says the marker was taken.
    bool SetFragmentEndMarker(bool set, const CamCore::CommonArchiveSettings& settings, int64_t endTime = -1);

    // The reader task runs (not yet ended by itself or by a stop).
    bool IsReaderRunning() const;
    // recording is true while the reader runs, its last write succeeded and
    // it wrote a frame within kQuietMs, or within the camera's online window
    // when that is longer (a camera of few pictures, stream_health.h); else
    // lastError says how long not.
    ArchiveMonitoring::StreamInfo GetStatus() const;
    static constexpr int64_t kQuietMs = 5000;
    // Records an error of the owner (a failed start) with the time now.
    void SetError(const std::string& text);
    // Frames written since the last Run.
    uint64_t GetWrittenSinceRun() const;
    // The last run recorded a camera's sound alone and ended by itself
    // because the camera's pictures began (read once, after the run ended).
    bool TakePicturesBegan() { return picturesBegan_.exchange(false); }

    const std::string& GetName() const { return name_; }

    // Where frames the record loses are counted (the live stream's dropped
    // frames). Set before the first Run.
    void SetDroppedCounter(std::function<void(uint64_t count, const std::string& why)> counter) {
        dropped_ = std::move(counter);
    }
    // Where the video frames the records keep are counted (the live stream's
    // recorded frames), as changes: a frame counts once written, and counts
    // no more when an end cuts it back out of the record (the frames a
    // record took past its end before the end was known, and from then on
    // until the stop, counted only if the record goes on after all). Set
    // before the first Run.
    void SetRecordedCounter(std::function<void(int64_t change)> counter) { recorded_ = std::move(counter); }
    // The camera's picture interval as its stream measured it up to the
    // frame the reader took (0: not yet): a record goes on across a step of
    // up to the camera's online window, and is quiet only after it. Called
    // on the reader task and by GetStatus. Set before the first Run.
    void SetPictureInterval(std::function<int64_t()> interval) { interval_ = std::move(interval); }
    // The name the user gave the camera, for the lines that say its
    // recording failed or works again (empty: the name the core noted for
    // the camera, or its number). Called on the reader task. Set before the
    // first Run.
    void SetCameraName(std::function<std::string()> name) { cameraName_ = std::move(name); }
    // Called on the reader task as each run ends, by itself or by a stop;
    // null: nothing. Set while no run can end (before Run or after StopAndWait).
    void SetOnEnded(std::function<void()> onEnded) { onEnded_ = std::move(onEnded); }

protected:
    // 'camera "<name>"', for the lines an administrator reads.
    std::string CameraText() const;
    bool ContinueAfterParamsChanged(const cc_stream::EncodedStream::Meta& metadata) override;
    bool CheckFrame(const cc_stream::EncodedStream::Meta& metadata) override;
    bool PackFrame(const cc_stream::EncodedStream::Packet& packet) override;
    bool SendFrame() override;
    // The record misses as little as it can: a reader left behind by the
    // stream's buffer goes on at the oldest key frame held, and the gap is
    // logged.
    bool ResumeAtOldest() const override { return true; }
    // The record's writes are made durable once a second: the reader wakes
    // at key frames and every kBatchMs, and takes all that came meanwhile in
    // one pass, instead of waking for each frame.
    unsigned BatchIntervalMs() const override { return kBatchMs; }
    static constexpr unsigned kBatchMs = 250;
    // The frames of a pass go to the archive together (holding their blocks
    // of the stream's buffer meanwhile), once the pass has taken all the
    // buffer holds, or kBatchFrames or kBatchBytes of them, whichever comes
    // first; before anything else looks at the record (a marker's cut, the
    // fragment's end, the run's end).
    void OnCaughtUp() override { WriteBatch(); }
    static constexpr size_t kBatchFrames = 64;
    static constexpr uint64_t kBatchBytes = 16u << 20;
    // A loss of frames (not the buffer emptied for a new session after the
    // last frame written) is logged, a line a minute, and counted.
    void OnFramesLost(const cc_stream::EncodedStream::Meta& last, const cc_stream::EncodedStream::Meta& resumed,
                      uint64_t skipped) override;
    void OnFirstFrame(uint64_t videoFramesBefore) override;
    // A camera that went away leaves no record open: once nothing has come
    // for longer than its online window, the fragment closes (and is listed)
    // after kQuietMs (or that window and 2 s, at most SilentMs; SilentMs
    // while the camera's interval is not measured) or once it
    // has reached the longest a fragment lasts, whichever comes first;
    // frames that come later open a new one.
    void OnIdle() override;
    void OnStopped() override {
        WriteBatch();
        if (onEnded_) onEnded_();
    }

private:
    enum class Taken { kFailed, kBatched, kNotStored };
    // Opens the output at the first frame and adds the frame to the batch.
    Taken TakeFrame();
    // Writes the batch and counts each frame's result, in their order.
    void WriteBatch();
    // Keeps the open fragment's picture while it is its only one (the
    // frame just written, writtenVideo_ counting it), else lets it go.
    void KeepFirstPicture(const video_arch2::ArchiveFrame& frame, const utils::FrameBlock& block);
    // A picture that was to go on in the next fragment and cannot is lost.
    void LoseCarried();
    // The status after a frame's write (or a frame not stored: ok).
    void NoteSent(bool ok);
    // Sets a pending end marker on the output once a frame past its end
    // time was written or is about to be (reached is that frame's time).
    // Reader task only.
    void ApplyEndMarker(int64_t reached);
    boost::shared_ptr<video_arch2::AbstractOutputStream> GetOutput() const;
    // Takes where the archive says the stream's records end now, when it
    // says (GetStatus' lastRecordedFrame). On the writing thread.
    void NoteKeptEnd(const video_arch2::AbstractOutputStream& out);
    // Counts what the output's records keep now against what was counted;
    // false when the output does not say (then each picture written counts).
    bool CountKept(const video_arch2::AbstractOutputStream& out);

    std::function<void()> onEnded_;
    std::atomic<bool> picturesBegan_{false};
    const boost::shared_ptr<video_arch2::AbstractRecStore> archive_;
    boost::shared_ptr<video_arch2::AbstractOutputStream> output_;  // written under outputLock_
    mutable std::mutex outputLock_;
    std::function<void(uint64_t, const std::string&)> dropped_;
    std::string countBefore_;  // see CountPicturesBefore; the task takes it
    std::function<void(int64_t)> recorded_;
    std::function<int64_t()> interval_;
    std::function<std::string()> cameraName_;
    utils::LogLimit lostLog_, videoWriteLog_, audioWriteLog_;  // a line a minute each
    const utils::StreamId stream_;
    const int32_t qualityIndex_;
    const int32_t qualityCount_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    int32_t videoCodec_ = 0;
    int32_t audioCodec_ = -1;
    int32_t audioRate_ = 0;
    int32_t audioChannels_ = 0;
    uint32_t frameCount_ = 0;
    int64_t keptCounted_ = 0;  // what recorded_ got of the open output's kept frames
    int64_t writtenVideo_ = 0;  // the open output's pictures written and not skipped
    std::atomic<bool> endAsked_{false};  // the open output was told where its record ends
    cc_stream::EncodedStream::Meta frameMeta_;
    // The frame PackFrame was given, in the stream's buffer (reader task only).
    const uint8_t* frameData_ = nullptr;
    uint32_t frameSize_ = 0;
    utils::FrameBlock frameBlock_;
    // The frames taken and not yet written, the blocks that hold their
    // bytes, and what their write came to (reader task only).
    std::vector<video_arch2::ArchiveFrame> batch_;
    std::vector<utils::FrameBlock> batchBlocks_;
    uint64_t batchBytes_ = 0;
    std::vector<video_arch2::Error> batchResults_;
    std::unique_ptr<bool[]> batchSkipped_{new bool[kBatchFrames]};
    // The open fragment's picture while it is its only one, and whether it
    // goes on in the next fragment (reader task only).
    struct Picture {
        video_arch2::ArchiveFrame frame;
        utils::FrameBlock block;  // holds the frame's bytes
    };
    boost::optional<Picture> firstPicture_;
    bool carried_ = false;
    // The time of the newest frame the open fragment got (reader task only).
    boost::optional<int64_t> lastWritten_;
    // When (monotonic ms) the newest frame taken reached the stream, and
    // whether the fragment was closed for the camera's silence (set on the
    // reader task, read by markers from any thread).
    int64_t lastArrival_ = 0;
    std::atomic<bool> closedSilent_{false};
    // Reader task only: since when (monotonic ms, 0: not) writes fail or
    // wait for a key frame after a failed one, and the video frames lost since.
    int64_t outSinceMs_ = 0;
    uint64_t lostInOutage_ = 0;

    // A set marker with an end time waits here for the reader task; a
    // reset takes it back. The lock also orders the calls to the output.
    std::mutex markerLock_;
    std::atomic<bool> endPending_{false};
    int64_t endTime_ = 0;
    unsigned endDelay_ = 0;
    boost::optional<int64_t> recordEnd_;  // the end time of the marker set, under markerLock_

    // The time of the newest frame the reader task took, for StopAfter.
    std::mutex drainLock_;
    std::condition_variable drained_;
    boost::optional<int64_t> newestTaken_;
    // After StopAfter's end, the frames the stop still drains from the
    // buffer are not written past it (frames' clock).
    std::atomic<int64_t> writeUntil_{std::numeric_limits<int64_t>::max()};

    // Serialises Run and the wait for the task's end with IsRunning queries
    // from other threads (the base keeps its task handle unguarded).
    mutable std::mutex taskLock_;

    mutable utils::ThreadMutex statusLock_;
    int64_t lastFrameTime_ = 0;
    int64_t lastRecordedFrame_ = 0;  // frames' clock, see StreamInfo::lastRecordedFrame
    int64_t runSince_ = 0;  // when the last Run started (local ms)
    int64_t lastErrorTime_ = 0;
    std::string lastError_;
    bool writeFailing_ = false;
    uint64_t writtenSinceRun_ = 0;
};

}  // namespace cc_archive
