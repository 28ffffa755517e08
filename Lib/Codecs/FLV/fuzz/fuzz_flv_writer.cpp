// Frames of any bytes through one FLV writer, each call with a room taken
// from the input; the writer must stay inside the room it is given.
//
// Input: byte 0 picks the video codec (bit 0: H.265) and audio codec (bits
// 1-2), then records of {u8 kind (bit 0 audio, bit 1 key), u8 pts step,
// u16 room, u16 length, bytes}.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "flv/flvstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const AudioCodec kAudio[4] = {AudioCodecAAC, AudioCodecMP3, AudioCodecG711A, AudioCodecAMRNB};
    FLVStreamWriter w((data[0] & 1) ? VideoCodecH265 : VideoCodecH264, kAudio[(data[0] >> 1) & 3], 44100, "");
    std::vector<uint8_t> buf(70000);
    size_t pos = 1;
    uint64_t pts = 1000;
    while (pos + 6 <= size) {
        uint8_t kind = data[pos];
        pts += data[pos + 1];
        if (data[pos + 1] > 200)
            pts -= 300;
        size_t room = size_t(data[pos + 2]) << 8 | data[pos + 3];
        size_t len = size_t(data[pos + 4]) << 8 | data[pos + 5];
        pos += 6;
        len = std::min(len, size - pos);
        std::vector<uint8_t> frame(data + pos, data + pos + len);
        pos += len;
        std::memset(buf.data(), 0xA5, buf.size());
        int n = (kind & 1) ? w.putFrame(AudioFrame{frame.data(), int32_t(len), pts, 1}, buf.data(), int(room))
                           : w.putFrame(VideoFrame{(kind & 2) ? 1 : 2, frame.data(), int32_t(len), pts}, buf.data(), int(room));
        if (n < 0 || size_t(n) > room)
            __builtin_trap();
        for (size_t i = room; i < room + 64 && i < buf.size(); ++i)
            if (buf[i] != 0xA5)
                __builtin_trap();
        if ((kind & 0x80) != 0)
            w.close();
    }
    return 0;
}
