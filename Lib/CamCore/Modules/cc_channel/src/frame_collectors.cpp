#include "frame_collectors.h"

#include <stdexcept>

#include "cc_channel/h264_nalu.h"

namespace cc_channel {
namespace preview {

void FrameHandler::AppendFrame(const std::uint8_t* data, std::size_t size) {
    if (buffer_.size() + size > kMaxPictureBytes)
        throw std::runtime_error("max buffer size reached(" + std::to_string(kMaxPictureBytes) +
                                 "): " + std::to_string(buffer_.size()) + " + " + std::to_string(size));
    buffer_.append(reinterpret_cast<const char*>(data), size);
}

bool JpegHandler::Handle(const std::uint8_t* data, std::size_t size) {
    AppendFrame(data, size);
    return true;
}

void H264Handler::Reset() {
    Buffer().clear();
    spsSeen_ = ppsSeen_ = false;
}

bool H264Handler::Handle(const std::uint8_t* data, std::size_t size) {
    if (!data || !size) return false;
    bool complete = false;
    cc_h264::ForEachNalu(data, data + size, [&](const std::uint8_t* unit, std::size_t length, std::uint8_t type) {
        try {
            if (complete) {
                // The rest of the key frame: its other slices belong to the picture.
                if (type == 5 || type == 1 || type == 20) AppendFrame(unit, length);
                return true;
            }
            if (type == 7) {
                Reset();
                AppendFrame(unit, length);
                spsSeen_ = true;
                return true;
            }
            if (!spsSeen_) return true;
            if (type == 8) {
                if (ppsSeen_) {
                    std::string& b = Buffer();
                    const std::uint8_t* begin = reinterpret_cast<const std::uint8_t*>(b.data());
                    cc_h264::Nalu pps = cc_h264::FindNalu(begin, begin + b.size(), 8);
                    if (pps.start) b.resize(static_cast<std::size_t>(pps.start - begin));
                }
                ppsSeen_ = false;
                AppendFrame(unit, length);
                ppsSeen_ = true;
                return true;
            }
            AppendFrame(unit, length);
            if (type == 5) complete = true;
        } catch (const std::exception&) {
            if (complete) return false;  // the picture so far is whole; the rest would not fit
            Reset();
        }
        return true;
    });
    return complete;
}

}  // namespace preview
}  // namespace cc_channel
