// Live readers against a bare condition-variable fan-out, in the same run on
// the same frames: 1, 100 and 1,000 readers, each on a thread of its own, on
// one 4 Mbit/s 25 fps H.264 stream written at its own pace. The readers are
// the server's (an encoded stream buffer, its frame-dispatch bus, the reader
// loop, each frame pinned and its first and last byte read); the fan-out
// copies each frame into a slot and wakes every thread with notify_all.
// Prints frames delivered per CPU second (all threads of the process), the
// p99 delay from write to reader, and the ratios (server / fan-out; the
// target for the first is 0.5 or more).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <cc_streams/media_reader.h>
#include <cc_streams/stream_allocator.h>

#include "bench_util.h"
#include "h264_frames.h"

namespace {

using namespace cc_stream;

// The first frames start threads and fault pages in: left out of the figures.
const int64_t kWarmUp = 10;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(bench::Clock::now().time_since_epoch()).count();
}

struct Result {
    double framesPerCpuSecond = 0;
    double p99Ms = 0;
    size_t delivered = 0;
};

// Per reader thread: the delays it saw.
struct Sink {
    std::vector<int64_t> delays;
    std::atomic<size_t> count{0};
    uint8_t checksum = 0;
};

Result Summarize(std::vector<Sink>& sinks, double cpu) {
    std::vector<int64_t> all;
    for (Sink& s : sinks) all.insert(all.end(), s.delays.begin(), s.delays.end());
    Result r;
    r.delivered = all.size();
    if (all.empty()) return r;
    std::nth_element(all.begin(), all.begin() + long(all.size() * 99 / 100), all.end());
    r.p99Ms = double(all[all.size() * 99 / 100]) / 1e6;
    r.framesPerCpuSecond = double(all.size()) / cpu;
    return r;
}

// Writes the frames at 25 a second; stamps[i] gets the write moment.
template <class Write>
void Pace(const std::vector<bench::H264Frame>& frames, std::vector<int64_t>& stamps, Write write) {
    const auto start = bench::Clock::now();
    for (size_t i = 0; i < frames.size(); ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * i));
        stamps[i] = NowNs();
        write(i);
    }
}

Result RunServer(const std::vector<bench::H264Frame>& frames, int readers) {
    StreamAllocator allocator;
    auto stream = std::make_shared<EncodedStream>(allocator.GetDispatcherBus(), "bench_readers",
                                                  utils::MediaCircularBuffer::Limits{10485760, 10});
    stream->SetVideoStreamParams(8);
    stream->SetVideoStreamResolution(Size{1280, 720});
    std::vector<int64_t> stamps(frames.size(), 0);
    std::vector<Sink> sinks(static_cast<size_t>(readers));
    std::vector<std::shared_ptr<MediaReaderVideo>> handles;
    std::vector<std::thread> threads;
    std::atomic<int> waiting{0};
    for (int r = 0; r < readers; ++r) {
        auto reader = std::make_shared<MediaReaderVideo>(stream, nullptr);
        handles.push_back(reader);
        threads.emplace_back([&, reader, r] {
            Sink& sink = sinks[size_t(r)];
            ++waiting;
            ReaderLoop::Run<MediaReaderVideo>(
                "bench", reader, [](const MediaReaderVideo::MetaData&) { return ReaderLoop::Continue; },
                [&](const MediaReaderVideo::Position& pos) {
                    const EncodedStream::LockedReader pin = pos.Lock();
                    if (!pin.IsValid()) return ReaderLoop::Continue;
                    const auto packet = pin.GetData();
                    sink.checksum ^= packet.data.data[0] ^ packet.data.data[packet.data.size - 1];
                    if (packet.data.frameTime >= kWarmUp)
                        sink.delays.push_back(NowNs() - stamps[size_t(packet.data.frameTime)]);
                    ++sink.count;
                    return ReaderLoop::Continue;
                },
                utils::BufferFrameTime(0));
        });
    }
    while (waiting.load() < readers) std::this_thread::yield();
    const double cpu0 = CpuSeconds();
    Pace(frames, stamps, [&](size_t i) {
        const auto& f = frames[i];
        stream->WriteVideoFrame(f.bytes.data(), f.bytes.size(), f.key || i == 0, int64_t(i), 0);
    });
    // The last frame's readers finish within a second at this pace.
    const auto deadline = bench::Clock::now() + std::chrono::seconds(5);
    auto total = [&] {
        size_t n = 0;
        for (int r = 0; r < readers; ++r) n += sinks[size_t(r)].count.load();
        return n;
    };
    while (total() < frames.size() * size_t(readers) && bench::Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double cpu = CpuSeconds() - cpu0;
    const size_t handed = total();
    for (auto& h : handles) h->Cancel();
    for (auto& t : threads) t.join();
    Result r = Summarize(sinks, cpu);
    r.delivered = handed;
    r.framesPerCpuSecond = double(handed) / cpu;
    return r;
}

Result RunFanOut(const std::vector<bench::H264Frame>& frames, int readers) {
    std::mutex m;
    std::condition_variable cv;
    size_t written = 0;
    bool stop = false;
    std::vector<std::vector<uint8_t>> slots(frames.size());
    std::vector<int64_t> stamps(frames.size(), 0);
    std::vector<Sink> sinks(static_cast<size_t>(readers));
    std::vector<std::thread> threads;
    std::atomic<int> waiting{0};
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            Sink& sink = sinks[size_t(r)];
            size_t next = 0;
            ++waiting;
            for (;;) {
                std::unique_lock<std::mutex> l(m);
                cv.wait(l, [&] { return stop || written > next; });
                if (written <= next) return;
                const size_t upto = written;
                l.unlock();
                for (; next < upto; ++next) {
                    const std::vector<uint8_t>& f = slots[next];
                    sink.checksum ^= f.front() ^ f.back();
                    if (next >= size_t(kWarmUp)) sink.delays.push_back(NowNs() - stamps[next]);
                    ++sink.count;
                }
            }
        });
    }
    while (waiting.load() < readers) std::this_thread::yield();
    const double cpu0 = CpuSeconds();
    Pace(frames, stamps, [&](size_t i) {
        slots[i] = frames[i].bytes;  // the one copy, as the ring makes it
        std::lock_guard<std::mutex> l(m);
        written = i + 1;
        cv.notify_all();
    });
    const auto deadline = bench::Clock::now() + std::chrono::seconds(5);
    auto total = [&] {
        size_t n = 0;
        for (int r = 0; r < readers; ++r) n += sinks[size_t(r)].count.load();
        return n;
    };
    while (total() < frames.size() * size_t(readers) && bench::Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double cpu = CpuSeconds() - cpu0;
    const size_t handed = total();
    {
        std::lock_guard<std::mutex> l(m);
        stop = true;
        cv.notify_all();
    }
    for (auto& t : threads) t.join();
    Result r = Summarize(sinks, cpu);
    r.delivered = handed;
    r.framesPerCpuSecond = double(handed) / cpu;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const std::vector<bench::H264Frame> frames = bench::MakeH264Frames(seconds);
    size_t bytes = 0;
    for (const auto& f : frames) bytes += f.bytes.size();
    std::printf("stream: %zu frames, %.2f Mbit/s at 25 fps\n", frames.size(),
                double(bytes) * 8 / (double(frames.size()) / 25.0) / 1e6);
    std::printf("%8s %22s %22s %8s %14s %14s %8s\n", "readers", "server frames/cpu-s", "fan-out frames/cpu-s",
                "ratio", "server p99 ms", "fan-out p99 ms", "ratio");
    bool ok = true;
    for (int readers : {1, 100, 1000}) {
        const Result s = RunServer(frames, readers);
        const Result b = RunFanOut(frames, readers);
        const double ratio = b.framesPerCpuSecond > 0 ? s.framesPerCpuSecond / b.framesPerCpuSecond : 0;
        const double delayRatio = s.p99Ms > 0 ? b.p99Ms / s.p99Ms : 0;
        std::printf("%8d %22.0f %22.0f %8.2f %14.2f %14.2f %8.2f%s\n", readers, s.framesPerCpuSecond,
                    b.framesPerCpuSecond, ratio, s.p99Ms, b.p99Ms, delayRatio,
                    s.delivered < frames.size() * size_t(readers) ? "  (server lost frames)" : "");
        ok = ok && ratio >= 0.5;
    }
    std::printf("frames per CPU second, server / fan-out >= 0.5: %s\n", ok ? "yes" : "NO");
    return 0;
}
