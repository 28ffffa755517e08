// The live stream's write path against a bare ring, in the same run on the
// same frames: a 4 Mbit/s 25 fps H.264 stream made by ffmpeg, written as
// fast as one thread can into a camera stream (time shift, bitstream checks,
// the encoded buffer with its limits, the new-frame signal with one reader
// registered) and, as the peer, copied with memcpy into a preallocated byte
// ring with an index. Prints ns per frame of each, GB/s, and the ratio
// (ring / stream; 1 would be the ring's speed).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include <boost/make_shared.hpp>

#include <cc_streams/media_stream_encoded.h>
#include <cc_streams/stream_allocator.h>
#include <utils/mbus/msgbus.h>

#include "bench_util.h"
#include "h264_frames.h"

namespace {

using namespace cc_stream;

// The peer: one copy into a byte ring, an index entry per frame, the oldest
// dropped by size.
class BareRing {
public:
    explicit BareRing(size_t bytes) : bytes_(bytes) {}
    void Write(const uint8_t* data, size_t size, int64_t time, bool key) {
        if (head_ + size > bytes_.size()) head_ = 0;
        std::memcpy(bytes_.data() + head_, data, size);
        index_.push_back(Entry{head_, size, time, key});
        used_ += size;
        while (used_ > bytes_.size() / 2) {
            used_ -= index_.front().size;
            index_.pop_front();
        }
        head_ += size;
    }

private:
    struct Entry {
        size_t at, size;
        int64_t time;
        bool key;
    };
    std::vector<uint8_t> bytes_;
    std::deque<Entry> index_;
    size_t head_ = 0, used_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::vector<bench::H264Frame> frames = bench::MakeH264Frames(4);
    size_t bytes = 0;
    for (const auto& f : frames) bytes += f.bytes.size();

    StreamAllocator allocator;
    boost::shared_ptr<utils::mbus::MsgBus> bus = boost::make_shared<utils::mbus::MsgBus>("bench");
    MediaStream::InitParams p;
    p.key = StreamKey(utils::StreamId(utils::EntityId(Json::Value(1))), STREAM_QUALITY_HIGH);
    MediaStreamEncoded stream(p, allocator.GetDispatcherBus(), utils::MediaCircularBuffer::Limits{10485760, 10}, true,
                              nullptr, bus);
    stream.SetVideoStreamParams(8);
    // One registered reader, so every write also posts its signal.
    StreamDispatcherClient reader(stream.GetVideoEncodedStream());

    BareRing ring(2 * 10485760);
    double best[2] = {1e9, 1e9};
    int64_t t = 1000;
    for (int r = 0; r < rounds; ++r) {
        auto a = bench::Clock::now();
        for (const auto& f : frames) {
            reader.SubscribeOnNewFrame();
            stream.WriteVideoFrame(f.bytes.data(), uint32_t(f.bytes.size()), f.key, t += 40);
        }
        best[0] = std::min(best[0], bench::SecondsSince(a));
        a = bench::Clock::now();
        for (const auto& f : frames) ring.Write(f.bytes.data(), f.bytes.size(), t += 40, f.key);
        best[1] = std::min(best[1], bench::SecondsSince(a));
    }
    const double n = double(frames.size());
    std::printf("%zu frames of %.1f KiB on average, best of %d rounds\n", frames.size(), double(bytes) / n / 1024,
                rounds);
    std::printf("%-12s %12s %10s\n", "", "ns/frame", "GB/s");
    std::printf("%-12s %12.0f %10.2f\n", "stream", best[0] / n * 1e9, double(bytes) / best[0] / 1e9);
    std::printf("%-12s %12.0f %10.2f\n", "bare ring", best[1] / n * 1e9, double(bytes) / best[1] / 1e9);
    std::printf("ratio (bare ring / stream time): %.2f\n", best[1] / best[0]);
    return 0;
}
