// The largest picture the size parsers accept. Sizes computed from a damaged
// parameter set can reach billions; the streams and converters behind the
// parsers must never see them.
#pragma once

#include <cstdint>

namespace flv_detail {

constexpr uint64_t kMaxPictureDimension = 16888;  // the largest of H.264 and H.265 levels

inline bool PlausiblePictureSize(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureDimension && height <= kMaxPictureDimension;
}

}  // namespace flv_detail
