// Live raw streams against their physical limit and a peer, in one run:
// 1. 1080p I420 pictures written into a raw media stream (pooled buffer,
//    picture ring) against memcpy of the same bytes into 8 rotating buffers;
// 2. a 1080p H.264 stream decoded by the shared decoder thread and converted
//    by a converter thread to 384x216 H.264 at 512 kbit/s, against
//    `ffmpeg -threads 1` decoding, scaling and encoding the same clip;
// 3. the same pipeline with a 5 fps output: surplus pictures must be skipped
//    before any scaling (the converter counts what reaches the encoder).
// Prints each side, their ratio, and the skip check.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <mediacodec/media_codec.h>
#include <orvlog/logger.h>
#include <utils/time.h>

#include "bench_util.h"
#include "cc_streams/media_stream_raw.h"
#include "cc_streams/stream_allocator.h"
#include "cc_streams/stream_worker_pools.h"

using namespace cc_stream;

namespace {

constexpr int kRounds = 3;  // best of three on each side: other processes share the machine

void Report(const char* what, const char* peer, int n, double ours, double theirs) {
    const double a = n / ours, b = n / theirs;
    std::printf("%-50s ours %9.1f/s   %s %9.1f/s   ratio %.3f\n", what, a, peer, b, a / b);
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Annex-B access units: a new unit starts at an SPS, an AUD or a second slice.
std::vector<std::vector<uint8_t>> AccessUnits(const std::vector<uint8_t>& s, std::vector<bool>* keys) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
    std::vector<std::vector<uint8_t>> units;
    size_t begin = 0;
    bool slice = false, key = false;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t at = starts[k];
        const size_t hdr = s[at + 2] == 1 ? at + 3 : at + 4;
        const int type = s[hdr] & 0x1f;
        if ((type == 7 || type == 9 || ((type == 1 || type == 5) && slice)) && slice) {
            units.emplace_back(s.begin() + long(begin), s.begin() + long(at));
            keys->push_back(key);
            begin = at;
            slice = key = false;
        }
        if (type == 1 || type == 5) slice = true;
        if (type == 5) key = true;
    }
    if (slice) {
        units.emplace_back(s.begin() + long(begin), s.end());
        keys->push_back(key);
    }
    return units;
}

// 1. Raw write against memcpy.
void RawWrite(int n) {
    const uint32_t w = 1920, h = 1080;
    const size_t size = RawFrameSize(RAW_CSP_I420, w, h);
    std::vector<uint8_t> picture(size);
    for (size_t i = 0; i < size; ++i) picture[i] = uint8_t(i * 7);

    StreamAllocator allocator;
    MediaStream::InitParams p;
    p.key = StreamKey(utils::StreamId(utils::EntityId(Json::Value(1))), STREAM_QUALITY_HIGH);
    MediaStreamRaw stream(p, allocator.GetDispatcherBus(), VideoRawParams(), utils::MediaCircularBuffer::Limits{0, 0},
                          false, nullptr);
    stream.SetVideoStreamParams(w, h, RAW_CSP_I420);
    double ours = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto t0 = bench::Clock::now();
        for (int i = 0; i < n; ++i) stream.WriteVideoFrame(picture.data(), size, int64_t(i) * 40);
        ours = std::min(ours, bench::SecondsSince(t0));
    }
    std::vector<std::vector<uint8_t>> targets(8, std::vector<uint8_t>(size));
    double theirs = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto t0 = bench::Clock::now();
        for (int i = 0; i < n; ++i) std::memcpy(targets[size_t(i) % 8].data(), picture.data(), size);
        theirs = std::min(theirs, bench::SecondsSince(t0));
    }
    Report("I420 1920x1080 raw stream write (target 0.5)", "memcpy", n, ours, theirs);
}

struct Pipeline {
    double seconds = 0;
    uint64_t encoded = 0;
    uint64_t skipped = 0;
    size_t outputFrames = 0;
};

// 2./3. The encoded stream is fed one frame at a time, each once the
// converter has dealt with the previous one, so that no picture is lost to
// the decoder's 8-picture ring: the work is the same as ffmpeg's.
Pipeline Transcode(const std::vector<std::vector<uint8_t>>& units, const std::vector<bool>& keys, int fps) {
    StreamAllocator allocator;
    StreamDecoderManager decoders;
    StreamConverterManager converters;
    const StreamKey key(utils::StreamId(utils::EntityId(Json::Value(1))), STREAM_QUALITY_HIGH);
    auto input = std::make_shared<EncodedStream>(allocator.GetDispatcherBus(), "s#65536.q#h.t#us",
                                                 utils::MediaCircularBuffer::Limits{1u << 30, 100000});
    input->SetVideoStreamParams(8);
    input->SetVideoStreamResolution(Size{1920, 1080});
    auto decoder = decoders.GetVideoDecoder(input, cc_hwaccel::Request(), key, allocator.GetDispatcherBus(), nullptr,
                                            nullptr);
    VideoOutputConvertedParams out;
    out.codec = 8;
    out.width = 384;
    out.height = 216;
    out.bitrate = 512;
    out.fps = fps;
    out.gop = 25;
    auto converter = converters.GetVideoConverter(decoder->GetInnerStream(), out, ZoomControl(), cc_hwaccel::Request(),
                                                  key, allocator.GetDispatcherBus(), nullptr);
    if (!converter) {
        std::fprintf(stderr, "no converter\n");
        std::exit(1);
    }
    const int64_t t0ms = utils::GetMonotonicTimeInMs();
    Pipeline r;
    const auto done = [&] { return converter->GetEncodedCount() + converter->GetSkippedCount(); };
    const auto t0 = bench::Clock::now();
    for (size_t i = 0; i < units.size(); ++i) {
        input->WriteVideoFrame(units[i].data(), units[i].size(), keys[i], t0ms + int64_t(i) * 40, 0);
        // A picture may stay inside the decoder: wait at most a moment for it.
        const auto deadline = bench::Clock::now() + std::chrono::seconds(2);
        while (done() < i + 1 && bench::Clock::now() < deadline) std::this_thread::yield();
    }
    r.seconds = bench::SecondsSince(t0);
    r.encoded = converter->GetEncodedCount();
    r.skipped = converter->GetSkippedCount();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 250;
    char tmpl[] = "/tmp/bench_raw_streams_XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    MediaCodec_SetFfmpegLogLevel("error");
    MediaCodec_Create(nullptr);

    RawWrite(frames * 4);

    // Input: 1080p H.264, a key frame every 25 pictures, no B-frames (a camera's shape).
    const std::string clip = dir + "/in1080.h264";
    bench::RunOrExit("ffmpeg -y -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
                     std::to_string(frames) + " -c:v libx264 -preset veryfast -g 25 -bf 0 -pix_fmt yuv420p " + clip);
    std::vector<bool> keys;
    const std::vector<std::vector<uint8_t>> units = AccessUnits(ReadAll(clip), &keys);

    Pipeline best;
    best.seconds = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const Pipeline p = Transcode(units, keys, 25);
        if (p.seconds < best.seconds) best = p;
    }
    // The same work: decode, Lanczos scale to 384x216, H.264 at 512 kbit/s
    // with the server's encoder settings, all on one thread.
    const double theirs = bench::FfmpegSeconds(
        kRounds, "-threads 1 -filter_threads 1 -i " + clip + " -vf scale=384:216:flags=lanczos -pix_fmt yuv420p " +
                     bench::ServerH264() + " -b:v 524288 -maxrate 524288 -bufsize 262144 -g 25 -level 3.0");
    Report("H.264 1080p -> 384x216 decode+convert (target 0.9)", "ffmpeg", int(units.size()), best.seconds, theirs);
    std::printf("  (%llu pictures encoded of %zu frames)\n", static_cast<unsigned long long>(best.encoded),
                units.size());

    // Skipped pictures never reach the scaler.
    const Pipeline slow = Transcode(units, keys, 5);
    const uint64_t expected = (units.size() + 4) / 5;
    const bool ok = slow.encoded + slow.skipped == units.size() && slow.encoded <= expected + 1;
    std::printf("5 fps output of %zu pictures at 25 fps: %llu scaled and encoded, %llu skipped before scaling, "
                "%.2f s against %.2f s at 25 fps: %s\n",
                units.size(), static_cast<unsigned long long>(slow.encoded),
                static_cast<unsigned long long>(slow.skipped), slow.seconds, best.seconds, ok ? "OK" : "FAILED");
    bench::RunOrExit("rm -rf " + dir);
    return ok ? 0 : 1;
}
