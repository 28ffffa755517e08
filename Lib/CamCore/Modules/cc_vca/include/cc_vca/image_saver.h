// Raw pictures of one fixed size and colour space to JPEG, as bytes or as a
// file. One saver is not safe for concurrent use (every encode reuses the
// encoder's output buffer); the one-shot functions share nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

class CVideoEncoderHelper;

namespace cc_vca {

class ImageSaver {
public:
    // Empty (with an error line) on a zero size or when no encoder can be made.
    static boost::shared_ptr<ImageSaver> Create(uint32_t width, uint32_t height, uint32_t csp);
    ImageSaver(uint32_t width, uint32_t height, uint32_t csp);  // throws std::runtime_error
    ~ImageSaver();
    ImageSaver(const ImageSaver&) = delete;
    ImageSaver& operator=(const ImageSaver&) = delete;

    std::unique_ptr<std::vector<uint8_t>> EncodeImage(const void* picture);
    // 1 when the whole JPEG was written to path, else 0. The file is made
    // with mode 0640 and a symbolic link at path is refused.
    int EncodeAndSaveImage(const void* picture, const char* path);
    // The size of the last JPEG written or encoded.
    uint32_t LastSize() const;

    static std::unique_ptr<std::vector<uint8_t>> EncodeImageAsJpeg(const void* picture, uint32_t width,
                                                                   uint32_t height, uint32_t csp);
    static bool EncodeAndSaveImageAsJpeg(const void* picture, uint32_t width, uint32_t height, uint32_t csp,
                                         const char* path);

private:
    bool Encode(const void* picture);

    std::unique_ptr<CVideoEncoderHelper> encoder_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t csp_ = 0;
};

}  // namespace cc_vca
