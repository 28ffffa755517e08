// The QR reader module: OpenCV's contrib QR reader (built on ZXing: Debian's
// core QR detector has no decoder) over pictures decoded by FFmpeg. A module
// of its own, which the attach library opens only when a picture is to be
// read: the contrib libraries bring the desktop's (Qt's GUI, GDAL, Tesseract)
// with them, and a headless server must not need them to start. The
// desktop package installs it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/wechat_qrcode.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "cc_attach_utils/hybrid.h"

namespace cc_attach_utils {

namespace {

// The decoder of a PNG, BMP or JPEG picture (the kinds PictureSizeFromHeader
// reads), by its first bytes.
AVCodecID PictureCodec(const unsigned char* p, size_t size) {
    if (size >= 8 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G') return AV_CODEC_ID_PNG;
    if (size >= 2 && p[0] == 'B' && p[1] == 'M') return AV_CODEC_ID_BMP;
    if (size >= 2 && p[0] == 0xff && p[1] == 0xd8) return AV_CODEC_ID_MJPEG;
    return AV_CODEC_ID_NONE;
}

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// The picture in grey levels, one byte a pixel over the full range 0-255 (a
// colour picture weighted 0.299 R + 0.587 G + 0.114 B, alpha left out); empty
// when it does not decode or is larger than the limit.
cv::Mat DecodeGrey(const void* data, size_t size) {
    const AVCodecID id = PictureCodec(static_cast<const unsigned char*>(data), size);
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec) return cv::Mat();
    std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(codec));
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!context || !packet || !frame) return cv::Mat();
    context->thread_count = 1;
    context->max_pixels = static_cast<int64_t>(detail::kMaxQrPicturePixels);
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return cv::Mat();
    // The decoders read up to a padding's length past the end.
    std::vector<uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), data, size);
    packet->data = padded.data();
    packet->size = static_cast<int>(size);
    if (avcodec_send_packet(context.get(), packet.get()) < 0 || avcodec_send_packet(context.get(), nullptr) < 0 ||
        avcodec_receive_frame(context.get(), frame.get()) < 0)
        return cv::Mat();
    const int w = frame->width, h = frame->height;
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > detail::kMaxQrPicturePixels) return cv::Mat();
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
    std::unique_ptr<SwsContext, ScalerFree> scaler(
        sws_getContext(w, h, format, w, h, AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler) return cv::Mat();
    // Grey output over the full range; a YUV input keeps its own range (a
    // JPEG's is full).
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    const bool rgb = desc && (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
    const int sourceFull = rgb || frame->color_range == AVCOL_RANGE_JPEG || frame->color_range == AVCOL_RANGE_UNSPECIFIED;
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(scaler.get(), coefficients, sourceFull, coefficients, 1, 0, 1 << 16, 1 << 16);
    cv::Mat grey(h, w, CV_8UC1);
    uint8_t* planes[4] = {grey.data, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(grey.step), 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, h, planes, strides) != h) return cv::Mat();
    return grey;
}

class OpenCvQrParser : public QrParser {
public:
    explicit OpenCvQrParser(const QrOptions& options) : options_(options) {}

    std::string Parse(const void* data, size_t size) override {
        if (!data || size == 0 || size > detail::kMaxQrPictureBytes) return std::string();
        uint32_t w = 0, h = 0;
        if (!detail::PictureSizeFromHeader(data, size, &w, &h) || w == 0 || h == 0 ||
            uint64_t(w) * h > detail::kMaxQrPicturePixels)
            return std::string();
        try {
            cv::Mat picture = DecodeGrey(data, size);
            if (picture.empty()) return std::string();
            // downscale n: the picture is shrunk n times (halved each time)
            // while its longer side stays above the size option.
            for (int i = 0; i < options_.downscale; ++i) {
                if (static_cast<uint64_t>(std::max(picture.cols, picture.rows)) / 2 < options_.maxSide) break;
                cv::pyrDown(picture, picture);
            }
            cv::wechat_qrcode::WeChatQRCode reader;
            std::vector<std::string> texts = reader.detectAndDecode(picture);
            if (texts.empty() && options_.autoBinarization) {
                cv::Mat binary;
                cv::threshold(picture, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
                texts = reader.detectAndDecode(binary);
            }
            return texts.empty() ? std::string() : texts.front();
        } catch (const std::exception&) {
            return std::string();
        }
    }

private:
    QrOptions options_;
};

}  // namespace

}  // namespace cc_attach_utils

// The module's one entry (see kQrModuleEntry in qr_parser.cpp).
extern "C" __attribute__((visibility("default"))) cc_attach_utils::QrParser* kv_qr_create_parser(
    const cc_attach_utils::QrOptions* options) {
    return options ? new cc_attach_utils::OpenCvQrParser(*options) : nullptr;
}
