#include "cc_streams/media_stream_raw.h"

#include <algorithm>
#include <cstring>

#include "cc_streams/stream_allocator.h"
#include "cc_streams/stream_format.h"

namespace cc_stream {

#define MSR_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<" << GetStreamName() << "> "

namespace {

VideoRawParams InitialRawParams() {
    VideoRawParams p;
    p.codec = 32000;
    return p;
}

// Raw sources of the allocator are made here.
const bool kRegistered = [] {
    StreamAllocator::SetRawStreamFactory(
        [](const MediaStream::InitParams& init, const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher,
           const utils::MediaCircularBuffer::Limits& limits, bool timeShift,
           const boost::shared_ptr<utils::mbus::MsgBus>& bus) -> MediaStreamRawBase* {
            return new MediaStreamRaw(init, dispatcher, InitialRawParams(), limits, timeShift, bus);
        });
    return true;
}();

}  // namespace

MediaStreamRaw::MediaStreamRaw(const InitParams& init, const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher,
                               const VideoRawParams& video, const utils::MediaCircularBuffer::Limits& limits,
                               bool timeShift, const boost::shared_ptr<utils::mbus::MsgBus>& bus)
    : MediaStream(init, 1, bus),
      rawStream_(std::make_shared<VideoRawStream>(
          dispatcher, FormatUniqueId(init.key, UniqueType::video, UniqueType::source, false), video)),
      videoTimeShift_("TS-video:" + GetStreamName()),
      audioTimeShift_("TS-audio:" + GetStreamName()) {
    if (limits.hard != 0 && limits.soft != 0)
        audioStream_ = std::make_shared<EncodedStream>(
            dispatcher, FormatUniqueId(init.key, UniqueType::audio, UniqueType::source, false), limits);
    SetUpPool(video);
    videoTimeShift_.Reset(timeShift, 2000);
    audioTimeShift_.Reset(timeShift, 2000);
    OnStreamParamsChanged(GetVideoParams());
}

// Readers may hold the buffers longer than the stream lives: wake them, so
// they find their stream gone and end.
MediaStreamRaw::~MediaStreamRaw() {
    CloseLedger();  // before the members the flusher's publication reads go
    EndClients();
}

void MediaStreamRaw::EndClients() {
    DetachClients();
    rawStream_->Post("video");
    if (audioStream_) audioStream_->Post("audio");
}

void MediaStreamRaw::SetUpPool(const VideoRawParams& p) {
    const uint32_t w = uint32_t(std::max(0, p.width)), h = uint32_t(std::max(0, p.height));
    const uint64_t size = RawFrameSize(p.csp, w, h);
    // Blocks hold the whole picture as the converters read it, even where a
    // source hands over only the size rule's bytes.
    // Beyond its own blocks the pool may lend what the ring keeps for a
    // reader that must see every picture; those go back to the heap.
    const uint32_t kept = uint32_t(std::min<uint64_t>(VideoRawStream::kKeepBytes / std::max<uint64_t>(size, 1), 4096));
    if (size != 0)
        pool_.Init(kPoolBuffers + kept, uint32_t(size), rawStream_.get(), uint32_t(RawFrameCapacity(p.csp, w, h)),
                   kPoolBuffers);
    MSR_LOG(Debug) << "raw frame len = " << size / 1024 << " KByte";
}

VideoParams MediaStreamRaw::GetVideoParams() const {
    const VideoRawParams p = rawStream_->GetVideoParams();
    return VideoParams(p.codec, p.width, p.height);
}

AudioParams MediaStreamRaw::GetAudioParams() const {
    if (!audioStream_) return AudioParams(-1, 0, 0, 0);
    return audioStream_->GetAudioParams();
}

void MediaStreamRaw::ResetStreamParams() { rawStream_->SetVideoParameters(InitialRawParams()); }

void MediaStreamRaw::SetBufferLimit(unsigned seconds) {
    if (audioStream_) audioStream_->SetBufferLimit(seconds);
}

void MediaStreamRaw::ResetBuffer() {
    videoTimeShift_.Reset();
    audioTimeShift_.Reset();
    if (audioStream_) audioStream_->ResetBuffer();
    rawStream_->Clear();
}

bool MediaStreamRaw::WriteAudioFrame(const uint8_t* data, uint32_t size, int64_t frameTime) {
    const int64_t local = audioTimeShift_.FrameToLocalTime(frameTime, 0);
    if (!audioStream_) return true;
    return audioStream_->WriteAudioFrame(data, size, local, 0);
}

void MediaStreamRaw::SetAudioStreamParams(int codec, const AudioParams& format, const std::vector<uint8_t>& extra) {
    if (!audioStream_) return;
    const AudioParams params(codec, format.sampleRate, format.channels, format.sampleFormat);
    audioStream_->SetAudioStreamParams(params, extra);
    OnStreamParamsChanged(params);
}

void MediaStreamRaw::SetVideoStreamParams(unsigned width, unsigned height, unsigned colourSpace) {
    MSR_LOG(Debug) << "SetVideoStreamParams: colorpace = " << colourSpace << ", size = " << width << " x " << height;
    VideoRawParams p;
    p.codec = 32000;
    // Sides beyond the cap get no size rule: the stream then drops pictures.
    p.width = int32_t(std::min<unsigned>(width, 0x7fffffff));
    p.height = int32_t(std::min<unsigned>(height, 0x7fffffff));
    p.csp = colourSpace;
    if (!rawStream_->SetVideoParameters(p)) return;
    pool_.Clear();
    const uint64_t size = RawFrameSize(colourSpace, width, height);
    if (size == 0)
        MSR_LOG(Warning) << "SetVideoStreamParams: no picture layout for colour space " << colourSpace << ", size "
                         << width << " x " << height << ", pictures are dropped";
    SetUpPool(p);
    SetUpdateFrameTime();
    OnStreamParamsChanged(GetVideoParams());
}

void MediaStreamRaw::WriteVideoFrame(const uint8_t* picture, int64_t frameTime) {
    boost::shared_ptr<CFrameBufferBase> buffer;
    if (!pool_.GetFrameBuffer(buffer)) {
        MSR_LOG(Warning) << "WriteVideoFrame: frame pool is out of frames!";
        return;
    }
    Fill(*buffer, picture, pool_.GetBufferSize());
    WriteVideoFrame(buffer, frameTime);
}

void MediaStreamRaw::Fill(CFrameBufferBase& buffer, const uint8_t* picture, size_t size) const {
    const size_t capacity = pool_.GetCapacity();
    const size_t copied = std::min(size, capacity);
    std::memcpy(buffer.GetAddr(), picture, copied);
    // Only 4:2:0 chroma lies beyond the size rule: missing samples are neutral.
    if (copied < capacity) std::memset(buffer.GetAddr() + copied, 128, capacity - copied);
}

bool MediaStreamRaw::WriteVideoFrame(const uint8_t* picture, size_t size, int64_t frameTime) {
    const uint32_t need = pool_.GetBufferSize();
    uint64_t held = 0;
    if (need == 0 || picture == nullptr || size < need) {
        const VideoRawParams p = rawStream_->GetVideoParams();
        if (shortLog_.Allow(&held))
            MSR_LOG(Warning) << "WriteVideoFrame: picture of " << size << " bytes dropped, " << p.width << " x "
                             << p.height << " colour space " << p.csp << " needs " << need << utils::LogRepeats(held);
        CountDroppedFrames(FrameStage::Stream, 1, "its picture is smaller than its size says");
        return false;
    }
    boost::shared_ptr<CFrameBufferBase> buffer;
    if (!pool_.GetFrameBuffer(buffer)) {
        if (poolLog_.Allow(&held))
            MSR_LOG(Warning) << "WriteVideoFrame: frame pool is out of frames!" << utils::LogRepeats(held);
        CountDroppedFrames(FrameStage::Stream, 1, "no picture buffer is free");
        return true;
    }
    // A source that hands over the whole picture keeps its last chroma samples.
    Fill(*buffer, picture, size);
    WriteVideoFrame(buffer, frameTime);
    return true;
}

void MediaStreamRaw::WriteVideoFrame(const boost::shared_ptr<CFrameBufferBase>& picture, int64_t frameTime) {
    if (!picture) return;
    const int64_t local = videoTimeShift_.FrameToLocalTime(frameTime, 0);
    picture->frameTime = local;
    rawStream_->WriteVideoFrame(picture, nullptr);
    OnNewVideoFrame(local, true);
}

}  // namespace cc_stream
