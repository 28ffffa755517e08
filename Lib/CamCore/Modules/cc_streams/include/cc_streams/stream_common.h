// Small types shared by the stream buffers, readers and workers: the answers
// of a reader position, the frame-rate meter, the common root of decoders and
// converters, and the clock of every timing check of the live streams.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace cc_stream {

enum MoveResult : int32_t {
    Moved = 0,
    NoFrame = 1,
    NewSession = 2,
    InvalidPosition = 3,
};

// Milliseconds of the monotonic clock that every activity, offline, drift,
// age and restart check of the streams uses (never moved by setting the
// system clock). Tests move it forward with SetClockShiftForTests, and may
// hold it still (HoldClockForTests(true)) so that only their shifts move it.
int64_t NowMs();
void SetClockShiftForTests(int64_t shiftMs);
void HoldClockForTests(bool hold);

// Frame rate over periods of about 3 s of arrival. With the frames' own
// times (ms), the rate is that of their times, which frames that arrive
// late or together do not change; without, the count over the period. Not
// locked: its owner guards it.
class FpsCounter {
public:
    void Reset();
    void Update(int64_t frameTime = -1);
    // A frame that arrived and is not counted (dropped): a period it ends
    // gives the rate of the frames counted in it.
    void Pass();
    uint32_t GetFps() const { return fps_; }

private:
    int64_t periodStart_ = 0;
    uint32_t fps_ = 25;
    uint32_t count_ = 0;
    int64_t firstTime_ = -1, lastTime_ = -1;  // lowest and highest frame time of the period

    // Ends the period at now: the rate of what it counted.
    void EndPeriod(int64_t now);
};

class ClientWakeLink;

// Root of the decoders and converters, held by readers and pools. A worker
// whose loop ended with an error is failed: it produces nothing more, the
// pools treat it as gone, and the readers that hold it are woken so that
// they end (their consumers then ask for a fresh worker).
class StreamConverterBase {
public:
    virtual ~StreamConverterBase() = default;
    bool IsFailed() const { return failed_.load(); }
    // Pictures the worker took in and left out of its output since it
    // started: more than its output rate has room for, and those it could
    // not keep up with (it fell behind them, or left them to a held-up
    // recording's converter).
    struct LeftOut {
        uint64_t surplus = 0;
        uint64_t behind = 0;
    };
    virtual LeftOut GetLeftOut() const { return {}; }
    // A reader that holds this worker; woken when the worker fails.
    void AddHolder(const std::shared_ptr<ClientWakeLink>& holder);

    // Workers that hand their input's frames on with the input's write
    // times keep an account of how far they have got, so that a reader
    // merging their output with another buffer knows whether something
    // older may still come. Any thread: whether the worker may still write
    // a frame stamped at or before writeTime, from input written by then
    // that it has not finished with. A worker without the account, or whose
    // loop ended, owes nothing.
    bool OwesUpTo(int64_t writeTime) const;
    // Any thread: waits at most timeout until the worker has finished with
    // the input frames written up to writeTime; false when the time ran out
    // or its loop ended first.
    bool WaitTakenUpTo(int64_t writeTime, std::chrono::milliseconds timeout);

protected:
    // Marks the worker failed and wakes its holders.
    void MarkFailed();
    // The worker's thread: the output of the input frame written at
    // writeTime is written (or the frame gave none), and the loop ended.
    void NoteTaken(int64_t writeTime);
    void NoteEnded();
    // Write time of the newest frame of the worker's input; INT64_MIN when
    // it keeps no account or its input holds nothing.
    virtual int64_t NewestInput() const { return INT64_MIN; }

private:
    mutable std::mutex takenLock_;
    std::condition_variable takenChanged_;
    int64_t taken_ = INT64_MIN;  // write time of the last input frame finished with
    bool ended_ = false;
    std::atomic<bool> failed_{false};
    std::mutex holdersLock_;
    std::vector<std::shared_ptr<ClientWakeLink>> holders_;
};

}  // namespace cc_stream
