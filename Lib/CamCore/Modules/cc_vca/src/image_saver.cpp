#include "cc_vca/image_saver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <MediaCodec/VideoEncoderHelper.h>
#include <cc_streams/frame_buffer.h>

#include "vca_log.h"

namespace cc_vca {

namespace {
const char kSaverTag[] = "image_saver";
const int32_t kJpegCodec = 6;
}  // namespace

boost::shared_ptr<ImageSaver> ImageSaver::Create(uint32_t width, uint32_t height, uint32_t csp) {
    try {
        return boost::shared_ptr<ImageSaver>(new ImageSaver(width, height, csp));
    } catch (const std::exception& e) {
        VCA_LOG(Error, "Create", kSaverTag) << "Exception: " << e.what();
    } catch (...) {
        VCA_LOG(Error, "Create", kSaverTag) << "Unknown exception";
    }
    return nullptr;
}

ImageSaver::ImageSaver(uint32_t width, uint32_t height, uint32_t csp)
    : encoder_(new CVideoEncoderHelper()), width_(width), height_(height), csp_(csp) {
    if (width == 0 || height == 0)
        throw std::runtime_error("Invalid params: inputFrameWidth=" + std::to_string(width) +
                                 ", inputFrameHeight=" + std::to_string(height) + ", ");
    VIDEO_ENCODER_HELPER request;
    request.codec = kJpegCodec;
    request.encMode = 0;
    request.keyInterv = 50;
    request.bitrateKbps = 2048;
    request.fps = 1;
    request.rawCsp = csp;
    request.csp = csp;
    request.width = width;
    request.height = height;
    request.zoom.SetResolution(width, height, nullptr);
    VCA_LOG(Trace, "ImageSaver", kSaverTag) << "width = " << width << ", height = " << height;
    cc_hwaccel::Request hw;
    if (!encoder_->Create(&request, hw)) throw std::runtime_error("Failed to create encoder");
}

ImageSaver::~ImageSaver() { encoder_->Destroy(); }

bool ImageSaver::Encode(const void* picture) {
    uint32_t key = 1;
    return picture && encoder_->Encode(static_cast<const uint8_t*>(picture), key) && encoder_->m_pOutData;
}

uint32_t ImageSaver::LastSize() const { return encoder_->m_dwOutLen; }

std::unique_ptr<std::vector<uint8_t>> ImageSaver::EncodeImage(const void* picture) {
    try {
        if (!Encode(picture)) {
            VCA_LOG(Warning, "EncodeImage", kSaverTag) << "Failed to serialize image";
            return nullptr;
        }
        std::unique_ptr<std::vector<uint8_t>> out(
            new std::vector<uint8_t>(encoder_->m_pOutData, encoder_->m_pOutData + encoder_->m_dwOutLen));
        VCA_LOG(Trace, "EncodeImage", kSaverTag) << "Successfully serialized image of size: " << out->size();
        return out;
    } catch (const std::exception& e) {
        VCA_LOG(Error, "EncodeImage", kSaverTag) << "Exception: " << e.what();
    } catch (...) {
        VCA_LOG(Error, "EncodeImage", kSaverTag) << "Unknown exception";
    }
    return nullptr;
}

int ImageSaver::EncodeAndSaveImage(const void* picture, const char* path) {
    try {
        if (!Encode(picture)) {
            VCA_LOG(Error, "EncodeAndSaveImage", kSaverTag) << "Failed encode a frame";
            return 0;
        }
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640);
        if (fd < 0) {
            VCA_LOG(Error, "EncodeAndSaveImage", kSaverTag)
                << "Failed to open file: " << path << " (" << std::strerror(errno) << ")";
            return 0;
        }
        const uint8_t* p = encoder_->m_pOutData;
        const uint32_t length = encoder_->m_dwOutLen;
        uint32_t written = 0;
        while (written < length) {
            const ssize_t n = ::write(fd, p + written, length - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += uint32_t(n);
        }
        ::close(fd);
        if (written != length) {
            VCA_LOG(Error, "EncodeAndSaveImage", kSaverTag) << "Failed to write to file: " << path
                                                            << ", bytes to write: " << length
                                                            << ", actually written: " << written;
            return 0;
        }
        return 1;
    } catch (const std::exception& e) {
        VCA_LOG(Error, "EncodeAndSaveImage", kSaverTag) << "Exception: " << e.what();
    } catch (...) {
        VCA_LOG(Error, "EncodeAndSaveImage", kSaverTag) << "Unknown exception";
    }
    return 0;
}

std::unique_ptr<std::vector<uint8_t>> ImageSaver::EncodeImageAsJpeg(const void* picture, uint32_t width,
                                                                    uint32_t height, uint32_t csp) {
    boost::shared_ptr<ImageSaver> saver = Create(width, height, csp);
    return saver ? saver->EncodeImage(picture) : nullptr;
}

bool ImageSaver::EncodeAndSaveImageAsJpeg(const void* picture, uint32_t width, uint32_t height, uint32_t csp,
                                          const char* path) {
    boost::shared_ptr<ImageSaver> saver = Create(width, height, csp);
    return saver && saver->EncodeAndSaveImage(picture, path) == 1;
}

}  // namespace cc_vca
