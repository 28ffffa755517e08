// A 4 Mbit/s, 25 fps H.264 stream made by ffmpeg, cut into access units
// (the encoder writes an access-unit delimiter before each one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench_util.h"

namespace bench {

struct H264Frame {
    std::vector<uint8_t> bytes;
    bool key = false;
};

// Cuts an Annex B stream written with access-unit delimiters into its
// access units.
inline std::vector<H264Frame> SplitH264AccessUnits(const std::string& all) {
    std::vector<H264Frame> frames;
    const std::string aud("\x00\x00\x00\x01\x09", 5);
    size_t at = all.find(aud);
    while (at != std::string::npos) {
        const size_t next = all.find(aud, at + aud.size());
        const size_t end = next == std::string::npos ? all.size() : next;
        H264Frame f;
        f.bytes.assign(all.begin() + long(at), all.begin() + long(end));
        // An IDR slice (type 5) makes a key frame.
        for (size_t i = 0; i + 4 < f.bytes.size(); ++i)
            if (f.bytes[i] == 0 && f.bytes[i + 1] == 0 && f.bytes[i + 2] == 1 && (f.bytes[i + 3] & 0x1f) == 5) {
                f.key = true;
                break;
            }
        frames.push_back(std::move(f));
        at = next;
    }
    return frames;
}

inline std::vector<H264Frame> MakeH264Frames(int seconds) {
    const std::string path = "/tmp/kv_bench_4mbit_" + std::to_string(::getpid()) + ".h264";
    RunOrExit("ffmpeg -hide_banner -nostdin -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t " +
              std::to_string(seconds) +
              " -c:v libx264 -preset veryfast -b:v 4M -maxrate 4M -bufsize 2M -g 25 -bf 0 -x264-params aud=1 "
              "-f h264 " + path);
    std::string all = Shell("cat " + path);
    ::unlink(path.c_str());
    return SplitH264AccessUnits(all);
}

}  // namespace bench
