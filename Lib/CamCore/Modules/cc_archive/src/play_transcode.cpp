#include "cc_archive/play_transcode.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

#include <MediaCodec/AudioHelpers.h>
#include <MediaCodec/CodecLoader.h>
#include <MediaCodec/VideoDecoderWrapper.h>
#include <MediaCodec/VideoEncoderHelper.h>
#include <hwaccel/manager.h>
#include <mediacodec/media_codec.h>

#include "archive_log.h"

// ---- audio time keeper

bool CAudioStreamTime::Init(int32_t bytesPerSampleFrame, uint32_t sampleRate, const std::string& name) {
    name_ = name;
    left_ = 0;
    if (bytesPerSampleFrame <= 0 || sampleRate == 0) {
        bytesPerSampleFrame_ = 0;
        sampleRate_ = 0;
        return false;
    }
    bytesPerSampleFrame_ = bytesPerSampleFrame;
    sampleRate_ = sampleRate;
    return true;
}

uint32_t CAudioStreamTime::GetLenInMsWithLeft(uint32_t bytes) {
    if (bytesPerSampleFrame_ <= 0 || sampleRate_ == 0)
        return 0;
    const uint32_t frame = static_cast<uint32_t>(bytesPerSampleFrame_);
    const uint32_t samples = bytes / frame;
    const uint32_t rest = bytes % frame;
    if (rest != 0)
        ORV_LOG(ccdll, ::orvlog::Error) << "CAudioStreamTime::GetLenInMsWithLeft(" << name_
                                        << "): crtitical error. Unalignrd input. Left " << rest << " bytes";
    // 64 bits: a long block times 1000 must not wrap.
    const uint64_t e = uint64_t(samples) * 1000 + left_;
    left_ = static_cast<uint32_t>(e % sampleRate_);
    return static_cast<uint32_t>(e / sampleRate_);
}

namespace cc_archive {
namespace {

const char kTag[] = "play_proc";

#define XC_LOG(sev, op) ARC_LOG(sev, op, kTag)

bool IsWholePicture(const cc_stream::ZoomControl& z) {
    return z.left == 0 && z.top == 0 && z.right == 100 && z.bottom == 100;
}

// The playback helpers may use a hardware codec; they belong to no stream.
cc_hwaccel::Request PlayHwRequest() {
    cc_hwaccel::Request r;
    r.enabled = true;
    r.mode = 0;
    return r;
}

template <typename Output>
std::string CodecList(const std::vector<Output>& outputs) {
    std::ostringstream s;
    for (size_t i = 0; i < outputs.size(); ++i) s << (i ? ", " : "") << outputs[i].codec;
    return s.str();
}

}  // namespace

// ---- video

ArchivePlayProcessorVideoHelper::ArchivePlayProcessorVideoHelper() = default;

ArchivePlayProcessorVideoHelper::~ArchivePlayProcessorVideoHelper() { Cleanup(); }

void ArchivePlayProcessorVideoHelper::Init() {
    outputsRequested_ = false;
    strictSize_ = true;
}

void ArchivePlayProcessorVideoHelper::Cleanup() { CleanupTranscodeEnv(); }

void ArchivePlayProcessorVideoHelper::CleanupTranscodeEnv() {
    // The encoder may hold the decoder's last picture: it goes first.
    if (encoder_) encoder_->Destroy();
    encoder_.reset();
    if (decoder_) decoder_->Destroy();
    decoder_.reset();
    std::vector<uint8_t>().swap(keyFrame_);
    lastWidth_ = lastHeight_ = 0;
}

bool ArchivePlayProcessorVideoHelper::SetPlayParams(const std::vector<cc_stream::VideoOutputConvertedParams>& outputs,
                                                    const cc_stream::ZoomControl& zoom, bool strictSize) {
    outputs_ = outputs;
    zoom_ = zoom;
    strictSize_ = strictSize;
    outputsRequested_ = !outputs.empty();
    return true;
}

bool ArchivePlayProcessorVideoHelper::IsTranscodeOn() const { return outputsRequested_ && decoder_ && encoder_; }

bool ArchivePlayProcessorVideoHelper::ChooseTarget(const video_arch2::CodecInfo& codec,
                                                   cc_stream::VideoOutputConvertedParams* target,
                                                   bool* lenient) const {
    *lenient = !strictSize_ && codec.streamCount != 1;
    if (IsWholePicture(zoom_)) {
        for (const cc_stream::VideoOutputConvertedParams& o : outputs_) {
            if (o.codec != codec.videoCodecType) continue;
            if (!*lenient && o.width != 0 && o.height != 0 && !(o.width == codec.width && o.height == codec.height))
                continue;
            if (o.codec != -1) {
                *target = o;
                return true;
            }
            break;
        }
    }
    const std::set<int> encodable = MediaCodec_GetSupportedVideoEncoders();
    for (const cc_stream::VideoOutputConvertedParams& o : outputs_) {
        if (encodable.count(o.codec)) {
            *target = o;
            return true;
        }
    }
    *target = cc_stream::VideoOutputConvertedParams();
    return false;
}

bool ArchivePlayProcessorVideoHelper::SetCodecParams(const video_arch2::CodecInfo& codec) {
    CleanupTranscodeEnv();
    if (!outputsRequested_) {
        XC_LOG(Info, "SetCodecParams") << "video transcode is disabled";
        return true;
    }
    cc_stream::VideoOutputConvertedParams target;
    bool lenient = false;
    ChooseTarget(codec, &target, &lenient);

    const uint32_t recordWidth = static_cast<uint32_t>(codec.width);
    const uint32_t recordHeight = static_cast<uint32_t>(codec.height);
    const uint32_t width = static_cast<uint32_t>(target.width);
    const uint32_t height = static_cast<uint32_t>(target.height);
    if (target.codec == codec.videoCodecType && IsWholePicture(zoom_)) {
        const bool notSmaller = recordHeight > recordWidth ? height >= recordHeight : width >= recordWidth;
        if (width == 0 || height == 0 || lenient || (width == recordWidth && height == recordHeight) || notSmaller) {
            XC_LOG(Debug, "SetCodecParams") << "use original video";
            return true;
        }
    }
    if (target.codec == -1) {
        XC_LOG(Error, "SetCodecParams") << "no requested video output can be encoded (requested codecs: "
                                        << CodecList(outputs_) << ")";
        return false;
    }

    // An output of no size is the record's size. Nothing is made larger than
    // the record (a bigger picture holds no more detail) nor than the scaler
    // and the encoders take.
    uint32_t outWidth = width, outHeight = height;
    if (outWidth == 0 || outHeight == 0) outWidth = recordWidth, outHeight = recordHeight;
    const uint32_t capWidth = std::min(recordWidth, kMaxOutputSide);
    const uint32_t capHeight = std::min(recordHeight, kMaxOutputSide);
    if (outWidth > capWidth || outHeight > capHeight) {
        const uint32_t w = std::min(outWidth, capWidth), h = std::min(outHeight, capHeight);
        XC_LOG(Warning, "SetCodecParams") << "requested video output " << outWidth << "x" << outHeight
                                          << " is larger than the record (" << recordWidth << "x" << recordHeight
                                          << "), using " << w << "x" << h;
        outWidth = w, outHeight = h;
    }
    if (outWidth < kMinOutputSide || outHeight < kMinOutputSide) {
        XC_LOG(Error, "SetCodecParams") << "requested video output " << outWidth << "x" << outHeight
                                        << " is smaller than " << kMinOutputSide << "x" << kMinOutputSide;
        return false;
    }

    XC_LOG(Debug, "SetCodecParams") << "use transcoded video";
    decoder_.reset(new CVideoDecoderHelper);
    if (!decoder_->Create(codec.videoCodecType, recordWidth, recordHeight, PlayHwRequest())) {
        XC_LOG(Error, "SetCodecParams") << "Create video decoder error";
        decoder_.reset();
        return false;
    }
    target.width = static_cast<int32_t>(outWidth);
    target.height = static_cast<int32_t>(outHeight);
    encoderInfo_ = target;
    if (!CreateVideoEncoder(codec, target)) {
        XC_LOG(Error, "SetCodecParams") << "Create video encoder error";
        return false;
    }
    return true;
}

bool ArchivePlayProcessorVideoHelper::CreateVideoEncoder(const video_arch2::CodecInfo& codec,
                                                         const cc_stream::VideoOutputConvertedParams& target) {
    if (!decoder_) return false;
    ARC_LOG(Debug, "CreateVideoEncoder", "VideoStreamConverter")
        << "create, FPS current = " << target.fps << ", i-frame interval = " << target.gop;
    VIDEO_ENCODER_HELPER request;
    request.zoom.SetResolution(static_cast<uint32_t>(target.width), static_cast<uint32_t>(target.height), nullptr);
    if (!request.zoom.SetZoom(zoom_.left, zoom_.top, zoom_.right - zoom_.left, nullptr)) {
        XC_LOG(Error, "CreateVideoEncoder") << "set zoom failed";
        return false;
    }
    // Never more pictures per second than recorded, and at least 5.
    const int32_t fps = std::max(5, std::min(std::max(target.fps, 0), std::max(codec.frameRate, 0)));
    request.codec = target.codec;
    request.encMode = 0;
    request.keyInterv = target.gop;
    request.bitrateKbps = static_cast<uint32_t>(std::max(target.bitrate, 0));
    request.fps = static_cast<uint32_t>(fps);
    request.rawCsp = target.csp;
    request.csp = decoder_->m_dwCsp;
    request.width = static_cast<uint32_t>(codec.width);
    request.height = static_cast<uint32_t>(codec.height);
    encoder_.reset(new CVideoEncoderHelper);
    if (!encoder_->Create(&request, PlayHwRequest())) {
        XC_LOG(Error, "CreateVideoEncoder") << "create video encoder failed";
        encoder_.reset();
        return false;
    }
    return true;
}

bool ArchivePlayProcessorVideoHelper::Decode(const uint8_t* data, uint32_t size) {
    return decoder_ && data && size && decoder_->Decode(data, size);
}

bool ArchivePlayProcessorVideoHelper::Decode(const video_arch2::ArchiveFrame& frame) {
    if (!decoder_) return false;
    auto picture = [this] { return !decoder_->m_bNoPicture && decoder_->m_pOutFrame; };
    // A frame without bytes is refused like one the decoder cannot read.
    if (frame.data && frame.dataSize && decoder_->Decode(frame.data, frame.dataSize)) {
        if (frame.key) keyFrame_.assign(frame.data, frame.data + frame.dataSize);
        return picture();
    }
    if (frame.key && !keyFrame_.empty()) {
        if (decoder_->Decode(keyFrame_.data(), static_cast<uint32_t>(keyFrame_.size()))) {
            XC_LOG(Warning, "Decode") << "Decode video key frame error, using last successfully decoded instead";
            return picture();
        }
        XC_LOG(Error, "Decode") << "Failed to decode last successfully decoded video frame";
        return false;
    }
    XC_LOG(Warning, "Decode") << "Decode video frame error [isKeyFrame: " << (frame.key ? 1 : 0)
                              << "], skipping frame..";
    return false;
}

bool ArchivePlayProcessorVideoHelper::Encode(int64_t time, video_arch2::ArchiveFrame* slot) {
    if (!decoder_ || !encoder_) return false;
    uint32_t key = 0;
    if (!encoder_->Encode(decoder_->m_pOutFrame, key)) {
        XC_LOG(Error, "Encode") << "Encode video failed";
        return false;
    }
    *slot = video_arch2::ArchiveFrame(encoder_->m_pOutData, encoder_->m_dwOutLen, video_arch2::kVideoFrameId, time,
                                      key != 0);
    if (encoder_->m_dwOutLen) {
        lastWidth_ = encoder_->m_dwOutWidth;
        lastHeight_ = encoder_->m_dwOutHeight;
    }
    return true;
}

// ---- audio

ArchivePlayProcessorAudioHelper::ArchivePlayProcessorAudioHelper() = default;

ArchivePlayProcessorAudioHelper::~ArchivePlayProcessorAudioHelper() { Cleanup(); }

void ArchivePlayProcessorAudioHelper::Init() {
    mode_ = kNotSet;
    outputsRequested_ = false;
    runningTime_ = 0;
}

void ArchivePlayProcessorAudioHelper::Cleanup() { CleanupTranscodeEnv(); }

void ArchivePlayProcessorAudioHelper::CleanupTranscodeEnv() {
    if (encoder_) encoder_->Destroy();
    encoder_.reset();
    if (decoder_) decoder_->Destroy();
    decoder_.reset();
    pcm_ = nullptr;
    pcmLeft_ = pcmFed_ = 0;
    encoderHoldsMore_ = false;
    lastOutTime_ = 0;
}

bool ArchivePlayProcessorAudioHelper::SetPlayParams(const std::vector<cc_stream::AudioOutputEncodedParams>& outputs) {
    mode_ = !outputs.empty() && outputs.front().codec == -1 ? kOff : kOn;
    outputsRequested_ = !outputs.empty();
    outputs_ = outputs;
    return true;
}

bool ArchivePlayProcessorAudioHelper::IsTranscodeOn() const { return decoder_ && encoder_; }

bool ArchivePlayProcessorAudioHelper::SetCodecParams(const video_arch2::CodecInfo& codec) {
    if (mode_ != kOn) return false;
    runningTime_ = 0;
    mode_ = kOff;
    CleanupTranscodeEnv();
    if (codec.audioCodecType == -1) return false;
    if (!outputsRequested_) {
        mode_ = kOn;
        return true;
    }
    cc_stream::AudioOutputEncodedParams target;
    auto found = std::find_if(outputs_.begin(), outputs_.end(), [&](const cc_stream::AudioOutputEncodedParams& o) {
        return o.codec == codec.audioCodecType;
    });
    if (found == outputs_.end()) {
        const std::set<int> encodable = MediaCodec_GetSupportedAudioEncoders();
        found = std::find_if(outputs_.begin(), outputs_.end(),
                             [&](const cc_stream::AudioOutputEncodedParams& o) { return encodable.count(o.codec); });
    }
    if (found != outputs_.end()) target = *found;
    XC_LOG(Info, "SetCodecParams") << "Source audio codec: " << codec.audioCodecType
                                   << ", dest audio codec: " << target.codec;
    if (target.codec == codec.audioCodecType) {
        mode_ = kOn;
        return true;
    }
    if (target.codec == -1) {
        XC_LOG(Error, "SetCodecParams") << "no requested audio output can be encoded (requested codecs: "
                                        << CodecList(outputs_) << ")";
        return false;
    }
    // Decoded audio is timed by its amount: a format without a sample size
    // or a rate would stop the time line (and divide by zero).
    if (codec.audioSampleRate <= 0 || codec.audioChannels <= 0) {
        XC_LOG(Error, "SetCodecParams") << "Audio format can't be timed: sample rate " << codec.audioSampleRate
                                        << ", channels " << codec.audioChannels;
        return false;
    }
    int sampleFormat = codec.audioCodecType == 32000 ? 8 : 2;
    decoder_.reset(new CAudioDecoderHelper);
    if (!decoder_->Create(codec.audioCodecType, codec.audioChannels, codec.audioSampleRate, sampleFormat, nullptr, 0,
                          0)) {
        XC_LOG(Error, "SetCodecParams") << "Create audio decoder error";
        CleanupTranscodeEnv();
        return false;
    }
    const uint32_t frameBytes = static_cast<uint32_t>(codec.audioChannels) *
                                AudioBitsPerSample(static_cast<uint32_t>(sampleFormat)) / 8;
    if (!timeKeeper_.Init(static_cast<int32_t>(frameBytes), static_cast<uint32_t>(codec.audioSampleRate),
                          "play_proc")) {
        XC_LOG(Error, "SetCodecParams") << "Audio format can't be timed: sample format " << sampleFormat
                                        << ", channels " << codec.audioChannels;
        CleanupTranscodeEnv();
        return false;
    }
    encoderInfo_ = target;
    const AUDIO_FORMAT input{static_cast<uint32_t>(codec.audioSampleRate), static_cast<uint32_t>(codec.audioChannels),
                             static_cast<uint32_t>(sampleFormat)};
    encoder_.reset(new CAudioEncoderHelper);
    if (!encoder_->Create(target, input)) {
        XC_LOG(Error, "SetCodecParams") << "Create audio encoder error";
        CleanupTranscodeEnv();
        return false;
    }
    inFrameBytes_ = frameBytes;
    inRate_ = input.sampleRate;
    mode_ = kOn;
    return true;
}

bool ArchivePlayProcessorAudioHelper::Decode(const video_arch2::ArchiveFrame& frame, int64_t* time) {
    if (mode_ != kOn || !decoder_) return false;
    if (runningTime_ == 0) runningTime_ = frame.time;
    *time = runningTime_;
    if (!frame.data || !frame.dataSize || !decoder_->Decode(frame.data, frame.dataSize)) {
        XC_LOG(Error, "Decode") << "Decode audio frame error: ";
        return false;
    }
    runningTime_ += timeKeeper_.GetLenInMsWithLeft(decoder_->m_dwPcmLen);
    return true;
}

bool ArchivePlayProcessorAudioHelper::Encode(int64_t time, video_arch2::ArchiveFrame* slot) {
    if (mode_ != kOn || !decoder_ || !encoder_) return false;
    *slot = video_arch2::ArchiveFrame(nullptr, 0, video_arch2::kAudioFrameId, time, false);
    pcm_ = decoder_->m_pPcmBuf;
    pcmLeft_ = decoder_->m_dwPcmLen;
    pcmFed_ = 0;
    pcmTime_ = time;
    if (Pump(slot) == kPumpFailed) {
        XC_LOG(Error, "Encode") << "Encode audio failed";
        return false;
    }
    return true;
}

bool ArchivePlayProcessorAudioHelper::FlushEncoderBuffer(video_arch2::ArchiveFrame* slot) {
    if (mode_ != kOn || !encoder_) return false;
    switch (Pump(slot)) {
    case kPumpFailed: XC_LOG(Error, "FlushEncoderBuffer") << "Flush: encode audio failed"; return false;
    case kPumpNothing: return false;
    case kPumpOutput: return true;
    }
    return false;
}

uint32_t ArchivePlayProcessorAudioHelper::NextChunk() const {
    const CAudioEncoderHelper& e = *encoder_;
    uint64_t chunk = std::min(pcmLeft_, e.m_dwMaxSoundIn);
    // The encoder keeps what it has not encoded yet in a buffer of its own
    // and empties that buffer when a feed would overflow it: never give it
    // more than the room left.
    const uint32_t room = e.m_dwMaxSoundToEncode > e.m_dwLeftLen ? e.m_dwMaxSoundToEncode - e.m_dwLeftLen : 0;
    if (!e.m_pResampler) {
        chunk = std::min<uint64_t>(chunk, room);
    } else {
        // Measured in the resampler's output, with a margin for the samples
        // it holds back from one call to the next.
        const uint64_t inRate = uint64_t(inRate_) * inFrameBytes_;
        const uint64_t outRate = uint64_t(e.m_encFormat.sampleRate) * e.m_dwFrameSize;
        const uint64_t margin = 256ull * e.m_dwFrameSize;
        const uint64_t usable = room > margin ? room - margin : 0;
        if (outRate) chunk = std::min(chunk, usable * inRate / outRate);
    }
    if (chunk < pcmLeft_ && inFrameBytes_) chunk -= chunk % inFrameBytes_;
    return static_cast<uint32_t>(chunk);
}

int64_t ArchivePlayProcessorAudioHelper::FeedTime() const {
    if (pcmTime_ == 0 || !inFrameBytes_ || !inRate_) return pcmTime_;
    return pcmTime_ + int64_t(pcmFed_ / inFrameBytes_) * 1000 / inRate_;
}

ArchivePlayProcessorAudioHelper::PumpResult ArchivePlayProcessorAudioHelper::Pump(video_arch2::ArchiveFrame* slot) {
    CAudioEncoderHelper& e = *encoder_;
    auto output = [&](int64_t t) {
        // The encoder's first blocks carry its start-up delay and may be
        // stamped before one already sent: the client's time line never
        // goes back.
        if (lastOutTime_ != 0 && t < lastOutTime_) t = lastOutTime_;
        lastOutTime_ = t;
        *slot = video_arch2::ArchiveFrame(e.m_pCompressedBuf, e.m_dwCompressedLen, video_arch2::kAudioFrameId, t,
                                          false);
        return kPumpOutput;
    };
    for (;;) {
        // First what the encoder still holds in whole frames: it encodes one
        // frame per call.
        while (encoderHoldsMore_ && e.m_dwLeftLen > 0) {
            const uint32_t before = e.m_dwLeftLen;
            // The time where the encoder's input ends; it counts back from
            // there to the block it gives out.
            int64_t t = FeedTime();
            if (!e.Encode(0, t)) return kPumpFailed;
            if (e.m_dwCompressedLen) return output(t);
            if (e.m_dwLeftLen >= before) break;
        }
        encoderHoldsMore_ = false;
        if (pcmLeft_ == 0) return kPumpNothing;
        const uint32_t chunk = NextChunk();
        if (chunk == 0) {
            XC_LOG(Warning, "Encode") << "audio encoder takes no more input, " << pcmLeft_ << " bytes dropped";
            pcmLeft_ = 0;
            return kPumpNothing;
        }
        std::memcpy(e.m_pSoundBuf, pcm_ + pcmFed_, chunk);
        int64_t t = FeedTime();
        pcmFed_ += chunk;
        pcmLeft_ -= chunk;
        if (!e.Encode(chunk, t)) return kPumpFailed;
        encoderHoldsMore_ = true;
        if (e.m_dwCompressedLen) return output(t);
    }
}

}  // namespace cc_archive
