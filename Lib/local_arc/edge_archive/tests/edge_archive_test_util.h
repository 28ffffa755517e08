// What the edge archive tests share: the settings of an archive at a URL, a
// search and a playback watched from the callbacks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include <kvtest/kvtest.h>
#include <utils/time.h>
#include <video_archive/rec_store_settings.h>
#include <video_archive/video_arch2.h>

namespace edgetest {

using namespace std::chrono_literals;

inline RecStoreSettings EdgeSettings(const std::string& url, int id = 7) {
    RecStoreSettings s(url, "", "", 0, 0, 0, 0, 0, 0, 0, 0, false, 60, 0, nullptr);
    s.archiveId = utils::EntityId(id);
    return s;
}

class FindResult : public video_arch2::AbstractRecordsFindCallback {
public:
    bool OnResult(const std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>& r) override {
        std::lock_guard<std::mutex> l(m);
        records = r;
        return true;
    }
    void OnStop(const video_arch2::Error& e) override {
        std::lock_guard<std::mutex> l(m);
        code = e.Code();
        done = true;
        cv.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, kvtest::Scaled(10s), [&] { return done; });
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> records;
    int code = -1;
    bool done = false;
};

// Host-time records of a stream over [begin, end) in ms, once the cache has
// them; an empty list when the search keeps failing.
inline std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> Find(video_arch2::AbstractRecStore& store, int stream,
                                                                    int64_t begin, int64_t end, int* code) {
    auto cb = boost::make_shared<FindResult>();
    auto task = store.GetReader()->FindRecordsByTime(stream, 0, begin, end, 0, cb, 5000);
    EXPECT_TRUE(cb->Wait());
    task->Stop();
    *code = cb->code;
    return cb->records;
}

class PlayResult : public video_arch2::AbstractArchivePlayCallback {
public:
    bool OnFrame(const video_arch2::ArchiveFrame& f) override {
        std::lock_guard<std::mutex> l(m);
        if (f.id == video_arch2::kVideoFrameId) {
            times.push_back(f.time);
            if (times.size() == 1) firstKey = f.key, firstFrame.assign(f.data, f.data + f.dataSize);
        } else if (f.id == video_arch2::kAudioFrameId) {
            audioTimes.push_back(f.time);
            audioAfterPictures.push_back(times.size());
            audioBytes += f.dataSize;
        }
        cv.notify_all();
        return true;
    }
    bool OnRecordInfo(const video_arch2::ArchiveRecordInfo& info) override {
        std::lock_guard<std::mutex> l(m);
        codec = info.codec.videoCodecType;
        width = info.codec.width;
        audioCodec = info.codec.audioCodecType;
        audioRate = info.codec.audioSampleRate;
        return true;
    }
    void OnStop(const video_arch2::Error& e) override {
        std::lock_guard<std::mutex> l(m);
        stops.push_back(e.Code());
        cv.notify_all();
    }
    template <class P>
    bool WaitFor(P pred, std::chrono::milliseconds t) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, kvtest::Scaled(t), pred);
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<int64_t> times;
    std::vector<int> stops;
    std::vector<uint8_t> firstFrame;
    bool firstKey = false;
    int codec = -1;
    int width = 0;
    std::vector<int64_t> audioTimes;
    // For each sound frame, how many pictures had come before it.
    std::vector<size_t> audioAfterPictures;
    size_t audioBytes = 0;
    int audioCodec = -1;
    int audioRate = 0;
};

inline std::string Compact(int64_t secs) { return utils::TimeToStr8601Utc(static_cast<time_t>(secs), false); }

}  // namespace edgetest
