// The core's codec helpers against the ffmpeg program doing the same work on
// the same input in the same run, both on one thread:
//  - 640x480 BGR24 pictures -> H.264 through the video encoder helper
//    (colour conversion + Baseline encoder) against ffmpeg's swscale+libx264;
//  - G.711 mu-law -> AAC through the audio decoder and encoder helpers
//    against ffmpeg's pcm_mulaw decoder + aac encoder.
// Prints the rate of each side and their ratio (helpers / ffmpeg).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <MediaCodec/AudioHelpers.h>
#include <MediaCodec/VideoEncoderHelper.h>
#include <mediacodec/media_codec.h>

#include "bench_util.h"

namespace {

constexpr int kRounds = 3;  // best of three on each side: other processes share the machine

void Report(const char* what, const char* unit, double amount, double ours, double theirs) {
    double a = amount / ours, b = amount / theirs;
    std::printf("%-40s helpers %9.1f %s   ffmpeg %9.1f %s   ratio %.3f\n", what, a, unit, b, unit, a / b);
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void Video(const std::string& dir, int frames) {
    const std::string raw = dir + "/in480.bgr";
    bench::RunOrExit("ffmpeg -y -hide_banner -loglevel error -f lavfi -i testsrc2=size=640x480:rate=25 -frames:v " +
                     std::to_string(frames) + " -pix_fmt bgr24 -f rawvideo " + raw);
    const std::vector<uint8_t> all = ReadAll(raw);
    const size_t size = 640 * 480 * 3;
    const int n = int(all.size() / size);

    double ours = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        CVideoEncoderHelper h;
        VIDEO_ENCODER_HELPER r;
        r.codec = 8;
        r.keyInterv = 25;
        r.bitrateKbps = 1000;
        r.fps = 25;
        r.csp = CSP_BGR24;
        r.width = 640;
        r.height = 480;
        r.zoom.SetResolution(640, 480, nullptr);
        if (!h.Create(&r, cc_hwaccel::Request())) {
            std::cerr << "encoder helper not created\n";
            std::exit(1);
        }
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            uint32_t key = 0;
            h.Encode(all.data() + size_t(i) * size, key);
        }
        ours = std::min(ours, bench::SecondsSince(t0));
        h.Destroy();
    }
    double theirs = bench::FfmpegSeconds(kRounds,
        "-f rawvideo -pix_fmt bgr24 -s 640x480 -r 25 -i " + raw +
        " -threads 1 -filter_threads 1 -sws_flags lanczos -pix_fmt yuv420p " + bench::ServerH264() +
        " -level 3.0 -g 25 -keyint_min 25 -b:v 1024000");
    Report("BGR24 640x480 -> H.264 (helper)", "fps", n, ours, theirs);
}

void Audio(const std::string& dir, int seconds) {
    const std::string ulaw = dir + "/in.ul";
    bench::RunOrExit(
        "ffmpeg -y -hide_banner -loglevel error -f lavfi -i sine=frequency=440:sample_rate=8000:duration=" +
        std::to_string(seconds) + " -ac 1 -c:a pcm_mulaw -f mulaw " + ulaw);
    const std::vector<uint8_t> payload = ReadAll(ulaw);
    const size_t chunk = 160;  // 20 ms packets, as cameras send them

    double ours = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        CAudioDecoderHelper dec;
        CAudioEncoderHelper enc;
        int fmt = 0;
        cc_stream::AudioOutputEncodedParams out;
        out.codec = Codecs::Audio::AAC;
        out.format = AUDIO_FORMAT{8000, 1, 0};
        out.bitRate = 32000;
        if (!dec.Create(Codecs::Audio::PCMU, 1, 8000, fmt, nullptr, 0, 0) ||
            !enc.Create(out, AUDIO_FORMAT{8000, 1, uint32_t(fmt)})) {
            std::cerr << "audio helpers not created\n";
            std::exit(1);
        }
        auto t0 = std::chrono::steady_clock::now();
        for (size_t pos = 0; pos < payload.size(); pos += chunk) {
            dec.Decode(payload.data() + pos, uint32_t(std::min(chunk, payload.size() - pos)));
            for (uint32_t done = 0; done < dec.m_dwPcmLen;) {
                uint32_t n = std::min(dec.m_dwPcmLen - done, enc.m_dwMaxSoundIn);
                std::memcpy(enc.m_pSoundBuf, dec.m_pPcmBuf + done, n);
                int64_t t = 0;
                enc.Encode(n, t);
                done += n;
            }
        }
        for (int i = 0; i < 1000 && enc.m_dwLeftLen >= 4096; ++i) {
            int64_t t = 0;
            enc.Encode(0, t);
        }
        ours = std::min(ours, bench::SecondsSince(t0));
        enc.Destroy();
        dec.Destroy();
    }
    double theirs = bench::FfmpegSeconds(kRounds, "-f mulaw -ar 8000 -ac 1 -i " + ulaw +
                                                      " -threads 1 -c:a aac -b:a 32k -ar 8000 -ac 1");
    Report("G.711 -> AAC 8 kHz (helpers)", "s/s", seconds, ours, theirs);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    char tmpl[] = "/tmp/bench_codec_helpers_XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    MediaCodec_SetFfmpegLogLevel("error");
    MediaCodec_Create(nullptr);
    Video(dir, frames);
    Audio(dir, 600);
    bench::RunOrExit("rm -rf " + dir);
    return 0;
}
