// What the playback tests share: a client that packs on a thread of its own,
// an archive holding one record written through the engine, and an AAC clip
// made by ffmpeg to record beside the engine tests' H.264 clip.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <kvtest/kvtest.h>

#include "cc_archive/archive_manager.h"
#include "cc_archive/play_processor.h"
#include "cc_archive/record_search.h"

namespace archive_test {

// A client with its own thread: the request callback only posts, the client
// thread packs. Collects every packet until the end of stream.
class PlayClient {
public:
    std::function<bool()> Callback() {
        return [this] {
            std::lock_guard<std::mutex> l(m_);
            ++pending_;
            cv_.notify_all();
            return true;
        };
    }
    // onPacked runs on the client thread after each pack.
    void Run(cc_archive::ArchivePlayer& player, std::function<void()> onPacked = nullptr) {
        thread_ = std::thread([this, &player, onPacked] {
            for (;;) {
                {
                    std::unique_lock<std::mutex> l(m_);
                    if (!cv_.wait_for(l, std::chrono::seconds(30), [this] { return pending_ > 0; })) return;
                    --pending_;
                }
                cc_archive::ArchivePacket p;
                bool eos = false;
                if (!player.PackNextFrame(&p, &eos)) return;
                if (p.command) packets.push_back(p);
                if (onPacked) onPacked();
                if (eos) return;
            }
        });
    }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    ~PlayClient() { Join(); }
    std::vector<cc_archive::ArchivePacket> packets;

private:
    std::mutex m_;
    std::condition_variable cv_;
    int pending_ = 0;
    std::thread thread_;
};

struct RecordFrame {
    std::string data;
    video_arch2::ArchiveFrameId id;
    int64_t time;
    bool key;
};

// Camera 1's archive in a temporary folder, with its own manager.
class RecordedArchive {
public:
    static constexpr int64_t kT0 = 1700000000000LL;
    const utils::StreamId cam = utils::CameraStreamId(utils::EntityId(1));

    RecordedArchive() {
        if (mkdir(dir.file("arc").c_str(), 0755) != 0) throw std::runtime_error("mkdir failed");
        CamCore::ArchiveSettings s;
        s.id = utils::EntityId(1);
        s.path = dir.file("arc");
        s.cameras.push_back(CamCore::ArchiveSettings::CameraSettings{utils::EntityId(1), 1});
        if (!manager.Create(s)) throw std::runtime_error("archive not created");
    }

    // Writes the frames as one record and waits until a search finds all of it.
    void Write(const video_arch2::CodecInfo& codec, const std::vector<RecordFrame>& frames) {
        auto out = manager.GetRecStore(cam)->GetWriter()->CreateFragment(cam.AsInt(), 0, codec);
        ASSERT_TRUE(out);
        for (size_t i = 0; i < frames.size(); ++i) {
            const RecordFrame& f = frames[i];
            ASSERT_EQ(out->Write(video_arch2::ArchiveFrame(reinterpret_cast<const unsigned char*>(f.data.data()),
                                                           static_cast<uint32_t>(f.data.size()), f.id, f.time, f.key)),
                      0)
                << "frame " << i;
        }
        out.reset();
        // The record is searchable once the database task has applied it; it
        // ends at its last video frame.
        int64_t last = kT0;
        for (const RecordFrame& f : frames)
            if (f.id == video_arch2::kVideoFrameId) last = std::max(last, f.time);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Recorded(last) && std::chrono::steady_clock::now() < deadline) usleep(10000);
        ASSERT_TRUE(Recorded(last));
    }

    cc_archive::ArchivePlayParams Params(int speedType, int64_t diff = 0) const {
        cc_archive::ArchivePlayParams p;
        p.streamKey = cc_stream::StreamKey(cam, StreamQuality(1));
        p.control.cloudTime = kT0 + diff;
        p.control.startTime = kT0;
        p.control.speedType = speedType;
        p.cloudTimeDiffMs = diff;
        return p;
    }

    kvtest::TempDir dir;
    cc_archive::ArchiveManager manager{nullptr};

private:
    bool Recorded(int64_t last) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        int64_t end = 0;
        std::shared_ptr<cc_archive::ArchiveManager> main(&manager, [](cc_archive::ArchiveManager*) {});
        cc_archive::SetMainArchiveManager(main);
        auto t = cc_archive::FindRecordByTime(
            cam, 0, kT0 - 1000, kT0 + 100000,
            [&](const std::vector<SERVER_RECSTORE_RECORD>& r) {
                std::lock_guard<std::mutex> l(m);
                if (!r.empty()) end = r.back().endTime;
                done = true;
                cv.notify_all();
            },
            [&](const video_arch2::Error&) {
                std::lock_guard<std::mutex> l(m);
                done = true;
                cv.notify_all();
            },
            cc_utils::CloudTimeConv());
        if (!t) return false;
        std::unique_lock<std::mutex> l(m);
        cv.wait_for(l, std::chrono::seconds(20), [&] { return done; });
        cc_archive::SetMainArchiveManager(nullptr);
        return end >= last;
    }
};

// A 440 Hz sine encoded to AAC by ffmpeg, split into raw access units (the
// ADTS headers taken off), one every 1024 samples.
struct AacClip {
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::string> units;

    int64_t UnitTimeMs(size_t i) const { return int64_t(i) * 1024 * 1000 / sampleRate; }

    static const AacClip& Get44100Stereo() {
        static const AacClip* clip = Make(44100, 2, 4.0);
        return *clip;
    }

    static AacClip* Make(int rate, int channels, double seconds) {
        static kvtest::TempDir dir;
        const std::string path = dir.file("sine" + std::to_string(rate) + "_" + std::to_string(channels) + ".aac");
        std::string output;
        const int rc = kvtest::Run(
            {kvtest::FindProgram("ffmpeg"), "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=" + std::to_string(rate), "-t", std::to_string(seconds), "-ac",
             std::to_string(channels), "-c:a", "aac", "-b:a", "96k", "-f", "adts", "-y", path},
            &output);
        if (rc != 0) throw std::runtime_error("ffmpeg failed: " + output);
        const std::string data = kvtest::ReadFile(path);
        AacClip* clip = new AacClip;
        clip->sampleRate = rate;
        clip->channels = channels;
        for (size_t pos = 0; pos + 7 <= data.size();) {
            const auto* b = reinterpret_cast<const unsigned char*>(data.data() + pos);
            if (b[0] != 0xff || (b[1] & 0xf0) != 0xf0) throw std::runtime_error("not ADTS");
            const size_t header = (b[1] & 1) ? 7 : 9;
            const size_t length = (size_t(b[3] & 3) << 11) | (size_t(b[4]) << 3) | (b[5] >> 5);
            if (length <= header || pos + length > data.size()) throw std::runtime_error("bad ADTS frame");
            clip->units.push_back(data.substr(pos + header, length - header));
            pos += length;
        }
        if (clip->units.size() < 10) throw std::runtime_error("unexpected AAC clip");
        return clip;
    }
};

// Video and audio frames in time order, video first where times are equal.
inline std::vector<RecordFrame> Interleave(std::vector<RecordFrame> video, const std::vector<RecordFrame>& audio) {
    video.insert(video.end(), audio.begin(), audio.end());
    std::stable_sort(video.begin(), video.end(), [](const RecordFrame& a, const RecordFrame& b) {
        return a.time < b.time;
    });
    return video;
}

}  // namespace archive_test
