// The media stream of a source that delivers raw pictures (local capture,
// synthetic sources, the in-process viewport): each picture is copied once
// into a pooled buffer, stamped with local time and written into the raw
// picture ring; audio of the same source goes into an encoded audio buffer.
// Written only from the source's thread; readers read the ring from theirs.
#pragma once

#include <memory>

#include <boost/shared_ptr.hpp>

#include <utils/log_limit.h>
#include <utils/media_circular_buffer.h>
#include <utils/time_shift.h>

#include "cc_streams/encoded_stream.h"
#include "cc_streams/frame_buffer.h"
#include "cc_streams/media_stream.h"
#include "cc_streams/video_raw_stream.h"

namespace cc_stream {

class MediaStreamRaw : public MediaStream, public MediaStreamRawBase {
public:
    // Pool buffers per picture size.
    static constexpr uint32_t kPoolBuffers = 8;

    MediaStreamRaw(const InitParams& init, const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher,
                   const VideoRawParams& video, const utils::MediaCircularBuffer::Limits& limits, bool timeShift,
                   const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    ~MediaStreamRaw() override;
    void EndClients() override;

    std::shared_ptr<EncodedStream> GetVideoEncodedStream() const override { return nullptr; }
    std::shared_ptr<VideoRawStream> GetVideoRawStream() const override { return rawStream_; }
    std::shared_ptr<EncodedStream> GetAudioStream() const override { return audioStream_; }
    VideoParams GetVideoParams() const override;
    AudioParams GetAudioParams() const override;
    void ResetStreamParams() override;

    void SetBufferLimit(unsigned seconds) override;
    void ResetBuffer() override;
    bool WriteAudioFrame(const uint8_t* data, uint32_t size, int64_t frameTime) override;
    void SetAudioStreamParams(int codec, const AudioParams& format, const std::vector<uint8_t>& extra) override;

    void WriteVideoFrame(const uint8_t* picture, int64_t frameTime) override;
    bool WriteVideoFrame(const uint8_t* picture, size_t size, int64_t frameTime) override;
    void WriteVideoFrame(const boost::shared_ptr<CFrameBufferBase>& picture, int64_t frameTime) override;
    void SetVideoStreamParams(unsigned width, unsigned height, unsigned colourSpace) override;

    // Bytes of one picture of the current parameters (0: pictures dropped).
    uint32_t GetFrameSize() const { return pool_.GetBufferSize(); }

private:
    void SetUpPool(const VideoRawParams& p);
    // Copies up to a block's capacity of a picture of size bytes into buffer.
    void Fill(CFrameBufferBase& buffer, const uint8_t* picture, size_t size) const;

    std::shared_ptr<VideoRawStream> rawStream_;
    std::shared_ptr<EncodedStream> audioStream_;
    utils::TimeShift videoTimeShift_;
    utils::TimeShift audioTimeShift_;
    utils::LogLimit shortLog_, poolLog_;  // pictures dropped, a line a minute each
    ThreadsafeFramePool pool_;  // destroyed first
};

}  // namespace cc_stream
