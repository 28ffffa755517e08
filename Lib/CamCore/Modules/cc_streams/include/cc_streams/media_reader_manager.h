// The factory of encoded readers: picks the stream a consumer's key and
// request name, decides whether its video can be read as the camera sends it
// or must be transcoded, and returns a video, union or muxed reader holding
// the consumer's client handle (and the transcoding workers, if any).
//
// Transcoding pipes and decoders come from a Transcoder: the decoder and
// converter pools plug in there. Without one, a request that needs
// transcoding or decoding gets no reader (logged). A source of raw pictures
// has no stream as the camera sends it: a request without video output gets
// the server's own encoding of it (SetRawVideoOutput, the one its recording
// shares). Any thread may call it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "cc_streams/converter_info.h"
#include "cc_streams/media_reader.h"
#include "cc_streams/media_reader_raw.h"
#include "cc_streams/media_stream_manager.h"

namespace cc_stream {

class MediaReaderManager {
public:
    struct Pipe {
        std::shared_ptr<EncodedStream> stream;
        std::shared_ptr<StreamConverterBase> decoder;
        std::shared_ptr<StreamConverterBase> converter;
    };
    struct RawPipe {
        std::shared_ptr<VideoRawStream> stream;
        std::shared_ptr<StreamConverterBase> decoder;
    };
    class Transcoder {
    public:
        virtual ~Transcoder() = default;
        // An empty pipe on failure (logged by the transcoder). keepEveryPicture:
        // the consumer needs every picture (see ConverterInfo).
        virtual Pipe MakeVideoPipe(MediaStream* stream, const VideoOutputConvertedParams& params,
                                   const ZoomControl& zoom, const boost::shared_ptr<MediaStreamClient>& client,
                                   bool keepEveryPicture) = 0;
        virtual Pipe MakeAudioPipe(MediaStream* stream, const AudioOutputEncodedParams& params,
                                   const boost::shared_ptr<MediaStreamClient>& client) = 0;
        // The shared decoder of an encoded stream's video, known by
        // decoderKey: its inner picture ring and the decoder. Empty when
        // there is none (logged by the transcoder).
        virtual RawPipe MakeRawVideoPipe(MediaStream* stream, const StreamKey& decoderKey,
                                         const boost::shared_ptr<MediaStreamClient>& client);
        // The shared decoder of a stream's audio: its output of samples and
        // the decoder (in Pipe::decoder). Empty when there is none.
        virtual Pipe MakeRawAudioPipe(MediaStream* stream, const StreamKey& key,
                                      const boost::shared_ptr<MediaStreamClient>& client);
    };
    struct VideoSelection {
        MediaStream* stream = nullptr;
        bool transcode = false;
    };

    explicit MediaReaderManager(MediaStreamManager& streams, std::shared_ptr<Transcoder> transcoder = nullptr);

    // keepEveryPicture: a transcoded video's converter keeps every picture
    // (see ConverterInfo). A camera that sends only sound gets a reader of
    // its sound (GetSoundOnlyReader), whatever video is asked for.
    std::shared_ptr<MediaReader<EncodedStream>> GetEncodedReader(const StreamKey& key,
                                                                 const boost::optional<VideoOutputConvertedParams>& video,
                                                                 const boost::optional<AudioOutputEncodedParams>& audio,
                                                                 const ZoomControl& zoom, bool keepEveryPicture = false);
    // Readers of decoded pictures: of the stream the key names (a preview
    // key: its preview stream), or of the camera's stream whose picture size
    // is nearest to size. Empty when there is no such stream or no decoder.
    std::shared_ptr<MediaReaderRaw> GetVideoRawReader(const StreamKey& key, bool secondPicture);
    std::shared_ptr<MediaReaderRaw> GetVideoRawReader(const utils::StreamId& id, bool secondPicture, const Size& size);
    // A reader of the sound of a camera that sends no picture (converted as
    // `audio` asks); empty for any other stream.
    std::shared_ptr<MediaReader<EncodedStream>> GetSoundOnlyReader(const StreamKey& key,
                                                                   const boost::optional<AudioOutputEncodedParams>& audio);
    // A reader of the key's stream's decoded audio (samples).
    std::shared_ptr<MediaReader<EncodedStream>> GetAudioRawReader(const StreamKey& key);

    // The encoding a raw source is read as when no video output is asked
    // for; the webcam settings' defaults (H.264, 25 fps, 2048 kbit/s, a key
    // frame every 25 pictures) until set.
    void SetRawVideoOutput(const VideoOutputConvertedParams& video);
    VideoOutputConvertedParams GetRawVideoOutput() const;

    MediaStream* SelectRequestedVideoStream(const StreamKey& key) const;
    VideoSelection SelectVideoStream(const StreamKey& key, const boost::optional<VideoOutputConvertedParams>& video,
                                     const ZoomControl& zoom, bool allowTranscoding) const;

private:
    Pipe MakeVideoTranscodingPipe(MediaStream* stream, VideoOutputConvertedParams params, const ZoomControl& zoom,
                                  const boost::shared_ptr<MediaStreamClient>& client, bool keepEveryPicture);
    Pipe MakeVideoDirectPipe(MediaStream* stream);
    std::shared_ptr<MediaReaderRaw> MakeVideoRawReader(MediaStream* stream, const StreamKey& decoderKey,
                                                       bool secondPicture);
    Pipe MakeAudioPipe(MediaStream* stream, const boost::optional<AudioOutputEncodedParams>& audio,
                       bool allowTranscoding, const boost::shared_ptr<MediaStreamClient>& client);

    MediaStreamManager& streamManager_;
    std::shared_ptr<Transcoder> transcoder_;
    mutable std::mutex rawOutputLock_;
    VideoOutputConvertedParams rawOutput_;
};

}  // namespace cc_stream
