// Raw-picture streams in their place: a source that delivers pictures (the
// animation driver, local capture) gets a stream that encodes them to H.264
// on the source's thread and keeps the result in an encoded buffer, so that
// readers see it as any camera stream.
#include <algorithm>
#include <memory>
#include <vector>

#include <cc_streams/encoded_stream.h>
#include <cc_streams/frame_buffer.h>
#include <cc_streams/media_stream.h>
#include <cc_streams/stream_allocator.h>
#include <cc_streams/stream_format.h>
#include <mediacodec/media_codec.h>
#include <orvlog/logger.h>
#include <utils/legacy/ccdll_logger.h>
#include <utils/time_shift.h>

#include "live_streams.h"

namespace CamCore {
namespace {

#define RAW_LOG(sev) ORV_LOG(ccdll, ::orvlog::sev) << "<" << GetStreamName() << "> "

const int kH264 = 8;
const uint32_t kFps = 25;
const int kKeyInterval = 25;

class PictureBuffer : public CFrameBufferBase {
public:
    uint8_t* GetAddr() override { return bytes.data(); }
    const uint8_t* GetAddr() const override { return bytes.data(); }
    std::vector<uint8_t> bytes;
};

class EncodingRawStream : public cc_stream::MediaStream, public cc_stream::MediaStreamRawBase {
public:
    EncodingRawStream(const InitParams& params, const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher,
                      const utils::MediaCircularBuffer::Limits& limits, bool timeShift,
                      const boost::shared_ptr<utils::mbus::MsgBus>& bus)
        // Type 2: readers take its buffer as it is, as for a camera that sends
        // compressed video.
        : MediaStream(params, 2, bus),
          encoded_(std::make_shared<cc_stream::EncodedStream>(
              dispatcher,
              cc_stream::FormatUniqueId(params.key, cc_stream::UniqueType::union_, cc_stream::UniqueType::source,
                                        false),
              limits)),
          timeShift_("TS-video:" + GetStreamName()) {
        timeShift_.Reset(timeShift, 2000);
        MediaCodec_Create(nullptr);
    }
    ~EncodingRawStream() override { CloseEncoder(); }

    std::shared_ptr<cc_stream::EncodedStream> GetVideoEncodedStream() const override { return encoded_; }
    std::shared_ptr<cc_stream::VideoRawStream> GetVideoRawStream() const override { return nullptr; }
    std::shared_ptr<cc_stream::EncodedStream> GetAudioStream() const override { return encoded_; }
    cc_stream::VideoParams GetVideoParams() const override { return encoded_->GetVideoParams(); }
    cc_stream::AudioParams GetAudioParams() const override { return encoded_->GetAudioParams(); }
    void ResetStreamParams() override {
        encoded_->SetVideoStreamResolution(cc_stream::Size{0, 0});
        encoded_->SetVideoStreamParams(-1);
    }

    void SetBufferLimit(unsigned seconds) override { encoded_->SetBufferLimit(seconds); }
    void ResetBuffer() override {
        timeShift_.Reset();
        encoded_->ResetBuffer();
    }

    bool WriteAudioFrame(const uint8_t* data, uint32_t size, int64_t frameTime) override {
        return encoded_->WriteAudioFrame(data, size, timeShift_.FrameToLocalTime(frameTime, 0), 0);
    }
    void SetAudioStreamParams(int codec, const cc_stream::AudioParams& format,
                              const std::vector<uint8_t>& extra) override {
        const cc_stream::AudioParams params(codec, format.sampleRate, format.channels, format.sampleFormat);
        encoded_->SetAudioStreamParams(params, extra);
        OnStreamParamsChanged(params);
    }

    void SetVideoStreamParams(unsigned width, unsigned height, unsigned colourSpace) override {
        CloseEncoder();
        width_ = width;
        height_ = height;
        csp_ = colourSpace;
        if (width == 0 || height == 0) return;
        // The encoder takes BGR; RGB pictures have their bytes swapped first.
        const uint32_t inputCsp = colourSpace == CSP_RGB24 ? uint32_t(CSP_BGR24) : colourSpace;
        encoder_ = MediaCodec_VideoEncoder(kH264, GetStreamName());
        if (!encoder_ || !encoder_->CreateEncoder(inputCsp, width, height, kFps, 0, 0, 0, kKeyInterval)) {
            RAW_LOG(Error) << "SetVideoStreamParams: cannot encode pictures of " << width << " x " << height
                           << ", colour space " << colourSpace;
            CloseEncoder();
            return;
        }
        picture_.csp = inputCsp;
        picture_.width = width;
        picture_.height = height;
        out_.resize(encoder_->GetMaxOutFrameLength(width, height));
        encoded_->SetVideoStreamParams(kH264);
        encoded_->SetVideoStreamResolution(cc_stream::Size{width, height});
        OnStreamParamsChanged(encoded_->GetVideoParams());
    }

    void WriteVideoFrame(const uint8_t* picture, int64_t frameTime) override {
        if (!encoder_ || !picture) return;
        const size_t bytes = size_t(width_) * height_ * 3;
        if (csp_ != CSP_RGB24 && csp_ != CSP_BGR24) {
            RAW_LOG(Error) << "WriteVideoFrame: colour space " << csp_ << " not supported";
            return;
        }
        picture_.bytes.assign(picture, picture + bytes);
        if (csp_ == CSP_RGB24)
            for (size_t i = 0; i + 2 < bytes; i += 3) std::swap(picture_.bytes[i], picture_.bytes[i + 2]);
        Encode(frameTime);
    }
    // Pooled pictures come only from decoders, which feed no raw stream here.
    bool WriteVideoFrame(const uint8_t* picture, size_t size, int64_t frameTime) override {
        if (size < size_t(width_) * height_ * 3) {
            RAW_LOG(Warning) << "WriteVideoFrame: picture of " << size << " bytes dropped, " << width_ << " x "
                             << height_ << " needs more";
            return false;
        }
        WriteVideoFrame(picture, frameTime);
        return true;
    }
    void WriteVideoFrame(const boost::shared_ptr<CFrameBufferBase>&, int64_t) override {
        RAW_LOG(Error) << "WriteVideoFrame: pooled pictures are not taken";
    }

private:
    void Encode(int64_t frameTime) {
        int key = 0;
        const int n = encoder_->Encode(&picture_, out_.data(), uint32_t(out_.size()), &key);
        if (n <= 0) return;
        SetUpdateFrameTime();
        const int64_t local = timeShift_.FrameToLocalTime(frameTime, 0);
        if (encoded_->WriteVideoFrame(out_.data(), size_t(n), key != 0, local, 0)) OnNewVideoFrame(local, key != 0);
    }
    void CloseEncoder() {
        if (!encoder_) return;
        encoder_->DestroyEncoder();
        encoder_->Delete();
        encoder_ = nullptr;
    }

    std::shared_ptr<cc_stream::EncodedStream> encoded_;
    utils::TimeShift timeShift_;
    CVideoEncoderBase* encoder_ = nullptr;
    PictureBuffer picture_;
    std::vector<uint8_t> out_;
    unsigned width_ = 0, height_ = 0, csp_ = 0;
};

}  // namespace

void UseEncodingRawStreams() {
    cc_stream::StreamAllocator::SetRawStreamFactory(
        [](const cc_stream::MediaStream::InitParams& params, const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher,
           const utils::MediaCircularBuffer::Limits& limits, bool timeShift,
           const boost::shared_ptr<utils::mbus::MsgBus>& bus) -> cc_stream::MediaStreamRawBase* {
            return new EncodingRawStream(params, dispatcher, limits, timeShift, bus);
        });
}

}  // namespace CamCore
