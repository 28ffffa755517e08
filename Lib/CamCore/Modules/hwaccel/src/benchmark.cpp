#include "hwaccel/benchmark.h"

#include <algorithm>
#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <mediacodec/media_codec.h>
#include <utils/async_task.h>
#include <utils/legacy/thread.h>
#include <utils/random.h>
#include <utils/time.h>

#include "hw_log.h"

ORV_LOG_DEFINE_LOGGER(hwaccel_test)

namespace cc_hwaccel {

std::ostream& operator<<(std::ostream& os, const EncParams& p) {
    os << "{codec: " << p.codec << ", res: " << p.width << "x" << p.height;
    if (!p.hw.empty())
        os << ", hw: " << p.hw;
    return os << "}";
}

namespace {

const int kClipSeconds = 3;

class MediaCodecException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class T>
std::string Text(const T& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

struct EncoderDeleter {
    void operator()(CVideoEncoderBase* e) const {
        if (e) {
            e->DestroyEncoder();
            e->Delete();
        }
    }
};
struct DecoderDeleter {
    void operator()(CVideoDecoderBase* d) const {
        if (d) {
            d->DestroyDecoder();
            d->Delete();
        }
    }
};

class OutputBuffer : public CFrameBufferBase {
public:
    uint8_t* GetAddr() override { return bytes.data(); }
    const uint8_t* GetAddr() const override { return bytes.data(); }
    std::vector<uint8_t> bytes;
};

using Packets = std::shared_ptr<const std::vector<std::vector<uint8_t>>>;

std::shared_ptr<CVideoEncoderBase> CreateEncoder(const EncParams& p, unsigned* csp) {
    std::shared_ptr<CVideoEncoderBase> encoder(MediaCodec_VideoEncoder(p.codec, p.hw), EncoderDeleter());
    if (!encoder)
        throw MediaCodecException("CreateEncoder:error null encoder for: " + Text(p));
    const unsigned colourSpace = encoder->GetDefaultColorspace();
    if (!encoder->CreateEncoder(colourSpace, p.width, p.height, p.frameRate, p.bitRate, 0, 0, p.keyInterval))
        throw MediaCodecException("CreateEncoder:error create encoder for: " + Text(p));
    *csp = colourSpace;
    return encoder;
}

class Transcoder {
public:
    Transcoder(const EncParams& dec, const EncParams& enc) {
        decoder_.reset(MediaCodec_VideoDecoder(dec.codec, dec.hw), DecoderDeleter());
        if (!decoder_)
            throw MediaCodecException("CreateDecoder:error null decoder for: " + Text(dec));
        const unsigned decCsp = decoder_->GetDefaultColorspace();
        if (!decoder_->CreateDecoder(decCsp, dec.width, dec.height, nullptr))
            throw MediaCodecException("CreateDecoder:error create decoder for: " + Text(dec));
        unsigned encCsp = 0;
        encoder_ = CreateEncoder(enc, &encCsp);
        transform_ = MediaCodec_VideoTransform(decCsp, dec.width, dec.height, nullptr, encCsp, enc.width, enc.height);
        if (!transform_)
            throw MediaCodecException("Transcoder:error create transform from: " + Text(dec) + ", csp: " +
                                      Text(decCsp) + " to: " + Text(enc) + ", csp: " + Text(encCsp));
        const uint64_t maxSize = encoder_->GetMaxOutFrameLength(enc.width, enc.height);
        if (maxSize == 0 || maxSize > static_cast<uint64_t>(enc.width) * enc.height * 6)
            throw MediaCodecException("Transcoder:error invalid enc packet max size: " + Text(maxSize) +
                                      ", for: " + Text(enc));
        output_.bytes.resize(maxSize);
    }

    std::shared_ptr<CVideoDecoderBase> decoder_;
    boost::shared_ptr<CVideoTransformBase> transform_;
    std::shared_ptr<CVideoEncoderBase> encoder_;
    OutputBuffer output_;
};

struct Stat {
    int64_t min = std::numeric_limits<int64_t>::max();
    int64_t max = 0;
    int64_t total = 0;
    int32_t count = 0;
    void Add(int64_t v) {
        min = std::min(min, v);
        max = std::max(max, v);
        total += v;
        ++count;
    }
};

bool IsHwSurface(uint32_t csp) {
    return csp == CSP_HW_VAAPI || csp == CSP_HW_QSV;
}

class Executor {
public:
    Executor(const EncParams& dec, const EncParams& enc, Packets packets)
        : packets_(std::move(packets)), transcoder_(std::make_shared<Transcoder>(dec, enc)) {}

    // start: 0 wait, 1 go, negative: the trial was abandoned before it began.
    void Run(const utils::AtomicInt& start, const utils::AtomicInt& cancel) {
        while (start.load() == 0) {
        }
        if (start.load() < 0)
            return;
        try {
            DoRun(cancel);
        } catch (const std::exception& e) {
            HW_LOG(Error, "Executor", "Run") << "transcoder exception: " << e.what();
            ++exceptions;
        } catch (...) {
            HW_LOG(Error, "Executor", "Run") << "transcoder exception: undef";
            ++exceptions;
        }
    }

    int32_t errors = 0;
    int32_t exceptions = 0;
    int64_t wholeTime = 0;
    int64_t frameMax = 0;
    Stat decode;
    Stat encode;
    Stat transform;
    int32_t frameCopies = 0;

private:
    void DoRun(const utils::AtomicInt& cancel) {
        const int64_t startTime = utils::GetMonotonicTimeInMs();
        int64_t lastCheck = startTime;
        int64_t previousEnd = startTime;
        Transcoder& t = *transcoder_;
        for (const std::vector<uint8_t>& packet : *packets_) {
            int error = 0;
            int64_t t0 = utils::GetMonotonicTimeInMs();
            boost::shared_ptr<CFrameBufferBase> picture;
            const int r = t.decoder_->Decode(const_cast<uint8_t*>(packet.data()), static_cast<int>(packet.size()),
                                             picture);
            if (r == VIDEO_DECODE_NO_PICTURE) {
                decode.total += utils::GetMonotonicTimeInMs() - t0;
                ++decode.count;
            } else if (r == VIDEO_DECODE_OK) {
                if (!picture) {
                    error = -2;
                } else {
                    if (!IsHwSurface(picture->GetCsp()))
                        ++frameCopies;
                    int64_t t1 = utils::GetMonotonicTimeInMs();
                    decode.Add(t1 - t0);
                    CFrameBufferBase* scaled = t.transform_->Transform(picture.get());
                    if (!scaled) {
                        error = -3;
                    } else {
                        if (!IsHwSurface(scaled->GetCsp()))
                            ++frameCopies;
                        int64_t t2 = utils::GetMonotonicTimeInMs();
                        transform.Add(t2 - t1);
                        int key = 0;
                        const int n = t.encoder_->Encode(scaled, t.output_.bytes.data(),
                                                         static_cast<uint32_t>(t.output_.bytes.size()), &key);
                        if (n < 0)
                            error = -4;
                        else
                            encode.Add(utils::GetMonotonicTimeInMs() - t2);
                    }
                }
            } else {
                error = -1;
            }
            if (error != 0) {
                HW_LOG(Error, "Executor", "DoRun") << "transcoder error: " << error;
                ++errors;
            }
            const int64_t now = utils::GetMonotonicTimeInMs();
            frameMax = std::max(frameMax, now - previousEnd);
            if (now < lastCheck || now - lastCheck >= 100) {
                lastCheck = now;
                if (cancel.load() != 0) {
                    HW_LOG(Info, "Executor", "DoRun") << "transcoder canceled";
                    break;
                }
            }
            previousEnd = now;
        }
        wholeTime = utils::GetMonotonicTimeInMs() - startTime;
    }

    Packets packets_;
    std::shared_ptr<Transcoder> transcoder_;
};

// Joins its task when it goes, so that no channel outlives its trial.
class AsyncTaskWaiter {
public:
    explicit AsyncTaskWaiter(boost::shared_ptr<utils::AsyncTaskResult> task) : task_(std::move(task)) {
        if (!task_)
            throw std::runtime_error("AsyncTaskWaiter" "error invoke");
    }
    ~AsyncTaskWaiter() { task_->Wait(); }
    AsyncTaskWaiter(const AsyncTaskWaiter&) = delete;
    AsyncTaskWaiter& operator=(const AsyncTaskWaiter&) = delete;

private:
    boost::shared_ptr<utils::AsyncTaskResult> task_;
};

std::string StatText(const char* name, const Stat& s) {
    if (s.count == 0)
        return std::string();
    std::ostringstream os;
    os << name << s.min << "/" << std::fixed << std::setprecision(2)
       << static_cast<double>(s.total) / s.count << "/" << s.max;
    return os.str();
}

class Tester {
public:
    Tester(const EncParams& source, Packets packets, const EncParams& dec, const EncParams& enc,
           const utils::AtomicInt& cancel)
        : source_(source), packets_(std::move(packets)), dec_(dec), enc_(enc), cancel_(cancel) {}

    unsigned FindMaxCount() {
        return detail::SearchMaxChannels([this](unsigned count) { return RunTest(count); });
    }

    detail::TrialOutcome RunTest(unsigned count) {
        HW_LOG(Info, "Tester", "RunTest") << " try " << count << " threads";
        std::vector<std::unique_ptr<Executor>> executors;
        for (unsigned i = 0; i < count; ++i)
            executors.emplace_back(new Executor(dec_, enc_, packets_));

        utils::AtomicInt start{0};
        {
            std::vector<std::unique_ptr<AsyncTaskWaiter>> waiters;
            try {
                for (auto& e : executors) {
                    Executor* executor = e.get();
                    waiters.emplace_back(new AsyncTaskWaiter(
                        utils::InvokeAsyncTask([executor, &start, this] { executor->Run(start, cancel_); })));
                }
            } catch (...) {
                // Release the channels already started before the error ends the run.
                start.exchange(-1);
                throw;
            }
            start.exchange(1);
        }

        detail::TrialOutcome outcome;
        int64_t frameMax = 0;
        Stat dec, tr, enc;
        int32_t copies = 0;
        std::ostringstream perThread;
        for (size_t i = 0; i < executors.size(); ++i) {
            const Executor& e = *executors[i];
            outcome.errors += e.errors;
            outcome.exceptions += e.exceptions;
            outcome.wholeMaxMs = std::max(outcome.wholeMaxMs, e.wholeTime);
            frameMax = std::max(frameMax, e.frameMax);
            auto merge = [](Stat& into, const Stat& s) {
                if (s.count == 0)
                    return;
                into.min = std::min(into.min, s.min);
                into.max = std::max(into.max, s.max);
            };
            merge(dec, e.decode);
            merge(tr, e.transform);
            merge(enc, e.encode);
            copies += e.frameCopies;
            perThread << i << ": " << StatText("dec: ", e.decode) << StatText(" transf: ", e.transform)
                      << StatText(" enc: ", e.encode) << "\n";
        }
        HW_LOG(Info, "Tester", "RunTest") << " with " << count << " threads:\n"
                                          << "the whole video (" << kClipSeconds
                                          << " sec) transcode max time: " << outcome.wholeMaxMs
                                          << ", frame transcode max time: " << frameMax << ", decode time: ["
                                          << dec.min << ", " << dec.max << "]"
                                          << ", transform time: [" << tr.min << ", " << tr.max << "]"
                                          << ", encode time: [" << enc.min << ", " << enc.max << "]"
                                          << ", frame copies count: " << copies
                                          << "\nPer thread stat for one frame (min/avg/max):\n"
                                          << perThread.str();
        executors.clear();
        outcome.cancelled = cancel_.load() != 0;
        return outcome;
    }

private:
    EncParams source_;
    Packets packets_;
    EncParams dec_;
    EncParams enc_;
    const utils::AtomicInt& cancel_;
};

const EncParams kSourceSet{8, 1920, 1080, 25, 25, 500, ""};
const EncParams kEncoderSet{8, 384, 216, 25, 25, 512000, ""};

// Starts the codec library for the scope when asked to.
class MediaCodecLibSession {
public:
    explicit MediaCodecLibSession(bool initLibrary) : init_(initLibrary) {
        if (!init_)
            return;
        if (!MediaCodec_Create(nullptr))
            throw std::runtime_error(" library init failed");
        HW_LOG(Info, "MediaCodecLibSession", "MediaCodecLibSession") << " created";
    }
    ~MediaCodecLibSession() {
        if (!init_)
            return;
        MediaCodec_Destroy();
        HW_LOG(Info, "MediaCodecLibSession", "~MediaCodecLibSession") << " destroyed";
    }
    MediaCodecLibSession(const MediaCodecLibSession&) = delete;
    MediaCodecLibSession& operator=(const MediaCodecLibSession&) = delete;

private:
    bool init_;
};

size_t FrameSize(uint32_t csp, int width, int height) {
    const size_t w = (static_cast<size_t>(width) + 15) & ~size_t(15);
    const size_t h = (static_cast<size_t>(height) + 15) & ~size_t(15);
    switch (csp) {
    case CSP_YV12:
    case CSP_I420: return w * (h + h / 2);
    case CSP_YUY2: return w * h * 2;
    case CSP_BGR24:
    case CSP_RGB24: return w * h * 3;
    case CSP_BGRA: return w * h * 4;
    default: return 0;
    }
}

}  // namespace

namespace detail {

unsigned SearchMaxChannels(const std::function<TrialOutcome(unsigned count)>& trial) {
    unsigned count = 8;
    unsigned best = 0;
    unsigned failedBound = 0;
    for (;;) {
        const TrialOutcome outcome = trial(count);
        if (outcome.cancelled) {
            HW_LOG(Info, "Tester", "FindMaxCount") << "canceled";
            return 0;
        }
        if (outcome.errors > 0 || outcome.exceptions > 0) {
            HW_LOG(Error, "Tester", "FindMaxCount") << " stop on threads: " << count << " with exceptions: "
                                                    << outcome.exceptions << ", errors: " << outcome.errors;
            return best;
        }
        unsigned next;
        if (outcome.wholeMaxMs < 1000) {
            best = count;
            next = failedBound ? (count + failedBound) / 2 : count + 8;
        } else {
            failedBound = count;
            next = (count + best) / 2;
        }
        if (best >= 48 || next <= best)
            return best;
        count = next;
    }
}

Packets GeneratePackets(const EncParams& source, const utils::AtomicInt& cancel) {
    unsigned csp = 0;
    std::shared_ptr<CVideoEncoderBase> encoder = CreateEncoder(source, &csp);
    const uint32_t maxOut = encoder->GetMaxOutFrameLength(source.width, source.height);
    const size_t frameSize = FrameSize(csp, source.width, source.height);
    if (frameSize == 0)
        throw std::runtime_error("FrameGenerator" "error unexpected frame size: " + std::to_string(0));
    OutputBuffer picture;
    picture.bytes.resize(frameSize);
    std::vector<uint8_t> out(maxOut);
    auto packets = std::make_shared<std::vector<std::vector<uint8_t>>>();
    utils::Srand(-1);
    for (int i = 0; i < source.frameRate * kClipSeconds; ++i) {
        if (cancel.load() != 0)
            break;
        for (size_t pos = 0; pos < frameSize; pos += 100) {
            const size_t run = std::min<size_t>(100, frameSize - pos);
            std::fill_n(picture.bytes.begin() + pos, run, static_cast<uint8_t>(utils::Rand(0, 256)));
        }
        int key = 0;
        const int n = encoder->Encode(&picture, out.data(), maxOut, &key);
        if (n < 0)
            throw std::runtime_error("GeneratePackets" "error encode frame: ret: " + std::to_string(n));
        if (n > 0)
            packets->emplace_back(out.begin(), out.begin() + n);
    }
    return packets;
}

ChannelStats RunChannel(const EncParams& dec, const EncParams& enc, Packets packets) {
    Executor executor(dec, enc, std::move(packets));
    utils::AtomicInt start{1};
    utils::AtomicInt cancel{0};
    executor.Run(start, cancel);
    return ChannelStats{executor.errors, executor.exceptions, executor.wholeTime, executor.decode.count,
                        executor.encode.count};
}

TrialOutcome RunTrial(unsigned count, const EncParams& dec, const EncParams& enc, Packets packets,
                      const utils::AtomicInt& cancel) {
    Tester tester(dec, std::move(packets), dec, enc, cancel);
    return tester.RunTest(count);
}

}  // namespace detail

bool HwAccelBenchmarkWithCancel(CodecHwLimitMap& out, const utils::AtomicInt& cancel, bool initLibrary) {
    try {
        MediaCodecLibSession session(initLibrary);
        const CodecHwAccelMap accels = MediaCodec_GetSupportedVideoHwAccel();
        if (accels.empty()) {
            HW_LOG(Info, "HwAccelBenchmark", "HwAccelBenchmarkWithCancel") << " no available hw accelerations";
            return true;
        }
        CodecHwLimitMap result;
        for (const auto& codec : accels) {
            if (codec.first != 8) {
                HW_LOG(Warning, "HwAccelBenchmark", "HwAccelBenchmarkWithCancel") << " ignore not h264 hwaccel";
                continue;
            }
            Packets packets = detail::GeneratePackets(kSourceSet, cancel);
            for (const std::string& name : codec.second) {
                if (cancel.load() != 0)
                    break;
                HW_LOG(Info, "Tester", "DoHwAccelBenchmark") << " hwaccel: " << name;
                EncParams dec = kSourceSet;
                dec.hw = name;
                EncParams enc = kEncoderSet;
                enc.hw = name;
                Tester tester(kSourceSet, packets, dec, enc, cancel);
                const unsigned count = tester.FindMaxCount();
                HW_LOG(Info, "HwAccelBenchmark", "HwAccelBenchmarkWithCancel")
                    << " hwaccel: " << name << ", max channels: " << count;
                if (count != 0)
                    result[8][name] = static_cast<int32_t>(count);
            }
        }
        if (cancel.load() != 0) {
            HW_LOG(Error, "HwAccelBenchmark", "HwAccelBenchmarkWithCancel") << "was canceled";
            return false;
        }
        out.swap(result);
        return true;
    } catch (const std::exception& e) {
        HW_LOG(Error, "HwAccelBenchmark", "HwAccelBenchmarkWithCancel") << " exception: e" << e.what();
    } catch (...) {
        HW_LOG(Error, "HwAccelBenchmark", "HwAccelBenchmarkWithCancel") << " exception: undefined";
    }
    return false;
}

bool HwAccelBenchmark(CodecHwLimitMap& out, bool initLibrary) {
    utils::AtomicInt cancel{0};
    return HwAccelBenchmarkWithCancel(out, cancel, initLibrary);
}

bool HwAccelIsSupported(bool initLibrary) {
    try {
        MediaCodecLibSession session(initLibrary);
        const CodecHwAccelMap accels = MediaCodec_GetSupportedVideoHwAccel();
        if (accels.empty()) {
            HW_LOG(Info, "HwAccelIsSupported", "HwAccelIsSupported") << " no available hw accelerations";
            return false;
        }
        for (const auto& codec : accels) {
            for (const std::string& name : codec.second) {
                try {
                    if (name.empty())
                        throw std::runtime_error("empty hwaccel!!!");
                    EncParams dec{codec.first, 1920, 1080, 25, 25, 2048000, name};
                    EncParams enc{codec.first, 384, 216, 25, 25, 512000, name};
                    Transcoder transcoder(dec, enc);
                    return true;
                } catch (const std::exception& e) {
                    HW_LOG(Warning, "TestHwAccelCreating", "TestHwAccelCreating") << "exception: " << e.what();
                }
            }
        }
        return false;
    } catch (const std::exception& e) {
        HW_LOG(Error, "HwAccelIsSupported", "HwAccelIsSupported") << " exception: e" << e.what();
    } catch (...) {
        HW_LOG(Error, "HwAccelIsSupported", "HwAccelIsSupported") << " exception: undefined";
    }
    return false;
}

CodecHwAccelMap GetSupportedVideoHwAccelFromMediaCodec() {
    return MediaCodec_GetSupportedVideoHwAccel();
}

// ---- asynchronous run

std::shared_ptr<BenchmarkAsyncResult> BenchmarkAsyncResult::RunBenchmark(bool initLibrary) {
    return RunWith([initLibrary](CodecHwLimitMap& out, const utils::AtomicInt& cancel) {
        return HwAccelBenchmarkWithCancel(out, cancel, initLibrary);
    });
}

std::shared_ptr<BenchmarkAsyncResult> BenchmarkAsyncResult::RunWith(const Body& body) {
    std::shared_ptr<BenchmarkAsyncResult> result(new BenchmarkAsyncResult);
    result->promise_ = std::make_shared<Promise>();
    std::shared_ptr<Promise> promise = result->promise_;
    result->task_ = utils::InvokeAsyncTask([promise, body] {
        struct ReadyOnExit {
            Promise& p;
            ~ReadyOnExit() { p.ready.exchange(1); }
        } ready{*promise};
        CodecHwLimitMap local;
        if (body(local, promise->cancel)) {
            promise->result.swap(local);
            promise->failed = false;
        }
    });
    return result;
}

BenchmarkAsyncResult::~BenchmarkAsyncResult() {
    if (task_) {
        promise_->cancel.exchange(1);
        task_->Wait();
    }
    task_.reset();
    promise_.reset();
}

void BenchmarkAsyncResult::Cancel() {
    promise_->cancel.exchange(1);
}

bool BenchmarkAsyncResult::IsReady() const {
    return promise_->ready.load() != 0;
}

bool BenchmarkAsyncResult::Wait(CodecHwLimitMap* out) {
    CMutexLocker lock(&mutex_);
    if (!task_)
        return false;
    task_->Wait();
    task_.reset();
    if (promise_->failed)
        return false;
    if (out)
        out->swap(promise_->result);
    return true;
}

}  // namespace cc_hwaccel
