// Encodes decoded audio (an audio decoder's output) in the codec and format a
// consumer asked for, into a buffer of its own, on a thread of its own. The
// encoder is set up anew for every session of its input. A loop that ends
// with an error marks the converter failed.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/shared_ptr.hpp>

#include <utils/async_task.h>

#include "cc_streams/audio_output_params.h"
#include "cc_streams/media_reader.h"

class CAudioEncoderHelper;

namespace cc_stream {

class AudioStreamConverter : public StreamConverterBase {
public:
    // Throws std::runtime_error "Failed to create audio converter thread".
    // startOffset: how far back from the newest frame of its input it
    // starts. Each encoded frame keeps the write time of the input frame that
    // completed it, so that the sound lines up with the pictures written at
    // the same time.
    AudioStreamConverter(const std::shared_ptr<MediaReader<EncodedStream>>& reader,
                         const AudioOutputEncodedParams& params, utils::BufferOffsetMs startOffset,
                         const StreamKey& key, const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    ~AudioStreamConverter() override;

    void Stop();
    std::shared_ptr<EncodedStream> GetInnerStream() const { return output_; }
    // The buffer of decoded audio the converter reads (empty for a reader of another kind).
    const std::shared_ptr<EncodedStream>& GetInput() const { return input_; }

private:
    int64_t NewestInput() const override;
    void ConverterThread();
    ReaderLoop::Result UpdateEncoder(const EncodedStream::Meta& holder);
    ReaderLoop::Result EncodeAudioFrame(const EncodedStream::Position& position);

    StreamKey key_;
    std::shared_ptr<MediaReader<EncodedStream>> reader_;
    std::shared_ptr<EncodedStream> input_;
    std::shared_ptr<EncodedStream> output_;
    utils::BufferOffsetMs startOffset_;
    AudioOutputEncodedParams params_;
    std::unique_ptr<CAudioEncoderHelper> encoder_;
    boost::shared_ptr<utils::AsyncTaskResult> task_;
};

}  // namespace cc_stream
