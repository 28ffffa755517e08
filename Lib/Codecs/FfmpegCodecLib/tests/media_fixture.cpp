#include "media_fixture.h"

extern "C" {
#include <libavutil/md5.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace mctest {

const std::string& WorkDir() {
    static kvtest::TempDir dir;
    return dir.path();
}

void Ffmpeg(const std::vector<std::string>& args) {
    std::string ffmpeg = kvtest::FindProgram("ffmpeg");
    ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg is not installed";
    std::vector<std::string> argv{ffmpeg, "-y", "-hide_banner", "-loglevel", "error", "-nostdin"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    int status = kvtest::Run(argv, &out);
    ASSERT_EQ(status, 0) << "ffmpeg failed: " << out;
}

std::string MakeMedia(const std::string& name, const std::vector<std::string>& input,
                      const std::vector<std::string>& encode) {
    static std::mutex m;
    static std::map<std::string, std::string> made;
    std::lock_guard<std::mutex> lock(m);
    auto it = made.find(name);
    if (it != made.end())
        return it->second;
    std::string path = WorkDir() + "/" + name;
    std::vector<std::string> args = input;
    args.insert(args.end(), encode.begin(), encode.end());
    args.push_back(path);
    Ffmpeg(args);
    made[name] = path;
    return path;
}

std::string MakeClip(const std::string& name, const std::string& size, int frames,
                     const std::vector<std::string>& encode) {
    return MakeMedia(name, {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-frames:v",
                            std::to_string(frames)},
                     encode);
}

std::vector<std::vector<uint8_t>> RawFrames(const std::string& path, const std::string& pixFmt, size_t frameSize,
                                            const std::vector<std::string>& extra) {
    std::string out = WorkDir() + "/frames.raw";
    std::vector<std::string> args{"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-pix_fmt", pixFmt};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-f", "rawvideo", out});
    Ffmpeg(args);
    std::string bytes = kvtest::ReadFile(out);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t pos = 0; frameSize && pos + frameSize <= bytes.size(); pos += frameSize)
        frames.emplace_back(bytes.begin() + pos, bytes.begin() + pos + frameSize);
    return frames;
}

std::vector<std::vector<uint8_t>> SourcePictures(int width, int height, int frames, const std::string& pixFmt) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string path = MakeClip("src_" + size + "_" + std::to_string(frames) + ".nut", size, frames,
                                {"-c:v", "rawvideo", "-pix_fmt", "yuv444p"});
    int need = 0;
    if (pixFmt == "yuv420p")
        need = width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
    else if (pixFmt == "bgr24" || pixFmt == "rgb24")
        need = width * height * 3;
    else if (pixFmt == "yuyv422")
        need = width * height * 2;
    else if (pixFmt == "bgra")
        need = width * height * 4;
    return RawFrames(path, pixFmt, static_cast<size_t>(need));
}

std::vector<std::string> FrameMd5(const std::string& path, const std::string& pixFmt,
                                  const std::vector<std::string>& extra) {
    std::string out = WorkDir() + "/framemd5.txt";
    std::vector<std::string> args{"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough"};
    if (!pixFmt.empty()) {
        args.push_back("-pix_fmt");
        args.push_back(pixFmt);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-f", "framemd5", out});
    Ffmpeg(args);
    std::vector<std::string> md5s;
    std::istringstream in(kvtest::ReadFile(out));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t comma = line.rfind(',');
        std::string hash = line.substr(comma + 1);
        hash.erase(0, hash.find_first_not_of(' '));
        md5s.push_back(hash);
    }
    return md5s;
}

std::string Md5Hex(const uint8_t* data, size_t size) {
    uint8_t digest[16];
    av_md5_sum(digest, data, size);
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

VideoDecoderPtr MakeVideoDecoder(int type, uint32_t csp, uint32_t w, uint32_t h) {
    MediaCodec_Create(nullptr);
    VideoDecoderPtr d(MediaCodec_VideoDecoder(type, ""));
    EXPECT_TRUE(d);
    if (d) {
        EXPECT_TRUE(d->CreateDecoder(csp, w, h, nullptr));
    }
    return d;
}

std::vector<Packet> VideoPackets(const std::string& path) {
    codec_utils::MediaDemuxer demuxer(path);
    EXPECT_TRUE(demuxer.Open()) << path;
    std::vector<Packet> packets;
    while (auto p = demuxer.GetNextPacket()) {
        if (p->type != codec_utils::PacketSlice::Video)
            continue;
        packets.push_back(Packet{std::vector<uint8_t>(p->data, p->data + p->size), p->key, p->time.pts});
    }
    return packets;
}

std::string Ffprobe(const std::vector<std::string>& args) {
    std::string ffprobe = kvtest::FindProgram("ffprobe");
    EXPECT_FALSE(ffprobe.empty()) << "ffprobe is not installed";
    std::vector<std::string> argv{ffprobe, "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    int status = kvtest::Run(argv, &out);
    EXPECT_EQ(status, 0) << out;
    return out;
}

std::string Probe(const std::string& path, const std::string& entries) {
    return Ffprobe({"-select_streams", "v:0", "-show_entries", entries, "-of", "default=noprint_wrappers=1", path});
}

}  // namespace mctest
