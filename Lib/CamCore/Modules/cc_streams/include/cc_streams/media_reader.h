// Readers of live media: MediaReader<T> moves a caller-owned position over one
// stream buffer, waiting on the buffer's new-frame signal with growing
// time-outs; ReaderLoop drives a reader and hands each frame to a consumer's
// callbacks (parameters first, then frames). The concrete readers of encoded
// buffers: video (starts on a key frame), audio, and union (both, in buffer
// order, starting on a key frame).
//
// A reader and its position belong to the consumer's thread; Cancel may come
// from any thread and ends a wait at once. A reader whose decoder or
// converter failed ends as if cancelled, and its loop reports an error.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/variant.hpp>

#include <utils/log_limit.h>
#include <utils/media_circular_buffer.h>

#include "cc_streams/encoded_stream.h"
#include "cc_streams/media_stream.h"
#include "cc_streams/stream_common.h"
#include "cc_streams/stream_dispatcher.h"

namespace cc_stream {

// The debug line of a wait that timed out.
void PrintNoFrameLog(MediaStream* stream, const std::string& readerName);

// The warning line of a reader whose stream was removed under it.
void PrintStreamGoneLog(const std::string& readerName);

// The wait steps of a reader with nothing new, in seconds (the last repeats).
unsigned ReaderWaitSeconds(unsigned attempt);

template <class T>
class MediaReader : public StreamDispatcherClient {
public:
    using InnerStream = T;
    using Position = typename T::Position;
    using MetaData = typename T::Meta;
    using TimeFilter = boost::variant<utils::BufferOffsetMs, utils::BufferFrameTime, utils::BufferFrameTimeOrEarlier>;

    MediaReader(const boost::shared_ptr<MediaStreamClient>& client, std::shared_ptr<StreamDispatcher> dispatcher)
        : StreamDispatcherClient(std::move(dispatcher)), client_(client) {}

    void OnCancelled() override { cancelled_.exchange(true); }
    bool IsCancelled() const { return cancelled_.load(); }
    // The reader ended because a decoder or converter it reads through failed.
    bool IsFailed() const { return failed_.load(); }

    virtual MoveResult UpdatePosition(Position& position, TimeFilter filter) = 0;
    virtual MoveResult NextPosition(Position& position) = 0;
    // True when a worker the reader holds has failed (see StreamConverterBase).
    virtual bool HasFailedWorker() const { return false; }
    // Pictures the video workers the reader reads through left out (see
    // StreamConverterBase::GetLeftOut).
    virtual StreamConverterBase::LeftOut VideoLeftOut() const { return {}; }
    // The buffers the reader reads from (one, or video and audio of a muxed reader).
    virtual std::vector<std::shared_ptr<T>> Buffers() const { return {}; }

    MoveResult TryNext(Position& position) { return Ended() ? NoFrame : NextPosition(position); }
    MoveResult Update(Position& position, TimeFilter filter) {
        return Ended() ? NoFrame : UpdatePosition(position, filter);
    }

    // Waits while the buffer has nothing new; NoFrame once cancelled or ended
    // (a draining reader first hands over what the buffer still holds).
    // While the writers take the reader's turn (ReaderLoop with
    // LetWritersStep), it waits parked and returns what a step handed back.
    MoveResult Next(Position& position) {
        if (Ended()) return Drain(position);
        for (;;) {
            MoveResult r = NextPosition(position);
            if (r != NoFrame) return r;
            if (caughtUp_) caughtUp_();
            if (Turn()) return WaitParked(position);
            SubscribeOnNewFrame();
            if (Ended()) return Drain(position);
            // A frame written between the look and the subscription sent its
            // signal to nobody: look once more before sleeping.
            r = NextPosition(position);
            if (r != NoFrame) return r;
            for (unsigned i = 0;; ++i) {
                const unsigned step = ReaderWaitSeconds(i) * 1000;
                if (batchMs_ == 0) {
                    if (WaitFor(step)) {
                        if (Ended()) return Drain(position);
                        break;
                    }
                } else {
                    // Woken by key frames only: between them, looks once
                    // every batchMs_ and takes all that came meanwhile.
                    bool rung = false;
                    for (unsigned waited = 0; waited < step && !rung; waited += batchMs_) {
                        rung = WaitFor(std::min(batchMs_, step - waited));
                        if (Ended()) return Drain(position);
                        if (rung) break;
                        r = NextPosition(position);
                        if (r != NoFrame) return r;
                        if (idle_) idle_();
                    }
                    if (rung) break;
                }
                PrintNoFrameLog(client_ ? client_->GetMediaStream() : nullptr, ReaderClassName());
                if (Ended()) return Drain(position);
            }
        }
    }

    // A consumer that needs no frame within milliseconds of its writing (a
    // recorder, whose writes are made durable once a second) is woken by key
    // frames only and otherwise looks every ms: one wake-up for several
    // frames. On the consumer's thread, before the reader's first wait.
    void SetBatchInterval(unsigned ms) {
        if (ms != 0 && batchMs_ == 0) WakeOnlyOnKeyFrames();
        if (ms != 0) batchMs_ = ms;
    }
    unsigned GetBatchInterval() const { return batchMs_; }
    // After Cancel, a draining reader still hands over, without waiting, the
    // frames its buffer holds past its position, and then ends: a recorder
    // that looks at its own pace loses nothing at its stop.
    void SetDrainOnCancel(bool drain) { drain_ = drain; }
    // Cancelled, and still handing over what the buffer holds.
    bool IsDraining() const { return drain_ && !drained_ && !failed_.load(); }

    virtual std::string ReaderClassName() const = 0;
    // The client the reader was made with (may be empty).
    const boost::shared_ptr<MediaStreamClient>& GetClient() const { return client_; }

    // The consumer only packs and queues what it is handed, never waits: the
    // loop lets the writers of the reader's buffers take its steps while it
    // waits, so a frame goes on from the thread that wrote it. Not for a
    // batched reader. On the reader's thread, before its loop.
    void LetWritersStep() { writersStep_ = true; }
    bool LetsWritersStep() const { return writersStep_ && batchMs_ == 0 && !drain_; }
    // From a step of the writers: what it met that the reader's thread is to
    // handle, a move result (returned by Next) or the loop's frame result.
    void HandBack(MoveResult r) {
        handed_ = kHandedMove;
        handedMove_ = r;
    }
    void HandBackResult(int loopResult) {
        handed_ = kHandedResult;
        handedResult_ = loopResult;
    }
    // The loop's frame result a step handed back, once.
    bool TakeHandedResult(int* result) {
        if (handed_ != kHandedResult) return false;
        handed_ = kNothingHanded;
        *result = handedResult_;
        return true;
    }
    // Whether the reader is to end (cancelled, its stream gone, a worker failed).
    bool Ending() { return Ended(); }
    // Waits for the buffer's next frame (a batched reader: the next key
    // frame), at most one wait step, or until the reader is to end: for a
    // position that lost its place and found nothing to go on at yet.
    void WaitForNewFrame() {
        if (caughtUp_) caughtUp_();
        if (Ended()) return;
        SubscribeOnNewFrame();
        if (batchMs_ == 0 || !idle_) {
            if (!Ended()) WaitFor(ReaderWaitSeconds(0) * 1000);
            return;
        }
        for (unsigned waited = 0, step = ReaderWaitSeconds(0) * 1000; waited < step; waited += batchMs_) {
            if (Ended() || WaitFor(std::min(batchMs_, step - waited))) return;
            idle_();
        }
    }
    // A batched reader calls idle on its thread at each look that found no
    // frame (every batch interval while nothing comes). Before the loop.
    void SetIdleCall(std::function<void()> idle) { idle_ = std::move(idle); }
    // Called on the reader's thread each time it has handed over all the
    // buffer holds and is about to wait for more. Before the loop.
    void SetCaughtUpCall(std::function<void()> caughtUp) { caughtUp_ = std::move(caughtUp); }

protected:
    boost::shared_ptr<MediaStreamClient> client_;

private:
    MoveResult WaitParked(Position& position) {
        for (unsigned i = 0;;) {
            SubscribeOnNewFrame();
            if (Ended()) return Drain(position);
            const uint64_t steps = Turn()->Steps();
            if (Turn()->Park()) return Handed(position);
            const bool rung = WaitFor(ReaderWaitSeconds(i) * 1000);
            if (Turn()->Unpark()) return Handed(position);
            if (Ended()) return Drain(position);
            const MoveResult r = NextPosition(position);
            if (r != NoFrame) return r;
            if (rung || Turn()->Steps() != steps) {
                i = 0;  // frames went by in the writers' turns
                continue;
            }
            PrintNoFrameLog(client_ ? client_->GetMediaStream() : nullptr, ReaderClassName());
            ++i;
        }
    }

    MoveResult Handed(Position& position) {
        if (std::exception_ptr e = Turn()->TakeFailure()) std::rethrow_exception(e);
        if (handed_ == kHandedMove) {
            handed_ = kNothingHanded;
            return handedMove_;
        }
        if (handed_ == kHandedResult) return NoFrame;  // the loop takes the result
        return Ended() ? Drain(position) : NextPosition(position);
    }

    MoveResult Drain(Position& position) {
        if (!IsDraining() || !cancelled_.load()) return NoFrame;
        const MoveResult r = NextPosition(position);
        if (r == Moved || r == NewSession) return r;
        drained_ = true;
        return NoFrame;
    }

    bool Ended() {
        if (cancelled_) return true;
        // The stream the client named has been removed: the reader ends as if
        // cancelled, and says so once.
        if (client_ && !client_->GetMediaStream()) {
            if (!cancelled_.exchange(true)) PrintStreamGoneLog(ReaderClassName());
            return true;
        }
        if (!HasFailedWorker()) return false;
        failed_ = true;
        cancelled_ = true;
        return true;
    }

    std::atomic<bool> cancelled_{false};
    std::atomic<bool> failed_{false};
    unsigned batchMs_ = 0;
    std::function<void()> idle_;
    std::function<void()> caughtUp_;
    bool drain_ = false;
    bool drained_ = false;
    bool writersStep_ = false;
    // What the last step handed back (written by the step's holder, read by
    // the reader's thread once the turn is its own again).
    enum { kNothingHanded, kHandedMove, kHandedResult } handed_ = kNothingHanded;
    MoveResult handedMove_ = NoFrame;
    int handedResult_ = 0;
};

inline bool AnyFailed(const std::shared_ptr<StreamConverterBase>& a, const std::shared_ptr<StreamConverterBase>& b) {
    return (a && a->IsFailed()) || (b && b->IsFailed());
}

inline StreamConverterBase::LeftOut SumLeftOut(const std::shared_ptr<StreamConverterBase>& a,
                                               const std::shared_ptr<StreamConverterBase>& b) {
    StreamConverterBase::LeftOut sum;
    for (const auto* w : {&a, &b})
        if (*w) {
            const StreamConverterBase::LeftOut l = (*w)->GetLeftOut();
            sum.surplus += l.surplus;
            sum.behind += l.behind;
        }
    return sum;
}

class MediaReaderEncoded : public MediaReader<EncodedStream> {
public:
    MediaReaderEncoded(const std::shared_ptr<EncodedStream>& stream, const boost::shared_ptr<MediaStreamClient>& client)
        : MediaReader<EncodedStream>(client, stream), stream_(stream) {}
    const std::shared_ptr<EncodedStream>& GetStream() const { return stream_; }
    std::vector<std::shared_ptr<EncodedStream>> Buffers() const override { return {stream_}; }
    // The buffer a reader of one buffer reads; empty for a reader of another kind.
    static std::shared_ptr<EncodedStream> BufferOf(const std::shared_ptr<MediaReader<EncodedStream>>& reader) {
        auto* encoded = dynamic_cast<MediaReaderEncoded*>(reader.get());
        return encoded ? encoded->GetStream() : nullptr;
    }

protected:
    std::shared_ptr<EncodedStream> stream_;
};

class MediaReaderVideo : public MediaReaderEncoded {
public:
    MediaReaderVideo(const std::shared_ptr<EncodedStream>& stream, const std::shared_ptr<StreamConverterBase>& encoder,
                     const std::shared_ptr<StreamConverterBase>& decoder,
                     const boost::shared_ptr<MediaStreamClient>& client)
        : MediaReaderEncoded(stream, client), encoder_(encoder), decoder_(decoder) {}
    MediaReaderVideo(const std::shared_ptr<EncodedStream>& stream, const boost::shared_ptr<MediaStreamClient>& client)
        : MediaReaderEncoded(stream, client) {}
    MoveResult UpdatePosition(Position& p, TimeFilter f) override { return stream_->Update(p, f, kVideoKeyFilter); }
    MoveResult NextPosition(Position& p) override { return stream_->ReadNextFrame(p, kVideoFilter); }
    std::string ReaderClassName() const override { return "cc_stream::MediaReaderVideo"; }
    bool HasFailedWorker() const override { return AnyFailed(encoder_, decoder_); }
    StreamConverterBase::LeftOut VideoLeftOut() const override { return SumLeftOut(encoder_, decoder_); }

private:
    std::shared_ptr<StreamConverterBase> encoder_;
    std::shared_ptr<StreamConverterBase> decoder_;
};

class MediaReaderAudio : public MediaReaderEncoded {
public:
    MediaReaderAudio(const std::shared_ptr<EncodedStream>& stream, const std::shared_ptr<StreamConverterBase>& encoder,
                     const std::shared_ptr<StreamConverterBase>& decoder,
                     const boost::shared_ptr<MediaStreamClient>& client)
        : MediaReaderEncoded(stream, client), encoder_(encoder), decoder_(decoder) {}
    MediaReaderAudio(const std::shared_ptr<EncodedStream>& stream, const boost::shared_ptr<MediaStreamClient>& client)
        : MediaReaderEncoded(stream, client) {}
    MoveResult UpdatePosition(Position& p, TimeFilter f) override { return stream_->Update(p, f, kAudioFilter); }
    MoveResult NextPosition(Position& p) override { return stream_->ReadNextFrame(p, kAudioFilter); }
    std::string ReaderClassName() const override { return "cc_stream::MediaReaderAudio"; }
    bool HasFailedWorker() const override { return AnyFailed(encoder_, decoder_); }

private:
    std::shared_ptr<StreamConverterBase> encoder_;
    std::shared_ptr<StreamConverterBase> decoder_;
};

class MediaReaderUnion : public MediaReaderEncoded {
public:
    using MediaReaderEncoded::MediaReaderEncoded;
    MoveResult UpdatePosition(Position& p, TimeFilter f) override { return stream_->Update(p, f, kVideoKeyFilter); }
    MoveResult NextPosition(Position& p) override {
        return stream_->ReadNextFrame(p, utils::MediaCircularBuffer::Filter());
    }
    std::string ReaderClassName() const override { return "cc_stream::MediaReaderUnion"; }
};

class ReaderLoop {
    // The frame and write times of what a position stands on.
    static const utils::MediaCircularBuffer::MetaData& FrameRecord(const EncodedStream::Meta& m) { return m.data; }
    template <class M>
    static const M& FrameRecord(const M& m) {
        return m;
    }
    // The video frames the buffer was given between the frame a position
    // stood on and the one it stands on now, that is the pictures it passed
    // over (the sound's not counted); kUnknownSkipped without numbers.
    static uint64_t VideoFramesBetween(const EncodedStream::Meta& before, uint64_t beforeNumber,
                                       const EncodedStream::Position& now) {
        const uint64_t from =
            beforeNumber + (before.data.type == utils::MediaCircularBuffer::MetaData::kVideo ? 1 : 0);
        const uint64_t to = now.VideoFrameNumber();
        return to >= from ? to - from : kUnknownSkipped;
    }
    template <class M, class P>
    static uint64_t VideoFramesBetween(const M&, uint64_t, const P&) {
        return kUnknownSkipped;
    }
    static uint64_t VideoFrameNumber(const EncodedStream::Position& p) { return p.VideoFrameNumber(); }
    template <class P>
    static uint64_t VideoFrameNumber(const P&) {
        return 0;
    }

public:
    enum Result : int32_t { Continue = 0, Error = 1, Stop = 2 };

    static Result ContinueOnNoFrame() { return Continue; }
    static Result StopOnNoFrame() { return Stop; }
    // held: the lines of the same kind held back since the last one.
    static void PrintPosition(const std::string& text, const std::string& name, int64_t frameTime, int64_t writeTime,
                              uint64_t held = 0);

    template <class R>
    using ParamsFn = std::function<Result(const typename R::MetaData&)>;
    template <class R>
    using FrameFn = std::function<Result(const typename R::Position&)>;
    using NoFrameFn = std::function<Result()>;
    template <class R>
    using MoveFn = MoveResult (R::*)(typename R::Position&);
    // A position that lost its place has been placed again: the frame it
    // stood on, the one it stands on now, and the frames it passed over
    // between them (kUnknownSkipped when the buffer cannot tell): frames
    // that left the buffer before it read them, or that a reset for a new
    // session (another picture size) took away.
    static constexpr uint64_t kUnknownSkipped = UINT64_MAX;
    template <class R>
    using LostFn = std::function<void(const typename R::MetaData& last, const typename R::MetaData& placed,
                                      uint64_t skipped)>;

    // againFilter and onLost: see RunExtended.
    template <class R>
    static bool Run(const std::string& name, const std::shared_ptr<R>& reader, const ParamsFn<R>& onParams,
                    const FrameFn<R>& onFrame, typename R::TimeFilter startFilter,
                    typename R::TimeFilter againFilter = utils::BufferOffsetMs(0), const LostFn<R>& onLost = nullptr) {
        typename R::Position position;
        return RunExtended<R>(name, reader, position, false, onParams, onFrame, &ContinueOnNoFrame, &R::Next,
                              startFilter, againFilter, onLost);
    }

    template <class R>
    static bool RunWithStartPosition(const std::string& name, const std::shared_ptr<R>& reader,
                                     typename R::Position& position, bool paramsAccepted, const ParamsFn<R>& onParams,
                                     const FrameFn<R>& onFrame, typename R::TimeFilter startFilter) {
        return RunExtended<R>(name, reader, position, paramsAccepted, onParams, onFrame, &ContinueOnNoFrame, &R::Next,
                              startFilter);
    }

    // A position that loses its place (the frames after it left the buffer)
    // is placed again with againFilter: by default at the newest frame (a
    // viewer skips to the present); a consumer that must miss as little as
    // possible passes an offset reaching past the oldest frame held.
    template <class R>
    static bool RunExtended(const std::string& name, const std::shared_ptr<R>& reader, typename R::Position& position,
                            bool paramsAccepted, const ParamsFn<R>& onParams, const FrameFn<R>& onFrame,
                            const NoFrameFn& onNoFrame, MoveResult (R::MediaReader::*move)(typename R::Position&),
                            typename R::TimeFilter startFilter,
                            typename R::TimeFilter againFilter = utils::BufferOffsetMs(0),
                            const LostFn<R>& onLost = nullptr) {
        // A reader whose writers take its steps: theirs are the frames of a
        // session whose parameters were taken; anything else (a new session,
        // a lost place, the end, a frame result but Continue) goes back to
        // this thread, which goes on below as if it had met it itself.
        struct Turn {
            R* reader = nullptr;
            ~Turn() {
                if (reader) reader->EndTurn();
            }
        } turn;
        if (reader->LetsWritersStep() &&
            reader->StartTurn([&]() -> FrameTurn::StepResult {
                if (reader->Ending()) return FrameTurn::kHandBack;
                const MoveResult r = reader->NextPosition(position);
                if (r == NoFrame) return FrameTurn::kEmpty;
                if (r != Moved || !paramsAccepted) {
                    reader->HandBack(r);
                    return FrameTurn::kHandBack;
                }
                const Result result = onFrame(position);
                if (result == Continue) return FrameTurn::kMore;
                reader->HandBackResult(result);
                return FrameTurn::kHandBack;
            }))
            turn.reader = reader.get();
        // A position with nothing to go on at waits for the next frame and
        // tries again: its line is said once a minute at most.
        utils::LogLimit lostLog;
        for (;;) {
            if (reader->IsCancelled() && !reader->IsDraining()) return !reader->IsFailed();
            MoveResult r = ((*reader).*move)(position);
            int handed = Continue;
            if (reader->TakeHandedResult(&handed)) {
                if (handed == Error) return false;
                return true;
            }
            if (r == InvalidPosition) {
                const auto before = position.GetData();
                const uint64_t beforeNumber = VideoFrameNumber(position);
                uint64_t held = 0;
                if (FrameRecord(before).writeTime > 0 && lostLog.Allow(&held))
                    PrintPosition("Invalid position", name, FrameRecord(before).frameTime, FrameRecord(before).writeTime,
                                  held);
                r = reader->Update(position, startFilter);
                startFilter = againFilter;
                if (r == NoFrame) {
                    // The frames after it left the buffer and none it may
                    // start at came yet (a key frame the buffer could not
                    // take): looking again at once would only spin.
                    reader->WaitForNewFrame();
                    continue;
                }
                const auto after = position.GetData();
                if (FrameRecord(after).writeTime > 0)
                    PrintPosition("Update position", name, FrameRecord(after).frameTime, FrameRecord(after).writeTime);
                if (onLost && FrameRecord(before).writeTime > 0)
                    onLost(before, after, VideoFramesBetween(before, beforeNumber, position));
            }
            switch (r) {
            case NoFrame:
                switch (onNoFrame()) {
                case Continue: continue;
                case Error: return false;
                default: return true;
                }
            case NewSession:
                switch (onParams(position.GetData())) {
                case Continue: paramsAccepted = true; break;
                case Error: continue;
                default: return true;
                }
                break;
            case InvalidPosition: return false;
            case Moved:
                if (!paramsAccepted) return false;
                break;
            }
            switch (onFrame(position)) {
            case Continue: continue;
            case Error: return false;
            default: return true;
            }
        }
    }
};

}  // namespace cc_stream

namespace cc_stream {

// Video of one encoded buffer merged with audio of another, by write time,
// starting on a video key frame with the audio placed at its write time.
// The output position carries the merged session (the sum of both) and the
// video parameters of the video frame with the audio parameters of the audio
// frame. A frame of either buffer wakes the reader.
class MediaReaderMuxer : public MediaReader<EncodedStream> {
public:
    MediaReaderMuxer(const std::shared_ptr<EncodedStream>& video, const std::shared_ptr<EncodedStream>& audio,
                     const std::shared_ptr<StreamConverterBase>& videoEncoder,
                     const std::shared_ptr<StreamConverterBase>& videoDecoder,
                     const std::shared_ptr<StreamConverterBase>& audioEncoder,
                     const std::shared_ptr<StreamConverterBase>& audioDecoder,
                     const boost::shared_ptr<MediaStreamClient>& client);
    ~MediaReaderMuxer() override;

    MoveResult UpdatePosition(Position& output, TimeFilter filter) override;
    MoveResult NextPosition(Position& output) override;
    std::string ReaderClassName() const override { return "cc_stream::MediaReaderMuxer"; }
    std::vector<std::shared_ptr<EncodedStream>> Buffers() const override { return {videoStream_, audioStream_}; }
    // Only the video workers end the reader: audio that cannot be decoded or
    // encoded leaves the audio silent, not the video.
    bool HasFailedWorker() const override { return AnyFailed(converters_[0], converters_[1]); }
    StreamConverterBase::LeftOut VideoLeftOut() const override { return SumLeftOut(converters_[0], converters_[1]); }

    MoveResult UpdateAudio(int64_t writeTime);
    MoveResult UpdateSession(Position& output, StreamSessionId previous);
    static void UpdateCurrentPosition(Position& output, const Position& cursor);

    // Converted sound keeps its source's write times and is written once it
    // is converted, after pictures written later may already be there. A
    // picture with no sound after it waits while the sound's workers still
    // have sound written before it, so that both go out in write order; it
    // waits at most this long after its own write (a worker that fell behind
    // does not hold the pictures up).
    static constexpr int64_t kAudioWaitMs = 200;
    bool AudioOwes(int64_t writeTime) const;
    // The output is in write order whatever the workers do: sound that comes
    // only after a later frame went out (its worker fell further behind than
    // the wait) is left out, not handed over out of order. Any thread: how
    // many sound frames were left out so.
    uint64_t LateSoundLeftOut() const { return lateSound_.load(); }

private:
    std::shared_ptr<EncodedStream> videoStream_;
    std::shared_ptr<EncodedStream> audioStream_;
    Position videoCursor_;
    Position audioCursor_;
    bool videoConsumed_ = true;
    bool audioConsumed_ = true;
    // The next sound frame not older than what went out; counts the others.
    MoveResult NextAudio();
    // Hands the frame cursor stands on over as output.
    MoveResult Hand(Position& output, const Position& cursor, StreamSessionId previous);

    int64_t handedVideoWrite_ = INT64_MIN;  // write time of the last picture handed out
    int64_t handedWrite_ = INT64_MIN;  // write time of the last frame of either kind handed out
    std::atomic<uint64_t> lateSound_{0};
    utils::LogLimit lateLog_;
    std::shared_ptr<StreamConverterBase> converters_[4];
};

}  // namespace cc_stream
