// Decodes a stream's encoded audio into samples (codec 32000) in a buffer of
// its own, on a thread of its own, for the audio converter and raw-audio
// readers. The decoder is set up anew for every session of its input. A loop
// that ends with an error marks the decoder failed.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/shared_ptr.hpp>

#include <utils/async_task.h>

#include "cc_streams/media_reader.h"

class CAudioDecoderHelper;

namespace cc_stream {

class AudioStreamDecoder : public StreamConverterBase {
public:
    // Bytes of decoded sound its buffer holds at least; it holds the
    // seconds it keeps of its input's sound when that is more.
    static constexpr uint64_t kDecodedBytes = 262144;

    // startOffset: how far back from the newest frame of its input it starts;
    // each decoded frame keeps its input frame's write time.
    // Throws std::runtime_error "Failed to create audio decoder thread".
    AudioStreamDecoder(const std::shared_ptr<MediaReader<EncodedStream>>& reader, utils::BufferOffsetMs startOffset,
                       const StreamKey& key, const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    ~AudioStreamDecoder() override;

    void Stop();
    std::shared_ptr<EncodedStream> GetInnerStream() const { return output_; }

private:
    int64_t NewestInput() const override;
    void DecoderThread();
    ReaderLoop::Result UpdateDecoder(const EncodedStream::Meta& holder);
    ReaderLoop::Result ProcessFrame(const EncodedStream::Position& position);
    bool DecodeAudioFrame(const EncodedStream::Packet& packet);

    StreamKey key_;
    std::shared_ptr<MediaReader<EncodedStream>> reader_;
    std::shared_ptr<EncodedStream> input_;
    std::shared_ptr<EncodedStream> output_;
    utils::BufferOffsetMs startOffset_;
    uint32_t decodeErrors_ = 0;
    std::unique_ptr<CAudioDecoderHelper> decoder_;
    boost::shared_ptr<utils::AsyncTaskResult> task_;
};

}  // namespace cc_stream
