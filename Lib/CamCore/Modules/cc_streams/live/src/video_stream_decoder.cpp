#include <boost/bind/bind.hpp>
#include <boost/format.hpp>

#include <MediaCodec/VideoDecoderWrapper.h>
#include <utils/mbus/msgbus.h>
#include <utils/time.h>

#include "cc_streams/stream_format.h"
#include "cc_streams/stream_workers.h"

namespace cc_stream {

#define DEC_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<VideoStreamDecoder> " << key_

namespace {
const unsigned kWaitSliceMs = 500;
}

bool VideoStreamDecoder::FpsCounter::Update(int64_t time) {
    if (count == 0) periodStart = time;
    ++count;
    if (time - periodStart > period) {
        fps = count * 1000.0 / double(time - periodStart);
        count = 0;
        return true;
    }
    return false;
}

VideoStreamDecoder::VideoStreamDecoder(std::shared_ptr<EncodedStream> input, boost::shared_ptr<MediaStreamClient> client,
                                       const cc_hwaccel::Request& request, utils::BufferOffsetMs startOffset,
                                       const StreamKey& key, const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher,
                                       const boost::shared_ptr<utils::mbus::MsgBus>& coreBus)
    : key_(key),
      input_(std::move(input)),
      client_(std::move(client)),
      waiter_(input_),
      inner_(std::make_shared<VideoRawStream>(dispatcher, FormatUniqueId(key, UniqueType::video, UniqueType::decoded, false),
                                              VideoRawParams())),
      createdAt_(utils::GetMonotonicTimeInMs()),
      startOffset_(startOffset),
      request_(request),
      coreBus_(coreBus) {
    task_ = utils::InvokeAsyncTask(boost::bind(&VideoStreamDecoder::DecoderThread, this));
    if (!task_) throw std::runtime_error("Failed to create video decoder thread");
}

VideoStreamDecoder::~VideoStreamDecoder() {
    Stop();
    decoder_.reset();
}

void VideoStreamDecoder::Stop() {
    waiter_.Cancel();
    if (task_) task_->Wait();
}

void VideoStreamDecoder::RecomputeFps() {
    if (fpsRequests_.empty() || fpsRequests_.rbegin()->first == 0)
        decodedFps_ = 0;
    else
        decodedFps_ = fpsRequests_.begin()->first;
}

void VideoStreamDecoder::SetDecodedFps(unsigned fps) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    ++fpsRequests_[fps];
    RecomputeFps();
}

void VideoStreamDecoder::RemoveDecodedFps(unsigned fps) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    auto it = fpsRequests_.find(fps);
    if (it == fpsRequests_.end()) return;
    if (--it->second > 0) return;
    fpsRequests_.erase(it);
    RecomputeFps();
}

unsigned VideoStreamDecoder::GetDecodedFps() const {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    return decodedFps_;
}

bool VideoStreamDecoder::UpdateDecoder(const EncodedStream::Meta& meta) {
    DEC_LOG(Debug) << ", new params: " << VideoCodecName(meta.video.codec) << ", " << meta.video.width << ", "
                   << meta.video.height;
    decoder_.reset();
    VideoDecoderWrapper::Params p;
    p.codec = meta.video.codec;
    p.width = uint32_t(std::max(0, meta.video.width));
    p.height = uint32_t(std::max(0, meta.video.height));
    p.csp = RAW_CSP_I420;
    p.callback = inner_.get();
    p.allowCspChange = true;
    decoder_ = VideoDecoderWrapper::Create(p, request_);
    if (!decoder_) {
        DEC_LOG(Error) << ", create failed";
        return false;
    }
    VideoRawParams raw;
    raw.width = meta.video.width;
    raw.height = meta.video.height;
    raw.csp = decoder_->csp;
    inner_->SetVideoParameters(raw);
    inner_->ForceUpdateSession();
    return true;
}

boost::shared_ptr<CFrameBufferBase> VideoStreamDecoder::DecodeVideoFrame(const EncodedStream::Packet& packet) {
    boost::shared_ptr<CFrameBufferBase> picture;
    if (!decoder_ || !decoder_->decoder) {
        DEC_LOG(Error) << ", invalid state";
        return picture;
    }
    const unsigned fps = GetDecodedFps();
    // Pictures come out in the order they are shown, each with its own
    // presentation time (a B-frame's is earlier than the frame decoded
    // before it).
    const int rc = decoder_->decoder->Decode(const_cast<uint8_t*>(packet.data.data), int(packet.data.size), picture,
                                             packet.data.frameTime + packet.data.composition, fps);
    switch (rc) {
    case VIDEO_DECODE_OK:
        // The picture keeps the decoder's time for it: with B-frames it is
        // not the time of the packet that completed it.
        if (picture) picture->writeTime = packet.data.writeTime;
        return picture;
    case VIDEO_DECODE_NO_PICTURE: return nullptr;
    case VIDEO_DECODE_SIZE_CHANGED: {
        DEC_LOG(Warning) << ", frame resolution changed";
        // Restart the source of the stream actually read, whatever key the
        // decoder serves.
        StreamKey restart = key_;
        if (client_ && client_->GetMediaStream()) restart = client_->GetMediaStream()->GetStreamKey();
        if (coreBus_) coreBus_->Post(MediaStream::MakeRestartMsgType(restart), utils::mbus::MsgParams());
        return nullptr;
    }
    default: DEC_LOG(Error) << ", decode frame error: " << rc; return nullptr;
    }
}

void VideoStreamDecoder::ProcessFrame(const EncodedStream::Position& position) {
    EncodedStream::LockedReader pin = position.Lock();
    if (!pin.IsValid()) return;
    boost::shared_ptr<CFrameBufferBase> picture = DecodeVideoFrame(pin.GetData());
    if (!picture) return;
    if (fpsCounter_.Update(picture->frameTime)) DEC_LOG(Debug) << ", current FPS: " << fpsCounter_.GetFps();
    inner_->WriteVideoFrame(picture, nullptr);
}

StreamConverterBase::LeftOut VideoStreamDecoder::GetLeftOut() const {
    LeftOut l;
    l.behind = behind_.load();
    return l;
}

void VideoStreamDecoder::DecoderThread() {
    DEC_LOG(Debug) << ", begin decode only loop";
    EncodedStream::Position pos;
    bool placed = false, accepted = false, pending = false;

    // Prime the codec with what the buffer already held, without output. The
    // frame at which priming stops is the first one decoded for output.
    MoveResult r = input_->Update(pos, startOffset_, kVideoKeyFilter);
    placed = (r == Moved || r == NewSession);
    while (placed && !waiter_.IsCancelled()) {
        if (r == NewSession) {
            accepted = UpdateDecoder(pos.GetData());
            if (!accepted) break;
        }
        EncodedStream::LockedReader pin = pos.Lock();
        if (pin.IsValid()) {
            if (!SkipFrame(pin.GetData().data.writeTime)) {
                pending = true;
                break;
            }
            DecodeVideoFrame(pin.GetData());
        }
        r = input_->ReadNextFrame(pos, kVideoFilter);
        if (r == NoFrame) break;
        if (r == InvalidPosition) {
            placed = false;
            break;
        }
    }

    DEC_LOG(Debug) << ", begin main loop";
    // The video frame decoded last (or primed last, the frames after it being
    // for output): a step past the next one is a jump to the newest key frame
    // after the frames between them left the buffer undecoded. What priming
    // jumped over was never to be shown.
    bool counting = placed;
    uint64_t last = pos.VideoFrameNumber();
    bool ok = true;
    while (!waiter_.IsCancelled()) {
        if (pending) {
            pending = false;
            ProcessFrame(pos);
            last = pos.VideoFrameNumber();
            counting = true;
            continue;
        }
        waiter_.SubscribeOnNewFrame();
        r = placed ? input_->ReadNextFrame(pos, kVideoFilter) : InvalidPosition;
        if (r == InvalidPosition) r = input_->Update(pos, utils::BufferOffsetMs(0), kVideoKeyFilter);
        if (r == NoFrame || r == InvalidPosition) {
            if (!waiter_.IsCancelled()) waiter_.WaitFor(kWaitSliceMs);
            continue;
        }
        placed = true;
        const uint64_t number = pos.VideoFrameNumber();
        if (r == NewSession) {
            // A new session starts over: what its reset took is not counted.
            last = number;
            if (UpdateDecoder(pos.GetData()))
                accepted = true;
            else
                continue;  // skipped; later frames of the session find no decoder
        } else if (!accepted) {
            ok = false;
            break;
        } else if (counting && number > last + 1) {
            behind_ += number - last - 1;
        }
        ProcessFrame(pos);
        last = number;
        counting = true;
    }
    if (ok) {
        DEC_LOG(Debug) << ", stopped, this = " << static_cast<const void*>(this);
    } else {
        MarkFailed();
        DEC_LOG(Error) << ", loop stopped with critical error";
    }
}

}  // namespace cc_stream
