// A QR parser over OpenCV's QR reader (the contrib module built on ZXing:
// Debian's core QR detector has no decoder).
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/wechat_qrcode.hpp>

#include "cc_attach_utils/hybrid.h"

namespace cc_attach_utils {

namespace detail {

namespace {
uint32_t Be16(const unsigned char* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t Be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint32_t Le32(const unsigned char* p) { return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]; }
}  // namespace

bool PictureSizeFromHeader(const void* data, size_t size, uint32_t* width, uint32_t* height) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (!p) return false;
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 24 && std::equal(kPng, kPng + 8, p) && std::equal(p + 12, p + 16, "IHDR")) {
        *width = Be32(p + 16);
        *height = Be32(p + 20);
        return true;
    }
    if (size >= 26 && p[0] == 'B' && p[1] == 'M') {
        const int32_t w = static_cast<int32_t>(Le32(p + 18));
        const int32_t h = static_cast<int32_t>(Le32(p + 22));
        if (w <= 0 || h == INT32_MIN) return false;
        *width = static_cast<uint32_t>(w);
        *height = static_cast<uint32_t>(h < 0 ? -h : h);
        return true;
    }
    if (size >= 4 && p[0] == 0xff && p[1] == 0xd8) {
        size_t i = 2;
        while (i + 4 <= size) {
            if (p[i] != 0xff) return false;
            const unsigned char marker = p[i + 1];
            if (marker == 0xff) {
                ++i;
                continue;
            }
            if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
                i += 2;
                continue;
            }
            const uint32_t length = Be16(p + i + 2);
            if (length < 2) return false;
            const bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (sof) {
                if (i + 9 > size) return false;
                *height = Be16(p + i + 5);
                *width = Be16(p + i + 7);
                return true;
            }
            i += 2 + length;
        }
    }
    return false;
}

}  // namespace detail

namespace {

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
            const cv::Mat raw(1, static_cast<int>(size), CV_8UC1, const_cast<void*>(data));
            cv::Mat picture = cv::imdecode(raw, cv::IMREAD_GRAYSCALE);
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

boost::shared_ptr<QrParser> CreateOpenCvQrParser(const QrOptions& options) {
    return boost::shared_ptr<QrParser>(new OpenCvQrParser(options));
}

}  // namespace cc_attach_utils
