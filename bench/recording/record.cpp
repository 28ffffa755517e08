// Continuous recording of 64 cameras fed from memory against the storage
// engine writing the same frames itself. Each camera is a live stream of
// 640x360 H.264 (512 kbit/s, 25 fps, a key frame a second) handed in by one
// pump thread at the frames' own pace; the recording chain (bus write
// messages, record writer, record streams, reader helpers, archive output
// streams) records all of them into one local archive for the given seconds
// (default 60). The peer writes the same frames, paced the same way, straight
// into output streams of a second archive. Prints the CPU each run takes per
// camera, the frames the recording lost (target 0) and the ratio chain /
// engine (target at most 1.2). The folder for the files is the second
// argument (default: a new folder under /tmp).
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include <archive_recording/archive_record_stream.h>
#include <archive_recording/archive_record_writer.h>
#include <archive_recording/record_messages.h>
#include <cc_archive/archive_manager.h>
#include <cc_streams/media_reader_manager.h>
#include <cc_streams/media_source_manager.h>
#include <cc_streams/media_stream_manager.h>
#include <cc_streams/video_input_device.h>
#include <device_db/protocol_manager.h>
#include <local_arc/async_sqlite.h>
#include <orvlog/logcore.h>
#include <utils/mbus/msgbus.h>
#include <utils/time.h>

#include "bench_util.h"

namespace {

const int kCameras = 64;
const int kFrameMs = 40;

// The clip's access units, split at their delimiters.
bool MakeClip(const std::string& dir, std::vector<std::string>* frames, std::vector<bool>* keys) {
    const std::string path = dir + "/clip.h264";
    int rc = 0;
    bench::Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -t 10 -c:v libx264 -preset ultrafast "
                 "-b:v 512k -bf 0 -g 25 -bsf:v h264_metadata=aud=insert -f h264 " + path,
                 &rc);
    FILE* f = fopen(path.c_str(), "rb");
    if (rc != 0 || !f) return false;
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) data.append(buf, n);
    fclose(f);
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 < data.size(); ++i)
        if (!data[i] && !data[i + 1] && !data[i + 2] && data[i + 3] == 1 && (data[i + 4] & 0x1f) == 9)
            starts.push_back(i);
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : data.size();
        frames->push_back(data.substr(starts[k], end - starts[k]));
        bool key = false;
        for (size_t i = starts[k]; i + 4 < end; ++i)
            if (!data[i] && !data[i + 1] && data[i + 2] == 1 && (data[i + 3] & 0x1f) == 5) key = true;
        keys->push_back(key);
    }
    return !frames->empty() && keys->front();
}

// A camera fed from memory: the pump hands it frames while it is started.
class MemSource : public device_db::media::Source {
public:
    void Start(const boost::shared_ptr<device_db::media::Handler>& h) override {
        std::lock_guard<std::mutex> l(m_);
        handler_ = h;
        fresh_ = true;
    }
    void Stop() override {
        std::lock_guard<std::mutex> l(m_);
        handler_.reset();
    }
    // False while the camera is not started.
    bool Feed(const std::string& frame, bool key, int64_t time) {
        boost::shared_ptr<device_db::media::Handler> h;
        bool fresh;
        {
            std::lock_guard<std::mutex> l(m_);
            h = handler_;
            fresh = fresh_;
            fresh_ = false;
        }
        if (!h) return false;
        if (fresh) {
            device_db::media::StreamParams p;
            p.video = cc_stream::VideoParams(8, 0, 0);
            h->SetStreamParams(p);
        }
        h->WriteMedia(device_db::media::Packet(0, reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), time,
                                               key ? 1 : 0));
        return true;
    }

private:
    std::mutex m_;
    boost::shared_ptr<device_db::media::Handler> handler_;
    bool fresh_ = false;
};

class MemProtocol : public device_db::MediaOnlyProtocol {
public:
    MemProtocol() : MediaOnlyProtocol({"mem"}) {
        for (int i = 0; i < kCameras; ++i) sources.push_back(boost::make_shared<MemSource>());
    }
    boost::shared_ptr<device_db::media::Source> GetMediaSource(const device_db::media::SourceSettings& s) override {
        return sources.at(std::stoi(s.url.substr(6)));  // "mem://<n>"
    }
    std::vector<boost::shared_ptr<MemSource>> sources;
};

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Calls feed(camera, frame index, time) for every camera every 40 ms, on
// an absolute schedule, for the given number of frames.
template <class Feed>
void Pump(int frames, Feed feed) {
    auto next = std::chrono::steady_clock::now();
    for (int k = 0; k < frames; ++k) {
        const int64_t now = utils::GetLocalTimeInMs();
        for (int c = 0; c < kCameras; ++c) feed(c, k, now);
        next += std::chrono::milliseconds(kFrameMs);
        std::this_thread::sleep_until(next);
    }
}

utils::StreamId Camera(int c) { return utils::CameraStreamId(utils::EntityId(c + 1)); }

RecStoreSettings ArchiveSettings(const std::string& root) {
    return RecStoreSettings(root, "", "", 0, 0, 0, 300, 0, 0, 0, -1, false, 60, 300000, nullptr);
}

class Counter : public video_arch2::AbstractArchivePlayCallback {
public:
    bool OnFrame(const video_arch2::ArchiveFrame& f) override {
        times.push_back(f.time);
        return true;
    }
    bool OnRecordInfo(const video_arch2::ArchiveRecordInfo&) override { return true; }
    void OnStop(const video_arch2::Error&) override { done = true; }
    std::vector<int64_t> times;
    std::atomic<bool> done{false};
};

class Finder : public video_arch2::AbstractRecordsFindCallback {
public:
    bool OnResult(const std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>& r) override {
        records.insert(records.end(), r.begin(), r.end());
        return true;
    }
    void OnStop(const video_arch2::Error&) override { done = true; }
    std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> records;
    std::atomic<bool> done{false};
};

bool WaitFor(const std::function<bool()>& cond, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The frame times the archive holds for a camera.
std::vector<int64_t> Recorded(video_arch2::AbstractRecStore& archive, const utils::StreamId& camera) {
    std::vector<int64_t> times;
    auto finder = boost::make_shared<Finder>();
    auto search = archive.GetReader()->FindRecordsByTime(camera.AsInt(), 0, 0, utils::GetLocalTimeInMs() + 60000, 0,
                                                         finder, 0);
    WaitFor([&] { return finder->done.load(); }, 30);
    if (search) search->Stop();
    for (const auto& r : finder->records) {
        Counter c;
        auto task = archive.GetReader()->Play(camera.AsInt(), 0, r->beginTime, 1, &c);
        if (!task) continue;
        WaitFor([&] { return c.done.load(); }, 60);
        task->Stop();
        for (int64_t t : c.times)
            if (t >= r->beginTime && t <= r->endTime) times.push_back(t);
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    std::string dir = argc > 2 ? argv[2] : std::string();
    if (dir.empty()) {
        char tmpl[] = "/tmp/bench_recording_XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
    }
    orvlog::LogCore::Get().RemoveAllSinks();  // measure the work, not the debug lines
    std::vector<std::string> frames;
    std::vector<bool> keys;
    if (!MakeClip(dir, &frames, &keys)) {
        fprintf(stderr, "ffmpeg failed to make the clip\n");
        return 1;
    }
    const int total = seconds * 1000 / kFrameMs;
    printf("%d cameras of 640x360 H.264 at 25 fps for %d s\n", kCameras, seconds);

    // The recording chain.
    double chainCpu = 0;
    long long lost = 0, fedTotal = 0;
    {
        bench::Shell("mkdir -p " + dir + "/chain");
        boost::shared_ptr<utils::mbus::MsgBus> bus(new utils::mbus::MsgBus("bench"));
        auto protocols = std::make_shared<device_db::ProtocolManager>();
        auto mem = boost::make_shared<MemProtocol>();
        protocols->AddProtocol(mem);
        cc_stream::MediaSourceManager sources(bus, protocols, nullptr);
        cc_stream::MediaStreamManager streams;
        cc_stream::VideoInputDeviceManager devices(bus, &streams);
        cc_stream::MediaReaderManager readers(streams);
        CamCore::ArchiveSettings settings;
        for (int c = 0; c < kCameras; ++c) {
            cc_stream::MediaStreamSettings s;
            s.key = cc_stream::StreamKey(Camera(c), STREAM_QUALITY_HIGH);
            s.name = "camera " + std::to_string(c);
            cc_stream::MediaSourceSettings src;
            src.primary.url = "mem://" + std::to_string(c);
            auto w = sources.AddStreamWithSource(s, src);
            if (!w || !devices.AddVideoInputDevice(w)) {
                fprintf(stderr, "camera %d could not be added\n", c);
                return 1;
            }
            settings.cameras.push_back({utils::EntityId(c + 1), STREAM_QUALITY_HIGH});
        }
        int err = 0;
        boost::shared_ptr<video_arch2::AbstractRecStore> archive =
            video_arch2::CreateRecStoreInstance("async-sqlite", ArchiveSettings(dir + "/chain"), &err);
        if (!archive) return 1;
        CamCore::CommonArchiveSettings common;
        std::vector<std::vector<int64_t>> fed(kCameras);
        {
            cc_archive::ArchiveRecordWriter writer(archive, settings, common, streams, readers, bus);
            writer.Start();
            // Feed until every camera runs and its stream knows its picture
            // size, so that no record stream waits out a failed start.
            auto allSized = [&] {
                for (int c = 0; c < kCameras; ++c) {
                    cc_stream::MediaStream* s = streams.GetVideoStream(Camera(c), STREAM_QUALITY_HIGH);
                    if (!s || s->GetVideoParams().width <= 0) return false;
                }
                return true;
            };
            for (int round = 0; round < 20 && !allSized(); ++round)
                Pump(25, [&](int c, int k, int64_t t) {
                    mem->sources[c]->Feed(frames[k % frames.size()], keys[k % frames.size()], t);
                });
            for (int c = 0; c < kCameras; ++c)
                bus->Post(cc_archive::MakeArchiveRecordStartMsgType(Camera(c)), utils::mbus::MsgParams());
            auto allRecording = [&] {
                for (const auto& cam : writer.GetRecordsInfo())
                    for (const auto& q : cam.second)
                        if (!q.second.recording) return false;
                return true;
            };
            std::thread pump([&] {
                Pump(total, [&](int c, int k, int64_t t) {
                    const size_t i = (k + 25) % frames.size();
                    if (mem->sources[c]->Feed(frames[i], keys[i], t)) fed[c].push_back(t);
                });
            });
            WaitFor(allRecording, 30);
            const double cpu0 = CpuSeconds();
            const auto t0 = bench::Clock::now();
            pump.join();
            // Let the readers write what is still buffered.
            WaitFor(
                [&] {
                    for (const auto& cam : writer.GetRecordsInfo())
                        for (const auto& q : cam.second)
                            if (q.second.lastWriteTime < utils::GetLocalTimeInMs() - 1000) continue;
                            else return false;
                    return true;
                },
                30);
            chainCpu = (CpuSeconds() - cpu0) / bench::SecondsSince(t0) * seconds;
            for (int c = 0; c < kCameras; ++c)
                bus->Post(cc_archive::MakeArchiveRecordStopMsgType(Camera(c)), utils::mbus::MsgParams());
            writer.Stop();
        }
        // Every frame fed after a camera's first recorded frame must be there.
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the last rows reach the database
        for (int c = 0; c < kCameras; ++c) {
            const std::vector<int64_t> got = Recorded(*archive, Camera(c));
            if (got.empty()) {
                lost += static_cast<long long>(fed[c].size());
                continue;
            }
            long long want = 0;
            for (int64_t t : fed[c]) want += t >= got.front() ? 1 : 0;
            long long have = 0;
            for (int64_t t : got) have += t >= got.front() ? 1 : 0;
            lost += std::max(0LL, want - have);
            fedTotal += want;
        }
        devices.StopAll();
        devices.DeleteAll();
        streams.ResetAll();
    }

    // The engine's own write of the same frames.
    double engineCpu = 0;
    {
        bench::Shell("mkdir -p " + dir + "/engine");
        int err = 0;
        boost::shared_ptr<video_arch2::AbstractRecStore> archive =
            video_arch2::CreateRecStoreInstance("async-sqlite", ArchiveSettings(dir + "/engine"), &err);
        if (!archive) return 1;
        std::vector<boost::shared_ptr<video_arch2::AbstractOutputStream>> outs;
        for (int c = 0; c < kCameras; ++c)
            outs.push_back(archive->GetWriter()->CreateFragment(Camera(c).AsInt(), 0,
                                                                video_arch2::CodecInfo(640, 360, 0, 8, -1, 0, 0, 1)));
        const double cpu0 = CpuSeconds();
        const auto t0 = bench::Clock::now();
        Pump(total, [&](int c, int k, int64_t t) {
            const std::string& f = frames[k % frames.size()];
            outs[c]->Write(video_arch2::ArchiveFrame(reinterpret_cast<const unsigned char*>(f.data()),
                                                     static_cast<uint32_t>(f.size()), video_arch2::kVideoFrameId, t,
                                                     keys[k % frames.size()]));
        });
        outs.clear();
        engineCpu = (CpuSeconds() - cpu0) / bench::SecondsSince(t0) * seconds;
    }

    const double chainMs = chainCpu * 1000 / kCameras / seconds;
    const double engineMs = engineCpu * 1000 / kCameras / seconds;
    printf("recording chain: %.2f ms CPU per camera per second (%.2f%% of a core), frames lost %lld of %lld\n",
           chainMs, chainMs / 10, lost, fedTotal);
    printf("storage engine:  %.2f ms CPU per camera per second (%.2f%% of a core)\n", engineMs, engineMs / 10);
    printf("ratio chain / engine = %.2f (target <= 1.20), frames lost %lld (target 0)\n",
           engineCpu > 0 ? chainCpu / engineCpu : 0.0, lost);
    if (argc <= 2) bench::Shell("rm -rf " + dir);
    return lost == 0 ? 0 : 2;
}
