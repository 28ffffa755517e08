// The codec library against the ffmpeg program doing the same work on the
// same input in the same run, both on one thread: H.264 1080p decoding,
// 1080p -> 384x216 Lanczos scaling, 640x480 Baseline H.264 encoding.
// Prints frames per second of each side and their ratio (library / ffmpeg).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_util.h"
#include "mediacodec/codec_utils/media_demuxer.h"
#include "mediacodec/media_codec.h"

namespace {

class Picture : public CFrameBufferBase {
public:
    explicit Picture(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    uint8_t* GetAddr() override { return bytes.data(); }
    const uint8_t* GetAddr() const override { return bytes.data(); }
    std::vector<uint8_t> bytes;
};

std::string g_dir;

constexpr int kRounds = 3;  // best of three on each side: other processes share the machine

void Report(const char* what, int frames, double ours, double theirs) {
    double a = frames / ours, b = frames / theirs;
    std::printf("%-44s library %8.1f fps   ffmpeg %8.1f fps   ratio %.3f\n", what, a, b, a / b);
}

void WriteFile(const std::string& path, const std::vector<std::vector<uint8_t>>& pictures) {
    std::ofstream f(path, std::ios::binary);
    for (const auto& p : pictures)
        f.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    char tmpl[] = "/tmp/bench_mediacodec_XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    g_dir = tmpl;
    MediaCodec_SetFfmpegLogLevel("error");
    MediaCodec_Create(nullptr);

    // Input: 1080p H.264 made by ffmpeg for this run.
    const std::string clip = g_dir + "/in1080.h264";
    bench::RunOrExit("ffmpeg -y -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
                     std::to_string(frames) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p " + clip);

    // 1. Decode.
    std::vector<std::vector<uint8_t>> packets;
    {
        codec_utils::MediaDemuxer demuxer(clip);
        if (!demuxer.Open())
            return 1;
        while (auto p = demuxer.GetNextPacket())
            packets.emplace_back(p->data, p->data + p->size);
    }
    std::vector<std::vector<uint8_t>> decoded;
    {
        CVideoDecoderBase* d = MediaCodec_VideoDecoder(8, "");
        int pictures = 0;
        double ours = 1e9;
        for (int round = 0; round < kRounds; ++round) {
            d->CreateDecoder(CSP_I420, 1920, 1080, nullptr);
            pictures = 0;
            auto t0 = std::chrono::steady_clock::now();
            for (auto& p : packets) {
                boost::shared_ptr<CFrameBufferBase> pic;
                if (d->Decode(p.data(), int(p.size()), pic) == VIDEO_DECODE_OK)
                    ++pictures;
            }
            ours = std::min(ours, bench::SecondsSince(t0));
            d->DestroyDecoder();
        }
        // Pictures for the scaling step, outside the timing.
        d->CreateDecoder(CSP_I420, 1920, 1080, nullptr);
        for (size_t i = 0; i < packets.size() && decoded.size() < 100; ++i) {
            boost::shared_ptr<CFrameBufferBase> pic;
            if (d->Decode(packets[i].data(), int(packets[i].size()), pic) == VIDEO_DECODE_OK)
                decoded.emplace_back(pic->GetAddr(), pic->GetAddr() + 1920 * 1080 * 3 / 2);
        }
        d->DestroyDecoder();
        d->Delete();
        // Pictures still inside the decoder at the end count on neither side.
        double theirs =
            bench::FfmpegSeconds(kRounds, "-threads 1 -i " + clip + " -frames:v " + std::to_string(pictures));
        Report("H.264 1920x1080 decode", pictures, ours, theirs);
    }

    // 2. Scale 1080p -> 384x216 with Lanczos.
    {
        const std::string raw = g_dir + "/in1080.yuv";
        WriteFile(raw, decoded);
        auto t = MediaCodec_VideoTransform(CSP_I420, 1920, 1080, nullptr, CSP_I420, 384, 216);
        const int n = frames;
        double ours = 1e9;
        for (int round = 0; round < kRounds; ++round) {
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < n; ++i) {
                Picture pic(std::move(decoded[i % decoded.size()]));
                t->Transform(&pic);
                decoded[i % decoded.size()] = std::move(pic.bytes);
            }
            ours = std::min(ours, bench::SecondsSince(t0));
        }
        // ffmpeg loops over the same pictures until it has scaled as many.
        double theirs = bench::FfmpegSeconds(
            kRounds, "-threads 1 -filter_threads 1 -stream_loop -1 -f rawvideo -pix_fmt yuv420p "
                     "-s 1920x1080 -i " + raw + " -frames:v " + std::to_string(n) +
                     " -vf scale=384:216:flags=lanczos -pix_fmt yuv420p");
        Report("I420 1920x1080 -> 384x216 Lanczos scale", n, ours, theirs);
    }

    // 3. Encode 640x480 Baseline H.264.
    {
        const std::string raw = g_dir + "/in480.yuv";
        bench::RunOrExit("ffmpeg -y -hide_banner -loglevel error -f lavfi -i testsrc2=size=640x480:rate=25 -frames:v " +
                         std::to_string(frames) + " -pix_fmt yuv420p -f rawvideo " + raw);
        std::ifstream f(raw, std::ios::binary);
        const size_t size = 640 * 480 * 3 / 2;
        std::vector<std::vector<uint8_t>> pictures;
        std::vector<uint8_t> buf(size);
        while (f.read(reinterpret_cast<char*>(buf.data()), std::streamsize(size)))
            pictures.push_back(buf);
        CVideoEncoderBase* e = MediaCodec_VideoEncoder(8, "");
        std::vector<uint8_t> out(e->GetMaxOutFrameLength(640, 480));
        size_t bytes = 0;
        double ours = 1e9;
        for (int round = 0; round < kRounds; ++round) {
            e->CreateEncoder(CSP_I420, 640, 480, 25, 1000 * 1024, 0, 0, 25);
            bytes = 0;
            auto t0 = std::chrono::steady_clock::now();
            for (auto& p : pictures) {
                Picture pic(std::move(p));
                int key = 0;
                int n = e->Encode(&pic, out.data(), uint32_t(out.size()), &key);
                bytes += n > 0 ? size_t(n) : 0;
                p = std::move(pic.bytes);
            }
            ours = std::min(ours, bench::SecondsSince(t0));
            e->DestroyEncoder();
        }
        e->Delete();
        double theirs = bench::FfmpegSeconds(kRounds,
            "-f rawvideo -pix_fmt yuv420p -s 640x480 -r 25 -i " + raw +
            " -threads 1 -c:v libx264 -profile:v baseline -level 3.0 -tune zerolatency -refs 1 -bf 0 -g 25"
            " -keyint_min 25 -sc_threshold 0 -b:v 1024000");
        Report("H.264 640x480 Baseline encode", int(pictures.size()), ours, theirs);
        std::printf("(library output %.1f kbit/s)\n", bytes * 8.0 / 1000.0 / (pictures.size() / 25.0));
    }
    bench::RunOrExit("rm -rf " + g_dir);
    return 0;
}
