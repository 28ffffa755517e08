// The DHAV parser against ffmpeg in the same run: a one-hour 1080p DHAV file
// (the device simulator's ffmpeg-made H.264, 25 fps) read and parsed in 4 KiB
// and 64 KiB chunks, against `ffmpeg -f dhav -i <file> -c copy -f null -`
// (target: at least 3x its throughput), and the allocations made for packets
// that lie whole in one chunk (target: none).
// Environment: KV_BENCH_DHAV_SECONDS (the file's length, default 3600).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <kvtest/kvtest.h>

#include "dahua_bridge/dhav_parser.h"

namespace {
std::atomic<uint64_t> gAllocations{0};
}

void* operator new(size_t size) {
    ++gAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Run {
    double seconds;
    uint64_t items;
    uint64_t allocations;
    uint64_t inBuffer;  // items that pointed into the chunk
};

Run ParseFile(const std::string& path, size_t chunk) {
    std::vector<unsigned char> buffer(chunk);
    uint64_t items = 0, inBuffer = 0;
    const unsigned char* begin = nullptr;
    const unsigned char* end = nullptr;
    dahua_sdk::DhavParser parser(
        [&](const binary_sdk::MediaData& m) {
            ++items;
            if (m.data >= begin && m.data < end) ++inBuffer;
        },
        1700000000000LL, 0);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    const uint64_t allocationsBefore = gAllocations;
    const auto start = std::chrono::steady_clock::now();
    size_t n;
    while ((n = std::fread(buffer.data(), 1, chunk, f)) > 0) {
        begin = buffer.data();
        end = begin + n;
        parser.Parse(buffer.data(), unsigned(n));
    }
    Run r{Seconds(start), items, gAllocations - allocationsBefore, inBuffer};
    std::fclose(f);
    return r;
}

}  // namespace

int main() {
    const char* env = std::getenv("KV_BENCH_DHAV_SECONDS");
    const int seconds = env && std::atoi(env) > 0 ? std::atoi(env) : 3600;
    kvtest::TempDir dir;
    const std::string file = dir.file("hour.dav");
    std::printf("writing %d s of 1080p DHAV...\n", seconds);
    if (kvtest::Run({kvtest::DebianPython(), std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/dahua_sim.py",
                     "--write-dhav", file, std::to_string(seconds), "25", "1920", "1080"}) != 0) {
        std::fprintf(stderr, "the simulator could not write the file\n");
        return 1;
    }
    const double mb = double(kvtest::ReadFile(file).size()) / 1e6;
    // ffmpeg reads the file itself: its run includes the reads, as ours does.
    const auto ffStart = std::chrono::steady_clock::now();
    const int rc = kvtest::Run({kvtest::FindProgram("ffmpeg"), "-v", "error", "-f", "dhav", "-i", file, "-c", "copy",
                                "-f", "null", "-"});
    const double ff = Seconds(ffStart);
    if (rc != 0) std::fprintf(stderr, "ffmpeg failed: %d\n", rc);
    std::printf("file: %.1f MB, %d s at 25 fps\n", mb, seconds);
    std::printf("ffmpeg -f dhav -c copy: %.3f s, %.1f MB/s\n", ff, mb / ff);
    for (size_t chunk : {size_t(4096), size_t(65536)}) {
        const Run r = ParseFile(file, chunk);
        std::printf("parser, %zu-byte chunks: %.3f s, %.1f MB/s, %llu items, ratio to ffmpeg %.1fx (target >= 3x)\n",
                    chunk, r.seconds, mb / r.seconds, (unsigned long long)r.items, ff / r.seconds);
        std::printf("  allocations during the parse: %llu for %llu items (%llu whole in one chunk)\n",
                    (unsigned long long)r.allocations, (unsigned long long)r.items,
                    (unsigned long long)r.inBuffer);
    }
    return 0;
}
