// Readers of decoded pictures: a MediaReader over a stream's raw picture
// ring (a raw camera's own ring, or the inner ring of the stream's shared
// video decoder). A raw reader may ask the decoder for a picture rate; the
// decoder serves the highest rate its readers ask for, or every picture
// while any of them asks for 0. The rate a reader asked for is withdrawn
// when the reader goes, so a departed reader never holds the decoder's rate.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <utils/log_limit.h>

#include "cc_streams/media_reader.h"
#include "cc_streams/video_raw_stream.h"

namespace cc_stream {

class VideoStreamDecoder;

class MediaReaderRaw : public MediaReader<VideoRawStream> {
public:
    using MediaReader<VideoRawStream>::MediaReader;
    // Asks the decoder behind the reader for fps pictures a second (0: every
    // picture); returns the rate now registered, 0 without a decoder.
    virtual unsigned UpdateDecodedFps(unsigned fps) = 0;
};

class MediaReaderRawVideo : public MediaReaderRaw {
public:
    // decoder: empty, or the VideoStreamDecoder that fills stream (anything
    // else throws std::invalid_argument). secondPicture: read the processed
    // picture the ring keeps beside each picture. name: who reads, for the
    // line that says the reader fell behind and skipped pictures (written
    // once, then with the count at most once a minute; a warning, or for a
    // keeper an error). keepEveryPicture: the reader is a keeper of the ring,
    // which keeps for it the pictures it has not read yet (VideoRawStream).
    MediaReaderRawVideo(const std::shared_ptr<VideoRawStream>& stream, bool secondPicture,
                        const std::shared_ptr<StreamConverterBase>& decoder,
                        const boost::shared_ptr<MediaStreamClient>& client, const std::string& name = std::string(),
                        bool keepEveryPicture = false);
    ~MediaReaderRawVideo() override;

    bool IsKeeper() const { return keeper_ != 0; }
    // Pictures the reader fell behind and passed over, since it was made.
    uint64_t GetSkippedCount() const { return skipped_.load(); }

    MoveResult UpdatePosition(Position& position, TimeFilter filter) override;
    MoveResult NextPosition(Position& position) override;
    unsigned UpdateDecodedFps(unsigned fps) override;
    std::string ReaderClassName() const override { return "cc_stream::MediaReaderRawVideo"; }
    bool HasFailedWorker() const override { return decoder_ && decoder_->IsFailed(); }

    const std::shared_ptr<VideoRawStream>& GetStream() const { return stream_; }
    const std::shared_ptr<StreamConverterBase>& GetDecoder() const { return decoder_; }

private:
    bool secondPicture_;
    std::string name_;
    std::shared_ptr<VideoRawStream> stream_;
    uint64_t keeper_ = 0;
    utils::LogLimit skipLog_;
    uint64_t skippedUnlogged_ = 0;  // the reader's thread only
    std::atomic<uint64_t> skipped_{0};
    std::shared_ptr<StreamConverterBase> decoder_;
    VideoStreamDecoder* videoDecoder_ = nullptr;
    std::mutex fpsLock_;
    unsigned decodedFps_ = 0;
};

}  // namespace cc_stream
