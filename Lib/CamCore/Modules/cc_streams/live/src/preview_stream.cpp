#include "cc_streams/preview_stream.h"

#include <MediaCodec/CodecLoader.h>
#include <boost/bind/bind.hpp>

#include <mediacodec/media_codec.h>
#include <utils/time.h>

#include "cc_streams/stream_format.h"

namespace cc_stream {

#define PV_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<PreviewStream> "

namespace {
const unsigned kWaitSliceMs = 500;

MoveResult NextVideo(VideoRawStream& ring, VideoRawStream::Position& pos, bool placed) {
    return placed ? ring.ReadNextFrame(pos, true) : InvalidPosition;
}
}  // namespace

unsigned PreviewStream::SampleBits(unsigned f) { return AudioBitsPerSample(f); }

PreviewStream::Inputs PreviewStream::FindInputs(MediaStreamManager& streams, StreamDecoderManager& decoders,
                                                const StreamKey& key,
                                                const boost::shared_ptr<utils::mbus::MsgBus>& coreBus,
                                                bool withAudio) {
    Inputs in;
    std::shared_ptr<MediaStream> stream = streams.FindStream(key);
    if (!stream) return in;
    in.client = stream->AddClient();
    if (auto raw = stream->GetVideoRawStream()) {
        in.video = raw;
    } else if (auto encoded = stream->GetVideoEncodedStream()) {
        auto decoder =
            decoders.GetVideoDecoder(encoded, cc_hwaccel::Request(), key, encoded->GetEventDispatcher(), in.client, coreBus);
        decoder->SetDecodedFps(0);
        in.video = decoder->GetInnerStream();
        in.worker = decoder;
    }
    std::shared_ptr<EncodedStream> audio = withAudio ? stream->GetAudioStream() : nullptr;
    if (audio) {
        // Raw samples (a microphone) pass through the decoder unchanged. A
        // decoder that cannot be made leaves the pictures without sound.
        try {
            if (auto decoder = decoders.GetAudioDecoder(audio, key, audio->GetEventDispatcher(), in.client)) {
                in.audio = decoder->GetInnerStream();
                in.audioWorker = decoder;
            }
        } catch (const std::exception& e) {
            PV_LOG(Error) << "FindInputs: no audio decoder, " << key << ": " << e.what();
        }
    }
    return in;
}

PreviewStream::PreviewStream(CPreviewStreamCallback* callback, const StreamKey& key, unsigned outputCsp,
                             const boost::optional<AUDIO_FORMAT>& outputAudio, const Inputs& inputs)
    : callback_(callback),
      key_(key),
      outputCsp_(outputCsp),
      inputs_(inputs),
      videoWaiter_(inputs.video),
      outputAudio_(outputAudio) {
    if (outputAudio_)
        PV_LOG(Info) << "output audio format" << ", channels = " << outputAudio_->channels
                     << ", sample_rate = " << outputAudio_->sampleRate
                     << ", sample_format = " << outputAudio_->sampleFormat;
    else
        PV_LOG(Info) << "no audio output format, use stream source format";
    if (!inputs_.video) {
        PV_LOG(Error) << "failed to create reader, " << key_;
        throw std::runtime_error("failed to create preview stream");
    }
    if (callback_ && !callback_->noDetectorState) detector_ = inputs_.detector;
    if (inputs_.client && inputs_.client->GetMediaStream()) motion_ = &inputs_.client->GetMediaStream()->GetMotionStore();
    if (inputs_.audio) {
        audioWaiter_.reset(new WorkerWaiter(inputs_.audio));
        PV_LOG(Error) << "use video+audio, " << key_;
        task_ = utils::InvokeAsyncTask(boost::bind(&PreviewStream::VideoAudioLoop, this));
    } else {
        PV_LOG(Error) << "no audio, only video,  " << key_;
        task_ = utils::InvokeAsyncTask(boost::bind(&PreviewStream::VideoLoop, this));
    }
}

PreviewStream::~PreviewStream() { Stop(); }

void PreviewStream::Stop() {
    stop_.exchange(true);
    videoWaiter_.Cancel();
    if (audioWaiter_) audioWaiter_->Cancel();
    if (task_) {
        PV_LOG(Debug) << "Wait for thread end, this = " << static_cast<const void*>(this);
        task_->Wait();
        PV_LOG(Debug) << "Finish wait thread end, this = " << static_cast<const void*>(this);
    }
}

bool PreviewStream::RebuildTransform(const CFrameBufferBase& frame) {
    PV_LOG(Info) << "video params changed";
    transform_ = MediaCodec_VideoTransform(frame.GetCsp(), int(frame.width), int(frame.height), nullptr, outputCsp_,
                                           int(frame.width), int(frame.height));
    if (!transform_) {
        PV_LOG(Error) << "failed to create video transform, colorspace = " << outputCsp_;
        return false;
    }
    VideoRawParams raw;
    raw.width = int32_t(frame.width);
    raw.height = int32_t(frame.height);
    raw.csp = frame.GetCsp();
    MediaStream* stream = inputs_.client ? inputs_.client->GetMediaStream() : nullptr;
    callback_->OnPreviewVideoStreamInfo(raw, stream ? stream->GetVideoParams() : VideoParams(),
                                        stream ? stream->GetAudioParams() : AudioParams());
    return true;
}

bool PreviewStream::SendVideo(const boost::shared_ptr<CFrameBufferBase>& frame) {
    if (transformNotReady_) return true;
    CFrameBufferBase* out = transform_->Transform(frame.get());
    if (!out) {
        PV_LOG(Error) << "failed to transform video frame";
        return false;
    }
    if (!motion_) {
        callback_->OnPreviewStreamVideoFrame(out->GetAddr(), nullptr, 0, 0);
        return true;
    }
    if (detector_ && detector_->IsActive(STREAM_QUALITY_HIGH))
        motion_->SetMotionData(nullptr, 0, 0, utils::GetLocalTimeInMs());  // motion everywhere
    motion_->ResetLastMotion();
    utils::LockGuard<utils::ThreadMutex> lock(motion_->mutex);
    callback_->OnPreviewStreamVideoFrame(out->GetAddr(), motion_->lastMotion.empty() ? nullptr : motion_->lastMotion.data(),
                                         motion_->width, motion_->height);
    return true;
}

bool PreviewStream::HandleVideo(MoveResult r, bool* pass) {
    if (r == InvalidPosition) {
        PV_LOG(Warning) << "reinitialize video position";
        r = inputs_.video->Update(videoPos_, true);
        videoPlaced_ = true;
        if (r == NoFrame) {
            PV_LOG(Debug) << "update, no new frame, continue";
            *pass = false;
            return true;
        }
    }
    switch (r) {
    case Moved: return SendVideo(videoPos_.GetPicture());
    case NewSession:
        if (!RebuildTransform(*videoPos_.GetPicture())) {
            transformNotReady_ = true;
            *pass = false;
            return true;
        }
        transformNotReady_ = false;
        return SendVideo(videoPos_.GetPicture());
    case InvalidPosition: PV_LOG(Error) << "video unexpected state"; return false;
    default: return true;
    }
}

void PreviewStream::VideoLoop() {
    while (!stop_.load()) {
        videoWaiter_.SubscribeOnNewFrame();
        MoveResult r = NextVideo(*inputs_.video, videoPos_, videoPlaced_);
        if (r == NoFrame) {
            if (!stop_.load()) videoWaiter_.WaitFor(kWaitSliceMs);
            continue;
        }
        bool pass = true;
        if (!HandleVideo(r, &pass)) break;
    }
}

bool PreviewStream::RebuildResampler(const EncodedStream::Meta& meta) {
    const AudioParams& a = meta.audio;
    PV_LOG(Info) << "audio params changed" << ", codec = " << a.codec << ", channels = " << a.channels
                 << ", sample_rate = " << a.sampleRate << ", sample_format = " << a.sampleFormat;
    resampler_.Destroy();
    AUDIO_FORMAT in{a.sampleRate, a.channels, a.sampleFormat};
    AUDIO_FORMAT announced = in;
    if (outputAudio_) {
        const uint64_t bytes = uint64_t(a.channels) * a.sampleRate * SampleBits(a.sampleFormat) / 8 * 5;
        if (!resampler_.Create(&in, &*outputAudio_, uint32_t(std::min<uint64_t>(bytes, UINT32_MAX)))) {
            PV_LOG(Error) << "failed to create audio resampler, disable audio";
            return false;
        }
        announced = *outputAudio_;
    }
    callback_->OnPreviewAudioStreamInfo(announced);
    return true;
}

bool PreviewStream::SendAudio(const EncodedStream::Position& position) {
    if (resamplerNotReady_) return true;
    EncodedStream::LockedReader pin = position.Lock();
    if (!pin.IsValid()) return true;
    const EncodedStream::Packet p = pin.GetData();
    if (!outputAudio_) {
        callback_->OnPreviewStreamAudioFrame(p.data.data, static_cast<unsigned long>(p.data.size));
        return true;
    }
    const uint8_t* out = nullptr;
    uint32_t outLen = 0;
    if (!resampler_.Resample(p.data.data, uint32_t(p.data.size), out, outLen)) {
        PV_LOG(Error) << "failed to resample audio";
        return false;
    }
    callback_->OnPreviewStreamAudioFrame(out, outLen);
    return true;
}

void PreviewStream::VideoAudioLoop() {
    EncodedStream& audio = *inputs_.audio;
    while (!stop_.load()) {
        videoWaiter_.SubscribeOnNewFrame();
        audioWaiter_->SubscribeOnNewFrame();
        MoveResult v = NextVideo(*inputs_.video, videoPos_, videoPlaced_);
        MoveResult a = audio.ReadNextFrame(audioPos_, kAudioFilter);
        if (v == NoFrame && a == NoFrame) {
            // Audio that arrives meanwhile goes out after the next picture.
            if (!stop_.load()) videoWaiter_.WaitFor(kWaitSliceMs);
            v = NextVideo(*inputs_.video, videoPos_, videoPlaced_);
        }
        bool pass = true;
        if (!HandleVideo(v, &pass)) break;
        if (!pass) continue;
        if (a == InvalidPosition) {
            PV_LOG(Info) << "reinitialize audio position";
            a = audio.Update(audioPos_, utils::BufferOffsetMs(0), kAudioFilter);
        }
        if (a == InvalidPosition) {
            PV_LOG(Error) << "audio unexpected state";
            continue;
        }
        if (a == NewSession) {
            resamplerNotReady_ = !RebuildResampler(audioPos_.GetData());
            if (resamplerNotReady_) continue;
        }
        // The shared decoder may have started back in the camera's sound (for
        // a live view of the recent past): the preview plays from its start on.
        if ((a == Moved || a == NewSession) && audioPos_.GetData().data.writeTime >= audioFrom_ &&
            !SendAudio(audioPos_))
            break;
    }
}

}  // namespace cc_stream
