// The pkst media source against peers in the same run:
//  - throughput: the pkst peer sends an unpaced 1080p H.264 dump over
//    pkst-tcp; MB/s through the media source into a counting handler against
//    `socat -u -b 262144 TCP:... /dev/null` reading the same server (target: at least
//    0.9x socat's MB/s), with the CPU per MB of both;
//  - 64 concurrent sources of a paced 25 fps stream: CPU per stream.
// Environment: KV_BENCH_PKST_ROUNDS (dump rounds per throughput run, default
// 20), KV_BENCH_PKST_SECONDS (the concurrent window, default 10).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <device_db/media.h>
#include <device_db/pkst.h>
#include <kvtest/kvtest.h>
#include <kvtest/pkst_peer.h>
#include <pkst/packet.h>

#include "bench_util.h"

namespace {

int EnvInt(const char* name, int def) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : def;
}

class Counter : public device_db::media::Handler {
public:
    void SetStreamParams(const device_db::media::StreamParams&) override {}
    void WriteMedia(const device_db::media::Packet& p) override {
        bytes += p.size;
        ++frames;
    }
    void NotifyError(const device_db::media::SourceError&) override {}
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> frames{0};
};

// The media frames of one round of the dump and its size.
void CountDump(const std::string& path, uint64_t* frames, uint64_t* wireBytes) {
    const std::string bytes = kvtest::ReadFile(path);
    std::vector<utils::pkst::PkstPacket> packets;
    if (!utils::pkst::ParsePackets(bytes, &packets)) throw std::runtime_error("a broken dump: " + path);
    *frames = std::count_if(packets.begin(), packets.end(), [](const utils::pkst::PkstPacket& p) {
        return p.GetTypeId() == utils::pkst::kVideoFrame || p.GetTypeId() == utils::pkst::kAudioFrame;
    });
    *wireBytes = bytes.size();
}

struct Figure {
    double mbs;
    double cpuPerMb;
};

Figure RunSource(const kvtest::PkstPeer& peer, uint64_t expectFrames, uint64_t wireBytes) {
    auto counter = boost::make_shared<Counter>();
    device_db::media::SourceSettings s;
    s.url = peer.TcpUrl();
    pkst::MediaSource source(s);
    const double cpu0 = bench::SelfCpu();
    const auto t0 = bench::Clock::now();
    source.Start(counter);
    while (counter->frames < expectFrames) {
        if (bench::SecondsSince(t0) > 300) throw std::runtime_error("the pkst source did not get every frame");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = bench::SecondsSince(t0);
    const double cpu = bench::SelfCpu() - cpu0;
    source.Stop();
    const double mb = wireBytes / 1e6;
    return {mb / seconds, cpu / mb};
}

Figure RunSocat(const kvtest::PkstPeer& peer, uint64_t wireBytes) {
    const std::string socat = kvtest::FindProgram("socat");
    const auto t0 = bench::Clock::now();
    const pid_t pid =
        bench::Spawn(socat + " -u -b 262144 TCP:127.0.0.1:" + std::to_string(peer.tcpPort()) + " /dev/null");
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = bench::SecondsSince(t0);
    const double mb = wireBytes / 1e6;
    return {mb / seconds, bench::Cpu(usage) / mb};
}

}  // namespace

int main() {
    try {
        const int rounds = EnvInt("KV_BENCH_PKST_ROUNDS", 20);
        const int window = EnvInt("KV_BENCH_PKST_SECONDS", 10);
        kvtest::TempDir dir;
        const std::string dump = dir.file("hd.pkst");
        std::printf("making a 1080p H.264 dump...\n");
        kvtest::PkstPeer::MakeDump(dump, "1920x1080", 25, 4);
        uint64_t frames = 0, wire = 0;
        CountDump(dump, &frames, &wire);

        kvtest::PkstPeer::Options options;
        options.dump = dump;
        options.unpaced = true;
        options.rounds = rounds;
        kvtest::PkstPeer peer(options);
        // Alternate, twice each, and keep the best of each.
        Figure source{0, 0}, socat{0, 0};
        for (int i = 0; i < 2; ++i) {
            const Figure a = RunSocat(peer, wire * rounds);
            const Figure b = RunSource(peer, frames * rounds, wire * rounds);
            if (a.mbs > socat.mbs) socat = a;
            if (b.mbs > source.mbs) source = b;
        }
        std::printf("pkst-tcp, unpaced 1080p H.264, %d x %.1f MB:\n", rounds, wire / 1e6);
        std::printf("  media source: %8.1f MB/s, %.4f CPU s/MB\n", source.mbs, source.cpuPerMb);
        std::printf("  socat:        %8.1f MB/s, %.4f CPU s/MB\n", socat.mbs, socat.cpuPerMb);
        std::printf("  ratio %.2f (target >= 0.90): %s\n", source.mbs / socat.mbs,
                    source.mbs >= 0.9 * socat.mbs ? "met" : "NOT MET");

        // 64 sources of one paced stream.
        kvtest::PkstPeer::Options paced;
        paced.dump = dump;
        paced.loop = true;
        kvtest::PkstPeer live(paced);
        std::vector<std::unique_ptr<pkst::MediaSource>> sources;
        std::vector<boost::shared_ptr<Counter>> counters;
        device_db::media::SourceSettings s;
        s.url = live.TcpUrl();
        for (int i = 0; i < 64; ++i) {
            counters.push_back(boost::make_shared<Counter>());
            sources.emplace_back(new pkst::MediaSource(s));
            sources.back()->Start(counters.back());
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        uint64_t framesBefore = 0;
        for (auto& c : counters) framesBefore += c->frames;
        const double cpu0 = bench::SelfCpu();
        const auto t0 = bench::Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(window));
        const double cpu = bench::SelfCpu() - cpu0;
        const double seconds = bench::SecondsSince(t0);
        uint64_t framesAfter = 0;
        for (auto& c : counters) framesAfter += c->frames;
        for (auto& src : sources) src->Stop();
        std::printf("64 pkst-tcp sources of 1080p at 25 fps: %.2f%% of a core per stream, %.1f frames/s each\n",
                    100.0 * cpu / seconds / 64, (framesAfter - framesBefore) / seconds / 64);
        return source.mbs >= 0.9 * socat.mbs ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pkst: %s\n", e.what());
        return 2;
    }
}
