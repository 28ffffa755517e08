#include "cc_streams/media_reader_manager.h"

#include "cc_streams/camera_names.h"
#include "cc_streams/stream_format.h"
#include "cc_streams/stream_worker_pools.h"

namespace cc_stream {

#define MRM_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<MediaReaderManager> "

namespace {
bool IsWholePicture(const ZoomControl& z) { return z.left == 0 && z.top == 0 && z.right == 100 && z.bottom == 100; }

// What a raw reader's lines call it: the camera by its name where it has one.
std::string RawReaderName(const MediaStream& stream) {
    const std::string human = stream.GetStreamHumanName();
    return human.empty() ? std::string() : cc_stream::NamedCamera(human) + " [decoded pictures]";
}
}  // namespace

MediaReaderManager::MediaReaderManager(MediaStreamManager& streams, std::shared_ptr<Transcoder> transcoder)
    : streamManager_(streams), transcoder_(std::move(transcoder)) {
    rawOutput_.codec = 8;
    rawOutput_.fps = 25;
    rawOutput_.bitrate = 2048;
    rawOutput_.gop = 25;
}

void MediaReaderManager::SetRawVideoOutput(const VideoOutputConvertedParams& video) {
    std::lock_guard<std::mutex> lock(rawOutputLock_);
    rawOutput_ = video;
}

VideoOutputConvertedParams MediaReaderManager::GetRawVideoOutput() const {
    std::lock_guard<std::mutex> lock(rawOutputLock_);
    return rawOutput_;
}

MediaStream* MediaReaderManager::SelectRequestedVideoStream(const StreamKey& key) const {
    if (key.preview)
        if (MediaStream* s = streamManager_.GetPreviewVideoStream(key.stream, QualityOf(key))) return s;
    return streamManager_.GetVideoStream(key.stream, QualityOf(key));
}

MediaReaderManager::VideoSelection MediaReaderManager::SelectVideoStream(
    const StreamKey& key, const boost::optional<VideoOutputConvertedParams>& video, const ZoomControl& zoom,
    bool allowTranscoding) const {
    const StreamQuality quality = QualityOf(key);
    if (!IsWholePicture(zoom)) {
        if (!allowTranscoding) {
            MRM_LOG(Error) << "using zoom with disabled transcoding";
            return {};
        }
        if (!video) {
            MRM_LOG(Error) << "using zoom without transcoding params";
            return {};
        }
        return {streamManager_.GetVideoStream(key.stream, STREAM_QUALITY_HIGH), true};
    }
    MediaStream* stream = SelectRequestedVideoStream(key);
    if (stream) {
        const VideoParams saved = stream->GetLastSavedVideoParams();
        if (key.preview) {
            if (saved.codec == 6 || saved.codec == 7) return {stream, false};
            if (allowTranscoding) return {stream, true};
            return {streamManager_.GetNearestPreviewVideoStream(key.stream, quality), false};
        }
        if (saved.codec == -1 || saved.width == 0 || saved.height == 0) {
            MRM_LOG(Debug) << "stream not available, " << key;
            return {};
        }
        if (!video) return {stream, false};
        const bool sizeGiven = video->width != 0 && video->height != 0;
        const bool transcode = video->codec != saved.codec ||
                               (sizeGiven && (video->width != saved.width || video->height != saved.height));
        if (!transcode) return {stream, false};
    }
    if (allowTranscoding) return {streamManager_.GetVideoStream(key.stream, STREAM_QUALITY_HIGH), true};
    return {key.preview ? streamManager_.GetNearestPreviewVideoStream(key.stream, quality)
                        : streamManager_.GetNearestVideoStream(key.stream, quality),
            false};
}

MediaReaderManager::Pipe MediaReaderManager::MakeVideoTranscodingPipe(
    MediaStream* stream, VideoOutputConvertedParams params, const ZoomControl& zoom,
    const boost::shared_ptr<MediaStreamClient>& client, bool keepEveryPicture) {
    if (params.width == 0 || params.height == 0) {
        const VideoParams saved = stream->GetLastSavedVideoParams();
        params.width = saved.width;
        params.height = saved.height;
    }
    // A rate given is kept as asked: the measured rate moves, and a request
    // folded into it would no longer find the converter that the same request
    // made earlier (a raw camera's always-on encoder, whose buffer holds the
    // pre-recording). The converter never outputs more pictures than it gets.
    if (params.fps <= 0) params.fps = int32_t(stream->GetVideoFPS());
    // The measured rate is seldom one a converter is made for, and a little
    // under the camera's own (a camera of 30 whose clock runs slow by 3 %).
    params.fps = StreamConverterManager::OfferedRateNear(params.fps);
    if (!transcoder_) {
        MRM_LOG(Error) << "failed to create video converter: transcoding is not available, "
                       << stream->GetStreamName();
        return {};
    }
    return transcoder_->MakeVideoPipe(stream, params, zoom, client, keepEveryPicture);
}

MediaReaderManager::Pipe MediaReaderManager::MakeVideoDirectPipe(MediaStream* stream) {
    if (stream->GetSourceStreamType() == 1) {
        MRM_LOG(Error) << "bad params, no transcoding case for raw stream";
        return {};
    }
    return {stream->GetVideoEncodedStream(), nullptr, nullptr};
}

MediaReaderManager::Pipe MediaReaderManager::MakeAudioPipe(MediaStream* stream,
                                                          const boost::optional<AudioOutputEncodedParams>& audio,
                                                          bool allowTranscoding,
                                                          const boost::shared_ptr<MediaStreamClient>& client) {
    const AudioParams have = stream->GetAudioParams();
    if (have.codec == -1) return {};
    if (audio && audio->codec != have.codec) {
        if (audio->codec == -1 || !allowTranscoding) return {};
        if (!transcoder_) {
            MRM_LOG(Error) << "failed to create audio converter: transcoding is not available, "
                           << stream->GetStreamName();
            return {};
        }
        return transcoder_->MakeAudioPipe(stream, *audio, client);
    }
    return {stream->GetAudioStream(), nullptr, nullptr};
}

MediaReaderManager::RawPipe MediaReaderManager::Transcoder::MakeRawVideoPipe(MediaStream* stream, const StreamKey&,
                                                                           const boost::shared_ptr<MediaStreamClient>&) {
    if (stream) MRM_LOG(Error) << "failed to create video decoder: decoding is not available, " << stream->GetStreamName();
    return {};
}

MediaReaderManager::Pipe MediaReaderManager::Transcoder::MakeRawAudioPipe(MediaStream* stream, const StreamKey&,
                                                                         const boost::shared_ptr<MediaStreamClient>&) {
    if (stream) MRM_LOG(Error) << "failed to create audio decoder: decoding is not available, " << stream->GetStreamName();
    return {};
}

std::shared_ptr<MediaReaderRaw> MediaReaderManager::MakeVideoRawReader(MediaStream* stream,
                                                                       const StreamKey& decoderKey,
                                                                       bool secondPicture) {
    boost::shared_ptr<MediaStreamClient> client = stream->AddClient();
    if (stream->GetSourceStreamType() == 1) {
        std::shared_ptr<VideoRawStream> raw = stream->GetVideoRawStream();
        if (!raw) {
            MRM_LOG(Error) << "no raw stream for video raw reader, " << stream->GetStreamName();
            return nullptr;
        }
        MRM_LOG(Debug) << "video raw reader, stream = " << stream->GetStreamName();
        return std::make_shared<MediaReaderRawVideo>(raw, secondPicture, nullptr, client, RawReaderName(*stream));
    }
    if (!transcoder_) {
        MRM_LOG(Error) << "failed to create video decoder: decoding is not available, " << stream->GetStreamName();
        return nullptr;
    }
    const RawPipe pipe = transcoder_->MakeRawVideoPipe(stream, decoderKey, client);
    if (!pipe.stream) {
        MRM_LOG(Error) << "failed to create video decoder, " << stream->GetStreamName();
        return nullptr;
    }
    MRM_LOG(Debug) << "video raw reader, stream = " << stream->GetStreamName();
    auto reader =
        std::make_shared<MediaReaderRawVideo>(pipe.stream, secondPicture, pipe.decoder, client, RawReaderName(*stream));
    if (pipe.decoder) pipe.decoder->AddHolder(reader->GetWakeLink());  // a failed decoder ends the reader
    return reader;
}

std::shared_ptr<MediaReaderRaw> MediaReaderManager::GetVideoRawReader(const StreamKey& key, bool secondPicture) {
    MediaStream* stream = key.preview ? streamManager_.GetPreviewVideoStream(key.stream, QualityOf(key))
                                      : streamManager_.GetVideoStream(key.stream, QualityOf(key));
    if (!stream) return nullptr;
    return MakeVideoRawReader(stream, key, secondPicture);
}

std::shared_ptr<MediaReaderRaw> MediaReaderManager::GetVideoRawReader(const utils::StreamId& id, bool secondPicture,
                                                                      const Size& size) {
    MediaStream* stream = streamManager_.GetVideoStreamNearestResolution(id, size);
    if (!stream) return nullptr;
    return MakeVideoRawReader(stream, stream->GetStreamKey(), secondPicture);
}

std::shared_ptr<MediaReader<EncodedStream>> MediaReaderManager::GetAudioRawReader(const StreamKey& key) {
    MediaStream* stream = streamManager_.GetVideoStream(key.stream, QualityOf(key));
    if (!stream || !stream->GetAudioStream()) return nullptr;
    boost::shared_ptr<MediaStreamClient> client = stream->AddClient();
    if (!transcoder_) {
        MRM_LOG(Error) << "failed to create audio decoder: decoding is not available, " << stream->GetStreamName();
        return nullptr;
    }
    const Pipe pipe = transcoder_->MakeRawAudioPipe(stream, key, client);
    if (!pipe.stream) {
        MRM_LOG(Error) << "failed to create audio decoder, " << stream->GetStreamName();
        return nullptr;
    }
    MRM_LOG(Debug) << "audio raw reader, stream = " << stream->GetStreamName();
    auto reader = std::make_shared<MediaReaderAudio>(pipe.stream, nullptr, pipe.decoder, client);
    if (pipe.decoder) pipe.decoder->AddHolder(reader->GetWakeLink());
    return reader;
}

std::shared_ptr<MediaReader<EncodedStream>> MediaReaderManager::GetSoundOnlyReader(
    const StreamKey& key, const boost::optional<AudioOutputEncodedParams>& audio) {
    if (key.preview) return nullptr;
    MediaStream* stream = streamManager_.GetVideoStream(key.stream, QualityOf(key));
    if (!stream || !stream->CarriesOnlySound()) return nullptr;
    boost::shared_ptr<MediaStreamClient> client = stream->AddClient();
    const Pipe a = MakeAudioPipe(stream, audio, true, client);
    if (!a.stream) {
        MRM_LOG(Error) << "failed to init audio pipe of a camera with sound only, " << key;
        return nullptr;
    }
    MRM_LOG(Debug) << "sound encoded reader, stream = " << stream->GetStreamName();
    auto reader = std::make_shared<MediaReaderAudio>(a.stream, a.converter, a.decoder, client);
    for (const auto& w : {a.decoder, a.converter})
        if (w) w->AddHolder(reader->GetWakeLink());
    return reader;
}

std::shared_ptr<MediaReader<EncodedStream>> MediaReaderManager::GetEncodedReader(
    const StreamKey& key, const boost::optional<VideoOutputConvertedParams>& video,
    const boost::optional<AudioOutputEncodedParams>& audio, const ZoomControl& zoom, bool keepEveryPicture) {
    if (std::shared_ptr<MediaReader<EncodedStream>> sound = GetSoundOnlyReader(key, audio)) return sound;
    const VideoSelection selection = SelectVideoStream(key, video, zoom, true);
    if (!selection.stream) return nullptr;
    MediaStream* stream = selection.stream;
    boost::shared_ptr<MediaStreamClient> client = stream->AddClient();
    Pipe v;
    if (selection.transcode) {
        if (!video) {
            MRM_LOG(Error) << "failed to init video transcode pipe, no output stream params, " << key;
            return nullptr;
        }
        v = MakeVideoTranscodingPipe(stream, *video, zoom, client, keepEveryPicture);
    } else if (!video && stream->GetSourceStreamType() == 1) {
        // Raw pictures are read as the server encodes them for the recording
        // (the same converter, when it runs).
        v = MakeVideoTranscodingPipe(stream, GetRawVideoOutput(), zoom, client, keepEveryPicture);
    } else {
        v = MakeVideoDirectPipe(stream);
    }
    if (!v.stream) {
        MRM_LOG(Error) << "failed to init video pipe, encoded stream is null, " << key;
        return nullptr;
    }
    const Pipe a = MakeAudioPipe(stream, audio, true, client);
    if (a.stream)
        MRM_LOG(Debug) << "use audio" << ", encoder = " << (a.converter ? 1 : 0) << ", decoder = " << (a.decoder ? 1 : 0)
                       << ", stream = " << stream->GetStreamName();
    MRM_LOG(Debug) << "use video" << ", encoder = " << (v.converter ? 1 : 0) << ", decoder = " << (v.decoder ? 1 : 0)
                   << ", stream = " << stream->GetStreamName();
    std::shared_ptr<MediaReader<EncodedStream>> reader;
    if (!a.stream) {
        MRM_LOG(Debug) << "video encoded reader, stream = " << stream->GetStreamName();
        reader = std::make_shared<MediaReaderVideo>(v.stream, v.converter, v.decoder, client);
    } else if (a.stream == v.stream) {
        MRM_LOG(Debug) << "union encoded reader, stream = " << stream->GetStreamName();
        return std::make_shared<MediaReaderUnion>(v.stream, client);
    } else {
        MRM_LOG(Debug) << "muxer encoded reader, stream = " << stream->GetStreamName();
        reader = std::make_shared<MediaReaderMuxer>(v.stream, a.stream, v.converter, v.decoder, a.converter,
                                                    a.decoder, client);
    }
    // A worker that fails wakes the reader, which then ends.
    for (const auto& w : {v.decoder, v.converter, a.decoder, a.converter})
        if (w) w->AddHolder(reader->GetWakeLink());
    return reader;
}

}  // namespace cc_stream
