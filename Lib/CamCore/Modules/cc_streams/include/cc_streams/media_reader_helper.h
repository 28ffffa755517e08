// The common part of a consumer of one encoded stream (the cloud live reader,
// the HTTP live handlers, the archive writer): gets a reader for its request,
// runs the reader loop on a task of its own, applies the start rule, hands
// each frame to PackFrame and SendFrame with at most one frame in flight
// (WaitSend / WakeUpSend), and stops, waits for and restarts the task.
//
// Run, Cancel, WaitForFinished come from the consumer's thread; the four
// virtual operations run on the task, or, for a consumer that hands frames
// on without waiting, CheckFrame, PackFrame and SendFrame of the frames
// written while the task waits run on the writer's thread (one call at a
// time either way); WakeUpSend comes from the consumer's transport. A
// subclass calls Cancel and WaitForFinished in its destructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <utils/async_task.h>
#include <utils/threadsafe_queue.h>

#include "cc_streams/converter_info.h"
#include "cc_streams/media_reader.h"

namespace cc_stream {

class MediaReaderManager;

class MediaReaderHelper {
public:
    using Reader = MediaReader<EncodedStream>;

    explicit MediaReaderHelper(MediaReaderManager& manager);
    virtual ~MediaReaderHelper();
    MediaReaderHelper(const MediaReaderHelper&) = delete;
    MediaReaderHelper& operator=(const MediaReaderHelper&) = delete;

    // ms: -1 live from now (from the first key frame written after the call);
    // 0 or below: that many ms back from the newest frame; above 0: from that
    // frame time (on the cloud's clock).
    bool Run(int64_t ms, const ConverterInfo& info, bool stopAfterFirstFrame);
    bool Run(Reader::TimeFilter timeFilter, const ConverterInfo& info, bool stopAfterFirstFrame);
    // Live from the newest key frame the stream holds when it was written at
    // most ringMs ago, else from the next key frame written.
    bool RunLive(int64_t ringMs, const ConverterInfo& info);
    void Cancel();
    void WaitForFinished();
    bool IsRunning() const;
    const ConverterInfo& GetInfo() const { return info_; }

    // Waits for the transport's WakeUpSend at most the send time-out (on the
    // monotonic clock); false when cancelled or when the time ran out.
    bool WaitSend();
    bool WakeUpSend();
    static constexpr unsigned kDefaultSendTimeoutMs = 30000;
    void SetSendTimeout(unsigned ms) { sendTimeoutMs_ = ms; }

protected:
    virtual bool ContinueAfterParamsChanged(const EncodedStream::Meta& metadata) = 0;
    virtual bool CheckFrame(const EncodedStream::Meta& metadata) = 0;
    // The packet's bytes stay valid until the SendFrame that follows has
    // returned.
    virtual bool PackFrame(const EncodedStream::Packet& packet) = 0;
    virtual bool SendFrame() = 0;
    // Where the task goes on when it fell so far behind that the frames after
    // the one it handed over last have left the stream's buffer: at the newest
    // key frame (false: a viewer skips to the present), or at the oldest one
    // still held (true: a consumer that is to miss as little as it can).
    virtual bool ResumeAtOldest() const { return false; }
    // Above 0: the consumer needs no frame within milliseconds of its
    // writing; its reader is woken by key frames only, looks for the others
    // every that many ms, and at Cancel still takes what the buffer holds
    // (see MediaReader::SetBatchInterval).
    virtual unsigned BatchIntervalMs() const { return 0; }
    // On the task of a batched consumer, at each look that found no frame
    // (every BatchIntervalMs while the stream brings nothing).
    virtual void OnIdle() {}
    // On the task of a batched consumer, each time it has taken all the
    // stream's buffer holds and is about to wait: what it gathered goes on
    // now, not at its next wake.
    virtual void OnCaughtUp() {}
    // True: PackFrame and SendFrame never wait (they pack and queue), so the
    // thread that writes a frame into the stream may run them right after
    // its write while the task waits (MediaReader::LetWritersStep); the task
    // still does all else. Asked once per Run.
    virtual bool HandsOnWithoutWaiting() const { return false; }
    // On the task, once it has gone on after such a loss: the frame it handed
    // over last, the one it goes on with, and the frames of the buffer it
    // passed over (ReaderLoop's LostFn).
    virtual void OnFramesLost(const EncodedStream::Meta& last, const EncodedStream::Meta& resumed, uint64_t skipped) {
        (void)last;
        (void)resumed;
        (void)skipped;
    }
    // On the task, before the frame it hands over next: pictures of the
    // camera that the conversion it reads through left out since the last
    // frame (since its start, for the first), with the reason.
    virtual void OnPicturesLeftOut(uint64_t count, const std::string& why) {
        (void)count;
        (void)why;
    }
    // On the task, before the first frame of its run it hands over: the
    // video frames its buffer was given before that frame.
    virtual void OnFirstFrame(uint64_t videoFramesBefore) { (void)videoFramesBefore; }
    // On the task, last: its run has ended, by itself or after Cancel (also
    // when it ended by an exception).
    virtual void OnStopped() {}
    // On the task: the run reads a camera's sound alone (it had no picture
    // when the run began).
    bool ReadsSoundAlone() const { return dynamic_cast<const MediaReaderAudio*>(reader_.get()) != nullptr; }

    std::string name_;

private:
    void BackgroundReader();
    ReaderLoop::Result Update(const EncodedStream::Meta& metadata);
    ReaderLoop::Result ProcessFrame(const EncodedStream::Position& position);
    // Hands OnPicturesLeftOut what the conversion left out since it looked last.
    void ReportLeftOut();
    bool PopOpen();

    MediaReaderManager& manager_;
    std::shared_ptr<Reader> reader_;
    ConverterInfo info_;
    Reader::TimeFilter timeFilter_;
    boost::optional<int64_t> startWriteTime_;
    StreamConverterBase::LeftOut leftOutSeen_;  // the task's only
    boost::optional<int64_t> nextStart_;
    bool stopAfterFirstFrame_ = false;
    bool firstHanded_ = false;  // the task's only, once its run began
    boost::shared_ptr<utils::AsyncTaskResult> task_;
    // Set by the reading task when a send was cut short by Cancel (the viewer
    // went away or the server stops), read by the same task at its end.
    bool cancelledInSend_ = false;
    utils::tsq::ThreadsafeQueue<bool> sendQueue_{1, true, true};
    std::atomic<unsigned> sendTimeoutMs_{kDefaultSendTimeoutMs};
};

}  // namespace cc_stream
