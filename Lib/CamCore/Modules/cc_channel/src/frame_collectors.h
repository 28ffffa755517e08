// Collectors of one preview picture out of a stream's video frames: one whole
// JPEG frame, or an H.264 key-frame sequence a decoder can start from.
// No lock: the owner calls a collector from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cc_channel {
namespace preview {

const std::size_t kMaxPictureBytes = 0x400000;

class FrameHandler {
public:
    explicit FrameHandler(const char* contentType) : contentType_(contentType) {}
    virtual ~FrameHandler() = default;
    // True once the picture is complete.
    virtual bool Handle(const std::uint8_t* data, std::size_t size) = 0;

    const std::string& ContentType() const { return contentType_; }
    std::string& Buffer() { return buffer_; }
    // Throws std::runtime_error when the buffer would pass kMaxPictureBytes.
    void AppendFrame(const std::uint8_t* data, std::size_t size);

private:
    std::string contentType_;
    std::string buffer_;
};

class JpegHandler : public FrameHandler {
public:
    JpegHandler() : FrameHandler("image/jpeg") {}
    bool Handle(const std::uint8_t* data, std::size_t size) override;
};

// Keeps the sequence parameter set, the latest picture parameter set, the
// units after them and the whole frame that brings the first IDR slice (every
// slice of a key frame made of several).
class H264Handler : public FrameHandler {
public:
    H264Handler() : FrameHandler("video/h264") {}
    bool Handle(const std::uint8_t* data, std::size_t size) override;

private:
    void Reset();
    bool spsSeen_ = false;
    bool ppsSeen_ = false;
};

}  // namespace preview
}  // namespace cc_channel
