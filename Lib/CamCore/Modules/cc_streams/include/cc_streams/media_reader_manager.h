// The factory of encoded readers: picks the stream a consumer's key and
// request name, decides whether its video can be read as the camera sends it
// or must be transcoded, and returns a video, union or muxed reader holding
// the consumer's client handle (and the transcoding workers, if any).
//
// Transcoding pipes come from a Transcoder: the decoder and converter pools
// plug in there. Without one, a request that needs transcoding gets no
// reader (logged). No state of its own; any thread may call it.
#pragma once

#include <memory>
#include <string>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "cc_streams/converter_info.h"
#include "cc_streams/media_reader.h"
#include "cc_streams/media_stream_manager.h"

namespace cc_stream {

class MediaReaderManager {
public:
    struct Pipe {
        std::shared_ptr<EncodedStream> stream;
        std::shared_ptr<StreamConverterBase> decoder;
        std::shared_ptr<StreamConverterBase> converter;
    };
    class Transcoder {
    public:
        virtual ~Transcoder() = default;
        // An empty pipe on failure (logged by the transcoder).
        virtual Pipe MakeVideoPipe(MediaStream* stream, const VideoOutputConvertedParams& params,
                                   const ZoomControl& zoom, const boost::shared_ptr<MediaStreamClient>& client) = 0;
        virtual Pipe MakeAudioPipe(MediaStream* stream, const AudioOutputEncodedParams& params,
                                   const boost::shared_ptr<MediaStreamClient>& client) = 0;
    };
    struct VideoSelection {
        MediaStream* stream = nullptr;
        bool transcode = false;
    };

    explicit MediaReaderManager(MediaStreamManager& streams, std::shared_ptr<Transcoder> transcoder = nullptr);

    std::shared_ptr<MediaReader<EncodedStream>> GetEncodedReader(const StreamKey& key,
                                                                 const boost::optional<VideoOutputConvertedParams>& video,
                                                                 const boost::optional<AudioOutputEncodedParams>& audio,
                                                                 const ZoomControl& zoom);
    MediaStream* SelectRequestedVideoStream(const StreamKey& key) const;
    VideoSelection SelectVideoStream(const StreamKey& key, const boost::optional<VideoOutputConvertedParams>& video,
                                     const ZoomControl& zoom, bool allowTranscoding) const;

private:
    Pipe MakeVideoTranscodingPipe(MediaStream* stream, VideoOutputConvertedParams params, const ZoomControl& zoom,
                                  const boost::shared_ptr<MediaStreamClient>& client);
    Pipe MakeVideoDirectPipe(MediaStream* stream);
    Pipe MakeAudioPipe(MediaStream* stream, const boost::optional<AudioOutputEncodedParams>& audio,
                       bool allowTranscoding, const boost::shared_ptr<MediaStreamClient>& client);

    MediaStreamManager& streamManager_;
    std::shared_ptr<Transcoder> transcoder_;
};

}  // namespace cc_stream
