// How many transcoding channels (1920x1080 H.264 decode, scale to 384x216,
// H.264 encode, all on one acceleration) each hardware acceleration sustains,
// whether any acceleration can be set up at all, and the same measurement on
// a thread of its own.
//
// Threading: HwAccelBenchmark* and HwAccelIsSupported block the calling
// thread (the benchmark starts one thread per channel under test). A
// BenchmarkAsyncResult may be polled, waited for and cancelled from any
// thread; its destructor cancels and joins a run nobody waited for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <boost/shared_ptr.hpp>

#include <utils/atomic.h>

#include "hwaccel/manager.h"

namespace utils {
class AsyncTaskResult;
}

namespace cc_hwaccel {

// True when it ran to the end (out then holds the result; untouched when no
// acceleration is offered at all); false when cancelled or failed (out
// unchanged).
bool HwAccelBenchmark(CodecHwLimitMap& out, bool initLibrary);
bool HwAccelBenchmarkWithCancel(CodecHwLimitMap& out, const utils::AtomicInt& cancel, bool initLibrary);

// Whether a transcoder can be built with any offered acceleration. Never throws.
bool HwAccelIsSupported(bool initLibrary);
// The codec library's list, unchanged.
CodecHwAccelMap GetSupportedVideoHwAccelFromMediaCodec();
// What the manager may offer on this machine: the codec library's list, with
// "vaapi" as a candidate for H.264, keeping only the names whose device opens
// through FFmpeg's hardware-device interface (for VAAPI a DRM render node).
// When none opens it says so once in the log.
CodecHwAccelMap AvailableVideoHwAccel();

class AbstractBenchmarkAsyncResult {
public:
    virtual ~AbstractBenchmarkAsyncResult() = default;
    virtual void Cancel() = 0;
    virtual bool IsReady() const = 0;
    // Blocks until the run ends; true with the result (swapped into *out when
    // out is not null) only for the first Wait of a successful run.
    virtual bool Wait(CodecHwLimitMap* out) = 0;
};

class BenchmarkAsyncResult : public AbstractBenchmarkAsyncResult {
public:
    struct Promise {
        CodecHwLimitMap result;
        bool failed = true;
        utils::AtomicInt cancel{0};
        utils::AtomicInt ready{0};
    };
    using Body = std::function<bool(CodecHwLimitMap&, const utils::AtomicInt&)>;

    static std::shared_ptr<BenchmarkAsyncResult> RunBenchmark(bool initLibrary);
    // The same with another measurement in place of the benchmark (tests).
    static std::shared_ptr<BenchmarkAsyncResult> RunWith(const Body& body);

    ~BenchmarkAsyncResult() override;
    void Cancel() override;
    bool IsReady() const override;
    bool Wait(CodecHwLimitMap* out) override;

private:
    BenchmarkAsyncResult() = default;

    utils::ThreadMutex mutex_;
    boost::shared_ptr<utils::AsyncTaskResult> task_;
    std::shared_ptr<Promise> promise_;
};

// One side of a transcoder.
struct EncParams {
    int32_t codec = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t keyInterval = 0;
    int32_t frameRate = 0;
    int32_t bitRate = 0;  // bit/s
    std::string hw;       // empty: software
};
std::ostream& operator<<(std::ostream& os, const EncParams& p);

namespace detail {

// What one trial of a channel count found.
struct TrialOutcome {
    bool cancelled = false;
    int32_t errors = 0;
    int32_t exceptions = 0;
    int64_t wholeMaxMs = 0;  // the slowest channel's time for the whole clip
};

// The search for the largest channel count: starts at 8, grows by 8 while
// trials pass, halves towards the last failure otherwise, stops at 48 or
// when no count above the best is left. 0 when cancelled.
unsigned SearchMaxChannels(const std::function<TrialOutcome(unsigned count)>& trial);

// Encoded H.264 access units made from frameRate x 3 random pictures of the
// source set; stops early (fewer packets) when cancel is set.
std::shared_ptr<const std::vector<std::vector<uint8_t>>> GeneratePackets(const EncParams& source,
                                                                        const utils::AtomicInt& cancel);

// One channel: decodes the packets with dec, scales them and encodes with enc.
struct ChannelStats {
    int32_t errors = 0;
    int32_t exceptions = 0;
    int64_t wholeMs = 0;
    int32_t decoded = 0;
    int32_t encoded = 0;
};
ChannelStats RunChannel(const EncParams& dec, const EncParams& enc,
                        std::shared_ptr<const std::vector<std::vector<uint8_t>>> packets);

// One trial: count channels, each on its own thread, started together.
TrialOutcome RunTrial(unsigned count, const EncParams& dec, const EncParams& enc,
                      std::shared_ptr<const std::vector<std::vector<uint8_t>>> packets,
                      const utils::AtomicInt& cancel);

}  // namespace detail
}  // namespace cc_hwaccel
