#include "cc_streams/media_reader_raw.h"

#include <stdexcept>

#include "cc_streams/stream_format.h"
#include "cc_streams/stream_workers.h"

namespace cc_stream {

MediaReaderRawVideo::MediaReaderRawVideo(const std::shared_ptr<VideoRawStream>& stream, bool secondPicture,
                                         const std::shared_ptr<StreamConverterBase>& decoder,
                                         const boost::shared_ptr<MediaStreamClient>& client, const std::string& name,
                                         bool keepEveryPicture)
    : MediaReaderRaw(client, stream),
      secondPicture_(secondPicture),
      name_(name.empty() ? "raw reader of " + (stream ? stream->GetDispatcherName() : std::string()) : name),
      stream_(stream),
      decoder_(decoder) {
    if (!stream_) throw std::invalid_argument("MediaReaderRawVideo: no picture ring");
    if (decoder_) {
        videoDecoder_ = dynamic_cast<VideoStreamDecoder*>(decoder_.get());
        if (!videoDecoder_) throw std::invalid_argument("MediaReaderRawVideo: the decoder is not a video decoder");
        videoDecoder_->SetDecodedFps(0);
    }
    if (keepEveryPicture) keeper_ = stream_->AddKeeper();
}

MediaReaderRawVideo::~MediaReaderRawVideo() {
    if (videoDecoder_) videoDecoder_->RemoveDecodedFps(decodedFps_);
    if (keeper_) stream_->RemoveKeeper(keeper_);
}

MoveResult MediaReaderRawVideo::UpdatePosition(Position& position, TimeFilter) {
    return stream_->Update(position, secondPicture_, keeper_);
}

MoveResult MediaReaderRawVideo::NextPosition(Position& position) {
    const uint64_t before = position.Skipped();
    const MoveResult r = stream_->ReadNextFrame(position, secondPicture_, keeper_);
    if (position.Skipped() == before) return r;
    skippedUnlogged_ += position.Skipped() - before;
    skipped_ += position.Skipped() - before;
    uint64_t held = 0;
    if (skipLog_.Allow(&held)) {
        // A keeper's skip is a recording's loss; anyone else's only its own.
        ORV_LOG(stream, IsKeeper() ? ::orvlog::Error : ::orvlog::Warning)
            << name_ << ": fell behind the pictures and skipped " << skippedUnlogged_
            << (IsKeeper() ? " (more than " + std::to_string(VideoRawStream::kKeepMs) + " ms behind)"
                           : " (more than " + std::to_string(VideoRawStream::kCapacity) + " pictures behind)")
            << utils::LogRepeats(held);
        skippedUnlogged_ = 0;
    }
    return r;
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
