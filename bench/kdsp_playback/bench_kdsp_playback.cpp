// A recording of 1080p H.264 kept on the scripted device-protocol device
// (256 MiB of frames by default), played through the "kdsp" archive kind with
// its default credit window as fast as the device sends: payload bytes per
// second reaching the play callback against the same device sending the
// same messages into `socat -u TCP-LISTEN:p /dev/null` (target: at least
// 0.9x socat's rate). Prints the acknowledgements per MiB.
// Environment: KV_BENCH_KDSP_PLAYBACK_MB (payload MiB, default 256).
#include <sys/resource.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

#include <boost/make_shared.hpp>
#include <kvtest/kdsp_peer.h>
#include <kvtest/kvtest.h>

#include "bench_util.h"
#include "kdsp/service.h"
#include "utils/mbus/msgbus.h"
#include "video_archive/rec_store_settings.h"
#include "video_archive/video_arch2.h"

namespace {

[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

std::string Script(long long bytes) {
    return R"({"quiet_out": true, "replies": {"archive.get": {"archive_stream": {"source": "testsrc2",
        "width": 1920, "height": 1080, "fps": 25, "flat_out": true, "prepacked": true, "record": [0, 3600000],
        "bytes": )" +
           std::to_string(bytes) + "}}}}";
}

class Player : public video_arch2::AbstractArchivePlayCallback {
public:
    bool OnFrame(const video_arch2::ArchiveFrame& f) override {
        std::lock_guard<std::mutex> l(m_);
        if (frames_++ == 0) first_ = bench::Clock::now();
        bytes_ += f.dataSize;
        return true;
    }
    bool OnRecordInfo(const video_arch2::ArchiveRecordInfo&) override { return true; }
    void OnStop(const video_arch2::Error& e) override {
        std::lock_guard<std::mutex> l(m_);
        end_ = bench::Clock::now();
        code_ = e.Code();
        done_ = true;
        cv_.notify_all();
    }
    bool Wait(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, limit, [&] { return done_; });
    }
    double Seconds() const { return bench::Seconds(first_, end_); }
    uint64_t Bytes() const { return bytes_; }
    uint64_t Frames() const { return frames_; }
    int Code() const { return code_; }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    int code_ = -1;
    uint64_t frames_ = 0, bytes_ = 0;
    bench::Clock::time_point first_, end_;
};

int Main() {
    const char* env = std::getenv("KV_BENCH_KDSP_PLAYBACK_MB");
    const long long mb = env && std::atoll(env) > 0 ? std::atoll(env) : 256;
    const std::string script = Script(mb * 1048576);
    kvtest::KdspPeer peer(script);
    auto bus = boost::make_shared<utils::mbus::MsgBus>("bench_kdsp_playback");
    auto service = kdsp::Service::Create(bus);
    RecStoreSettings settings(peer.url() + "/?stream_map=1=cam1", "", "", 0, 0, 0, 0, 0, 0, 0, 0, false, 60, 0,
                              nullptr);
    settings.archiveId = utils::EntityId(1);
    settings.properties.SetValue("kdspService", service);
    int err = -1;
    auto store = video_arch2::CreateRecStoreInstance("kdsp", settings, &err);
    if (!store) Fail("no archive: " + std::to_string(err));
    Player player;
    const double cpu0 = bench::SelfCpu();
    auto task = store->GetReader()->Play(1, 0, 0, 1, &player);
    if (!task) Fail("no playback");
    if (!player.Wait(std::chrono::seconds(900))) Fail("the playback did not end");
    const double cpu = bench::SelfCpu() - cpu0;
    task->Stop();
    if (player.Code() != 2) Fail("the playback ended with " + std::to_string(player.Code()));
    int acks = 0;
    for (const std::string& l : peer.LogLines())
        if (l.find("\"ack\":") != std::string::npos && l.find("\"dir\": \"in\"") != std::string::npos) ++acks;
    const double oursMBps = player.Bytes() / 1e6 / player.Seconds();

    // The same messages from the same sender into socat.
    const int port = bench::FreeTcpPort();
    const pid_t socat =
        bench::Spawn("exec socat -u TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr /dev/null");
    const std::string sinkScript = peer.dir() + "/sink.json";
    std::ofstream(sinkScript) << script;
    int status = 0;
    const std::string out = bench::Shell(kvtest::DebianPython() + " " + kvtest::SourceDir() +
                                             "/tests/support/peers/kdsp_peer.py --sink " + std::to_string(port) +
                                             " --script " + sinkScript + " --log " + peer.dir() +
                                             "/sink.log --workdir " + peer.dir() + " 2>&1",
                                         &status);
    rusage r{};
    wait4(socat, &status, 0, &r);
    const auto socatEnd = bench::Clock::now();
    unsigned long long sinkBytes = 0;
    double connectedAt = 0;
    if (std::sscanf(out.c_str(), "%llu %lf", &sinkBytes, &connectedAt) != 2) Fail("no figures from the sender: " + out);
    const double socatSecs = std::chrono::duration<double>(socatEnd.time_since_epoch()).count() - connectedAt;
    // socat's rate in payload bytes: the wire bytes scaled by ours' payload share.
    const double socatWireMBps = sinkBytes / 1e6 / socatSecs;

    std::printf("kdsp playback: %.0f MB/s of payload to the play callback (%llu bytes, %llu frames, %.2f s, "
                "%.3f CPU-s/GB), %.2f acks per MiB\n",
                oursMBps, static_cast<unsigned long long>(player.Bytes()),
                static_cast<unsigned long long>(player.Frames()), player.Seconds(),
                cpu / (player.Bytes() / 1e9), acks / (player.Bytes() / 1048576.0));
    std::printf("socat: %.0f MB/s of the same messages (%llu wire bytes, %.2f s)\n", socatWireMBps, sinkBytes,
                socatSecs);
    const double ratio = (player.Bytes() / player.Seconds()) / (sinkBytes / socatSecs);
    std::printf("kdsp playback / socat (payload rate against wire rate): %.2f (target >= 0.90: %s)\n", ratio,
                ratio >= 0.9 ? "met" : "NOT met");
    return 0;
}

}  // namespace

int main() {
    try {
        return Main();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_kdsp_playback: %s\n", e.what());
        return 1;
    }
}
