#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <boost/bind/bind.hpp>
#include <boost/format.hpp>

#include <utils/thread.h>
#include <utils/time.h>

#include "cc_streams/stream_format.h"
#include "cc_streams/stream_workers.h"

namespace cc_stream {

#define CONV_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<VideoStreamConverter> "

namespace {
const utils::MediaCircularBuffer::Limits kOutputLimits{52428800, 10};
// How far the output slots may fall behind the pictures' times: pictures
// held up together (a stalled network read stamps a burst of them with one
// arrival time) still find slots of their own.
const int64_t kSlotCreditMs = 1000;
// How often, by the pictures' times, a converter that may lose pictures
// encodes one while a recording's converter is held up.
const int64_t kYieldIntervalMs = 1000;
// How many nice steps a recording's converter runs above the process. On a
// machine whose other processes keep the cores busy, its one thread still
// gets the turns its pictures need (and takes none when it has nothing to
// encode): competing thread for thread with them, it fell 6 s behind and
// lost pictures on two cores shared with a dozen busy programs.
const int kKeeperNiceSteps = 10;

// Raises the calling thread by kKeeperNiceSteps where the process may
// (CAP_SYS_NICE, or an RLIMIT_NICE that allows it); says once a process
// that may not.
void RaiseThisThread() {
    const id_t thread = id_t(utils::GetThisThreadId());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (nice == -1 && errno != 0) return;
    if (::setpriority(PRIO_PROCESS, thread, nice - kKeeperNiceSteps) == 0) return;
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        ORV_LOG(stream, ::orvlog::Info) << "recordings' converters run at the process's priority: raising it was "
                                           "refused ("
                                        << std::strerror(errno) << ")";
}
}  // namespace

unsigned VideoStreamConverter::OutputAgeLimit(const VideoOutputConvertedParams& params) {
    if (params.codec == 32000) return 1;
    const uint32_t k = params.gop <= 0 ? 1u : uint32_t(params.gop);
    const uint32_t r = params.fps > 0 ? uint32_t(params.fps) : 5u;
    const uint32_t q = k / r;
    return q > 10 ? q + 4 : 10;
}

VideoStreamConverter::VideoStreamConverter(std::shared_ptr<MediaReaderRawVideo> reader,
                                           const VideoOutputConvertedParams& params, const ZoomControl& zoom,
                                           const cc_hwaccel::Request& request, const StreamKey& key,
                                           const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher)
    : key_(key),
      reader_(std::move(reader)),
      output_(std::make_shared<EncodedStream>(
          dispatcher, FormatUniqueId(key, UniqueType::video, UniqueType::encoded, true), kOutputLimits)),
      params_(params),
      zoom_(zoom),
      request_(request) {
    if (!reader_) throw std::invalid_argument("VideoStreamConverter: no reader");
    output_->SetVideoStreamParams(params.codec);
    output_->SetBufferLimit(1);
    task_ = utils::InvokeAsyncTask(boost::bind(&VideoStreamConverter::ConverterThread, this));
    if (!task_) throw std::runtime_error("Failed to create video converter thread");
}

VideoStreamConverter::~VideoStreamConverter() {
    Stop();
    encoder_.Destroy();
}

void VideoStreamConverter::Stop() {
    reader_->Cancel();
    if (task_) task_->Wait();
}

bool VideoStreamConverter::UpdateEncoder(const VideoRawStream::MetaData& meta) {
    encoder_.Destroy();
    CONV_LOG(Debug) << "create, FPS current = " << params_.fps << ", i-frame interval = " << params_.gop;
    VIDEO_ENCODER_HELPER r;
    uint32_t w = uint32_t(meta.width), h = uint32_t(meta.height);
    if (params_.width != 0 && params_.height != 0) {
        w = uint32_t(params_.width);
        h = uint32_t(params_.height);
    }
    // The encoders take 4:2:0 pictures of even sizes only: a webcam of
    // 641 x 481 is encoded at 640 x 480 rather than not at all.
    if (params_.codec != 32000) {
        w &= ~1u;
        h &= ~1u;
    }
    r.zoom.SetResolution(w, h, nullptr);
    const int32_t size = zoom_.right - zoom_.left;
    if (zoom_.left >= 0 && zoom_.top >= 0 && size > 0 && zoom_.left <= 100 && zoom_.top <= 100 && size <= 100 &&
        zoom_.left + size <= 100 && zoom_.top + size <= 100)
        r.zoom.m_zoomRect = {zoom_.left, zoom_.top, zoom_.left + size, zoom_.top + size};
    r.codec = params_.codec;
    r.encMode = 0;
    r.keyInterv = params_.gop;
    r.bitrateKbps = uint32_t(std::max(0, params_.bitrate));
    r.fps = uint32_t(std::max(0, params_.fps));
    r.rawCsp = params_.csp;
    r.csp = meta.csp;
    r.width = uint32_t(meta.width);
    r.height = uint32_t(meta.height);
    if (encoder_.Create(&r, request_)) return true;
    CONV_LOG(Error) << key_ << ", create failed";
    return false;
}

void VideoStreamConverter::UpdateEncodedStream(unsigned seconds) {
    output_->SetBufferLimit(seconds);
    output_->SetVideoStreamResolution(Size{encoder_.m_dwOutWidth, encoder_.m_dwOutHeight});
    output_->ForceUpdateSession();
}

ReaderLoop::Result VideoStreamConverter::Update(const VideoRawStream::MetaData& meta) {
    frameInterval_ = params_.fps > 0 ? int64_t(1000u / uint32_t(params_.fps)) : 0;
    keyInterval_ = params_.fps > 0 && params_.gop > 0 ? int64_t(params_.gop) * 1000 / params_.fps : 0;
    // A new input session starts the rate anew (also after a source restart).
    lastFrameTime_ = 0;
    lastKeyTime_ = 0;
    nextSlot_ = 0;
    if (!UpdateEncoder(meta)) return ReaderLoop::Error;  // the loop drops this picture
    UpdateEncodedStream(OutputAgeLimit(params_));
    return ReaderLoop::Continue;
}

// The output rate keeps one slot a frame interval from the first picture on.
// A picture takes the next slot when it is at most half an interval early for
// it; surplus pictures of a faster source find no slot. A source at the output
// rate whose frame times jitter (MJPEG over HTTP stamps arrival times) keeps
// every picture; keeping pictures at least an interval apart would lose each
// one that came a millisecond early.
bool VideoStreamConverter::TakesSlot(int64_t t) {
    if (frameInterval_ <= 0) return true;
    if (nextSlot_ == 0) nextSlot_ = t;
    if (t < nextSlot_ - frameInterval_ / 2) return false;
    nextSlot_ = std::max(nextSlot_, t - kSlotCreditMs) + frameInterval_;
    return true;
}

// A converter that may lose pictures leaves the processor to the recordings'
// converters while one of them is held up (on a machine with no processor to
// spare): it encodes one picture a second meanwhile, so that its viewers see
// fewer pictures, never none. It competes on equal terms otherwise, with the
// other processes of the machine too.
bool VideoStreamConverter::YieldsToKeepers(int64_t t) const {
    return !reader_->IsKeeper() && lastFrameTime_ > 0 && t >= lastFrameTime_ &&
           t - lastFrameTime_ < kYieldIntervalMs && VideoRawStream::KeepersHeldUp();
}

ReaderLoop::Result VideoStreamConverter::EncodeFrame(const VideoRawStream::Position& position) {
    const boost::shared_ptr<CFrameBufferBase>& picture = position.GetPicture();
    if (!picture) return ReaderLoop::Continue;
    const int64_t t = picture->frameTime;
    const int64_t d = t - lastFrameTime_;
    if (d < 0 && lastFrameTime_ > 0) {
        // The clock went back (a source restart or a time correction): stale
        // slots would hold back every picture until they are reached.
        CONV_LOG(Debug) << key_ << ", frame time went back by " << -d << " ms";
        nextSlot_ = 0;
    }
    if (!TakesSlot(t)) {
        ++skipped_;
        return ReaderLoop::Continue;
    }
    if (YieldsToKeepers(t)) {
        ++skipped_;
        ++yielded_;
        ++yieldedUnlogged_;
        uint64_t held = 0;
        if (yieldLog_.Allow(&held)) {
            CONV_LOG(Warning) << key_ << ", skipped " << yieldedUnlogged_
                              << " pictures while a recording's converter was behind" << utils::LogRepeats(held);
            yieldedUnlogged_ = 0;
        }
        return ReaderLoop::Continue;
    }
    if (lastFrameTime_ > 0 && d > 490) CONV_LOG(Debug) << key_ << ", frame time delta = " << d;
    lastFrameTime_ = t;
    return EncodeVideoFrame(picture, t) ? ReaderLoop::Continue : ReaderLoop::Error;
}

StreamConverterBase::LeftOut VideoStreamConverter::GetLeftOut() const {
    LeftOut l;
    const uint64_t yielded = yielded_.load();
    l.surplus = skipped_.load() - yielded;
    l.behind = yielded + reader_->GetSkippedCount();
    return l;
}

// A viewer starts at a key frame: one that was held back by pictures the
// converter skipped (a faster source, or pictures left to a held-up
// recording, one a second) would keep a new viewer waiting for many times
// the interval, and leave the stream's buffer with no key frame to start at.
// Half a frame interval of slack leaves the encoder's own key frames alone
// while every picture is encoded.
bool VideoStreamConverter::KeyFrameDue(int64_t t) const {
    if (keyInterval_ <= 0 || lastKeyTime_ <= 0) return false;
    return t < lastKeyTime_ || t - lastKeyTime_ >= keyInterval_ + frameInterval_ / 2;
}

bool VideoStreamConverter::EncodeVideoFrame(const boost::shared_ptr<CFrameBufferBase>& picture, int64_t frameTime) {
    uint32_t key = keyFrameRequested_.exchange(false) || KeyFrameDue(frameTime) ? 1 : 0;
    boost::shared_ptr<CFrameBufferBase> held = picture;
    if (!encoder_.m_pTransform || !encoder_.Encode(held, key)) {
        CONV_LOG(Error) << key_ << ", encode error!";
        return false;
    }
    ++encoded_;
    if (key) lastKeyTime_ = frameTime;
    const int64_t now = utils::GetMonotonicTimeInMs();
    if (encoder_.m_dwOutLen == 0) return true;
    if (!output_->WriteVideoFrame(encoder_.m_pOutData, encoder_.m_dwOutLen, key != 0, frameTime, now)) {
        CONV_LOG(Warning) << key_ << ", write frame failed!";
        return false;
    }
    return true;
}

void VideoStreamConverter::ConverterThread() {
    CONV_LOG(Debug) << key_ << ", begin loop";
    if (reader_->IsKeeper()) RaiseThisThread();
    const std::string name = (boost::format("VideoStreamConverter%1%") % ("[" + FormatStreamKey(key_) + "]")).str();
    // The raw reader starts at the oldest picture the ring holds, whatever the filter.
    const bool ok = ReaderLoop::Run<MediaReaderRawVideo>(
        name, reader_, [this](const VideoRawStream::MetaData& m) { return Update(m); },
        [this](const VideoRawStream::Position& p) { return EncodeFrame(p); }, utils::BufferOffsetMs(0));
    if (!ok) {
        MarkFailed();
        CONV_LOG(Error) << key_ << ", loop stopped with critical error";
    }
    CONV_LOG(Debug) << key_ << ", stopped, this = " << static_cast<const void*>(this);
}

}  // namespace cc_stream
