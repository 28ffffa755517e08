#include "device_db/media.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace device_db {
namespace media {

Packet::Packet(int32_t type_, const uint8_t* data_, uint64_t size_, int64_t time_ms_, int32_t key_frame_)
    : type(type_), data(data_), size(size_), time_ms(time_ms_), key_frame(key_frame_) {
    if (!data && size) throw std::runtime_error("device_db::media::Packet invalid size");
}

int32_t TransportFromString(const std::string& word) {
    if (word == "auto") return 0;
    if (word == "udp") return 1;
    if (word == "tcp") return 2;
    return -1;
}

int32_t ReopenPauseMs(int failures) {
    static const int32_t kPauseMs[] = {1000, 2000, 5000, 10000};
    return kPauseMs[std::min<size_t>(size_t(std::max(failures, 0)), std::size(kPauseMs) - 1)];
}

}  // namespace media
}  // namespace device_db
