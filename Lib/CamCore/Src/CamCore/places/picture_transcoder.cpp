// Transcoding for the media readers: a pipe that decodes a camera's H.264
// or H.265 video, scales it and encodes each picture again (JPEG for
// previews, or another codec), on a thread of its own, into a buffer of its
// own. The pipe lives as long as the reader that holds its converter.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <cc_streams/encoded_stream.h>
#include <cc_streams/media_reader.h>
#include <cc_streams/media_reader_manager.h>
#include <cc_streams/stream_format.h>
#include <mediacodec/media_codec.h>
#include <orvlog/logger.h>
#include <utils/legacy/ccdll_logger.h>

#include "live_streams.h"

namespace CamCore {
namespace {

#define PIPE_LOG(sev) ORV_LOG(ccdll, ::orvlog::sev) << "<transcoder " << name_ << "> "

struct DecoderDeleter {
    void operator()(CVideoDecoderBase* d) const {
        d->DestroyDecoder();
        d->Delete();
    }
};
struct EncoderDeleter {
    void operator()(CVideoEncoderBase* e) const {
        e->DestroyEncoder();
        e->Delete();
    }
};

class VideoPipe : public cc_stream::StreamConverterBase {
public:
    VideoPipe(cc_stream::MediaStream* stream, const cc_stream::VideoOutputConvertedParams& params,
              const boost::shared_ptr<cc_stream::MediaStreamClient>& client)
        : name_(stream->GetStreamName()), params_(params) {
        source_ = stream->GetVideoEncodedStream();
        output_ = std::make_shared<cc_stream::EncodedStream>(
            source_->GetEventDispatcher(),
            source_->GetDispatcherName() + ".transcoded" + std::to_string(reinterpret_cast<uintptr_t>(this)),
            utils::MediaCircularBuffer::Limits{8u << 20, 5});
        reader_ = std::make_shared<cc_stream::MediaReaderVideo>(source_, client);
        thread_ = std::thread([this] { Run(); });
    }
    ~VideoPipe() override {
        reader_->Cancel();
        thread_.join();
    }
    const std::shared_ptr<cc_stream::EncodedStream>& Output() const { return output_; }

private:
    using Loop = cc_stream::ReaderLoop;
    using Reader = cc_stream::MediaReaderVideo;

    void Run() {
        Loop::Run<Reader>(
            name_, reader_, [this](const Reader::MetaData& m) { return OnParams(m.video); },
            [this](const Reader::Position& p) { return OnFrame(p); }, utils::BufferOffsetMs(0));
    }

    Loop::Result OnParams(const cc_stream::VideoParams& video) {
        decoder_.reset();
        encoder_.reset();
        transform_.reset();
        if (video.codec != 8 && video.codec != 9) {
            PIPE_LOG(Error) << "cannot decode video codec " << video.codec;
            return Loop::Stop;
        }
        decoder_.reset(MediaCodec_VideoDecoder(video.codec, name_));
        if (!decoder_ || !decoder_->CreateDecoder(decoder_->GetDefaultColorspace(), uint32_t(video.width),
                                                  uint32_t(video.height), nullptr)) {
            PIPE_LOG(Error) << "cannot create the decoder";
            return Loop::Stop;
        }
        return Loop::Continue;
    }

    Loop::Result OnFrame(const Reader::Position& position) {
        {
            const auto lock = position.Lock();
            if (!lock.IsValid()) return Loop::Continue;
            const auto packet = lock.GetData();
            input_.assign(packet.data.data, packet.data.data + packet.data.size);
        }
        boost::shared_ptr<CFrameBufferBase> picture;
        if (!decoder_ || decoder_->Decode(input_.data(), int(input_.size()), picture) != VIDEO_DECODE_OK || !picture)
            return Loop::Continue;
        return Encode(*picture, position.GetData().data.frameTime) ? Loop::Continue : Loop::Stop;
    }

    bool Encode(CFrameBufferBase& picture, int64_t frameTime) {
        const int width = params_.width > 0 ? params_.width : int(picture.width);
        const int height = params_.height > 0 ? params_.height : int(picture.height);
        if (!encoder_) {
            encoder_.reset(MediaCodec_VideoEncoder(params_.codec, name_));
            const uint32_t fps = params_.fps > 0 ? uint32_t(params_.fps) : 25;
            if (!encoder_ || !encoder_->CreateEncoder(CSP_I420, uint32_t(width), uint32_t(height), fps,
                                                      uint32_t(std::max(params_.bitrate, 0)) * 1000, 0, 0,
                                                      params_.gop > 0 ? params_.gop : 25)) {
                PIPE_LOG(Error) << "cannot create an encoder of codec " << params_.codec << ", " << width << " x "
                                << height;
                return false;
            }
            // A decoder that does not stamp its pictures gives its own colour space.
            const uint32_t csp = picture.csp ? picture.csp : decoder_->GetDefaultColorspace();
            transform_ = MediaCodec_VideoTransform(csp, int(picture.width), int(picture.height), nullptr, CSP_I420,
                                                   width, height);
            if (!transform_) {
                PIPE_LOG(Error) << "cannot scale " << picture.width << " x " << picture.height << " (colour space "
                                << csp << ") to " << width << " x " << height;
                return false;
            }
            out_.resize(encoder_->GetMaxOutFrameLength(uint32_t(width), uint32_t(height)));
            output_->SetVideoStreamParams(params_.codec);
            output_->SetVideoStreamResolution(cc_stream::Size{uint32_t(width), uint32_t(height)});
        }
        CFrameBufferBase* scaled = transform_->Transform(&picture);
        if (!scaled) return true;
        int key = 0;
        const int n = encoder_->Encode(scaled, out_.data(), uint32_t(out_.size()), &key);
        if (n > 0) output_->WriteVideoFrame(out_.data(), size_t(n), key != 0 || params_.codec == 6, frameTime, 0);
        return true;
    }

    std::string name_;
    cc_stream::VideoOutputConvertedParams params_;
    std::shared_ptr<cc_stream::EncodedStream> source_;
    std::shared_ptr<cc_stream::EncodedStream> output_;
    std::shared_ptr<Reader> reader_;
    std::unique_ptr<CVideoDecoderBase, DecoderDeleter> decoder_;
    std::unique_ptr<CVideoEncoderBase, EncoderDeleter> encoder_;
    boost::shared_ptr<CVideoTransformBase> transform_;
    std::vector<uint8_t> input_;
    std::vector<uint8_t> out_;
    std::thread thread_;
};

class PictureTranscoder : public cc_stream::MediaReaderManager::Transcoder {
public:
    PictureTranscoder() { MediaCodec_Create(nullptr); }
    cc_stream::MediaReaderManager::Pipe MakeVideoPipe(cc_stream::MediaStream* stream,
                                                      const cc_stream::VideoOutputConvertedParams& params,
                                                      const cc_stream::ZoomControl&,
                                                      const boost::shared_ptr<cc_stream::MediaStreamClient>& client) override {
        if (!stream || !stream->GetVideoEncodedStream()) return {};
        auto pipe = std::make_shared<VideoPipe>(stream, params, client);
        return {pipe->Output(), pipe, nullptr};
    }
    // Audio is not transcoded here: such requests get no audio.
    cc_stream::MediaReaderManager::Pipe MakeAudioPipe(cc_stream::MediaStream*, const cc_stream::AudioOutputEncodedParams&,
                                                      const boost::shared_ptr<cc_stream::MediaStreamClient>&) override {
        return {};
    }
};

}  // namespace

std::shared_ptr<cc_stream::MediaReaderManager::Transcoder> MakePictureTranscoder() {
    return std::make_shared<PictureTranscoder>();
}

}  // namespace CamCore
