#include "cc_streams/media_reader_raw.h"

#include <stdexcept>

#include "cc_streams/stream_workers.h"

namespace cc_stream {

MediaReaderRawVideo::MediaReaderRawVideo(const std::shared_ptr<VideoRawStream>& stream, bool secondPicture,
                                         const std::shared_ptr<StreamConverterBase>& decoder,
                                         const boost::shared_ptr<MediaStreamClient>& client)
    : MediaReaderRaw(client, stream), secondPicture_(secondPicture), stream_(stream), decoder_(decoder) {
    if (!stream_) throw std::invalid_argument("MediaReaderRawVideo: no picture ring");
    if (decoder_) {
        videoDecoder_ = dynamic_cast<VideoStreamDecoder*>(decoder_.get());
        if (!videoDecoder_) throw std::invalid_argument("MediaReaderRawVideo: the decoder is not a video decoder");
        videoDecoder_->SetDecodedFps(0);
    }
}

MediaReaderRawVideo::~MediaReaderRawVideo() {
    if (videoDecoder_) videoDecoder_->RemoveDecodedFps(decodedFps_);
}

MoveResult MediaReaderRawVideo::UpdatePosition(Position& position, TimeFilter) {
    return stream_->Update(position, secondPicture_);
}

MoveResult MediaReaderRawVideo::NextPosition(Position& position) {
    return stream_->ReadNextFrame(position, secondPicture_);
}

unsigned MediaReaderRawVideo::UpdateDecodedFps(unsigned fps) {
    if (!videoDecoder_) return 0;
    std::lock_guard<std::mutex> lock(fpsLock_);
    if (fps == decodedFps_) return fps;
    videoDecoder_->RemoveDecodedFps(decodedFps_);
    videoDecoder_->SetDecodedFps(fps);
    decodedFps_ = fps;
    return fps;
}

}  // namespace cc_stream
