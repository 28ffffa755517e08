// An H.264 clip made by ffmpeg at test time (testsrc, 25 fps, a key frame
// every second, access unit delimiters), split into access units.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <kvtest/kvtest.h>

namespace archive_test {

struct H264Clip {
    std::vector<std::string> frames;  // one access unit each, Annex B
    std::vector<bool> keys;

    // Made once per process; path names a folder that outlives the clip's use.
    static const H264Clip& Get() {
        static const H264Clip* clip = Make();
        return *clip;
    }

    static H264Clip* Make() {
        static kvtest::TempDir dir;
        const std::string path = dir.file("clip.h264");
        std::string output;
        if (!kvtest::RunFfmpegCached({"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "testsrc=size=320x240:rate=25", "-t", "4", "-c:v", "libx264", "-preset",
                                      "ultrafast", "-bf", "0", "-g", "25", "-x264-params", "scenecut=0", "-bsf:v",
                                      "h264_metadata=aud=insert", "-f", "h264", "-y"},
                                     path, &output))
            throw std::runtime_error("ffmpeg failed: " + output);
        return Split(kvtest::ReadFile(path));
    }

    // Access units begin at each delimiter (NAL type 9).
    static H264Clip* Split(const std::string& data) {
        std::vector<size_t> starts;
        for (size_t i = 0; i + 4 < data.size(); ++i) {
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1 && (data[i + 4] & 0x1f) == 9)
                starts.push_back(i);
        }
        H264Clip* clip = new H264Clip;
        for (size_t k = 0; k < starts.size(); ++k) {
            const size_t end = k + 1 < starts.size() ? starts[k + 1] : data.size();
            const std::string au = data.substr(starts[k], end - starts[k]);
            bool key = false;
            for (size_t i = 0; i + 3 < au.size(); ++i)
                if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1 && (au[i + 3] & 0x1f) == 5) key = true;
            clip->frames.push_back(au);
            clip->keys.push_back(key);
        }
        if (clip->frames.size() < 50 || !clip->keys[0]) throw std::runtime_error("unexpected clip");
        return clip;
    }
};

// The decoded pictures' checksums of an H.264 file, as ffmpeg prints them.
inline std::vector<std::string> FrameMd5(const std::string& path) {
    std::string output;
    if (kvtest::Run({kvtest::FindProgram("ffmpeg"), "-hide_banner", "-loglevel", "error", "-i", path, "-f",
                     "framemd5", "-"},
                    &output) != 0)
        throw std::runtime_error("ffmpeg framemd5 failed: " + output);
    std::vector<std::string> sums;
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(pos, end - pos);
        if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(',') + 1));
        pos = end + 1;
    }
    return sums;
}

}  // namespace archive_test
